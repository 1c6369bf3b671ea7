// The installer's interface texts: one table of every text the dialog, the
// install sequence and the error boxes show, a column per interface language.
//
// Adding a language takes a column here (ui_texts.cpp), its value of
// UiLanguage (setup/product.h) and the rule that selects it (the dialog's
// UpdateUiLanguage, setup/win32/setup_dialog.cpp).
#ifndef QZ_SETUP_UI_TEXTS_H
#define QZ_SETUP_UI_TEXTS_H

#include "setup/product.h"

enum UiTextId {
  // The dialog's language-dependent controls.
  kTextTargetLabel,
  kTextExitButton,
  kTextLanguageGroup,
  kTextStartMenuBox,
  kTextDesktopBox,
  kTextAdditionalBox,
  // The install sequence's messages.
  kTextCannotCreatePath,
  kTextSetupFileDamaged,
  kTextOutOfMemory,
  kTextTargetTooLong,      // followed by the most characters a target may have,
  kTextTargetTooLongTail,  // then this
  // The extraction run's box for a file that cannot be installed.
  kTextCannotInstallFile,
  kUiTextCount,
};

// The text in the interface language (code page 1252); null while UiLanguage
// names no language of the table (no message is shown then) or for an id
// outside the table.
const char* UiText(int text_id);

#endif  // QZ_SETUP_UI_TEXTS_H
