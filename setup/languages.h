// The language choice: which of the product's language files get installed.
//
// Language files are named by the file prefix, a suffix and an extension
// ("QZPX_DE.HLP"). The table's rows stand for German, English and every
// other language together (the wildcard row "_??").
#ifndef QZ_SETUP_LANGUAGES_H
#define QZ_SETUP_LANGUAGES_H

#include <cstdint>

#include "resources/resource_ids.h"

struct LanguageEntry {
  const char* suffix;  // between prefix and dot; null in the terminating row
  int16_t box_id;      // the row's check box in the setup dialog
  int16_t selected;    // 0 not selected, anything else selected
};

// German, English, additional languages, then the terminating row. Every walk
// starts at the first row and stops at the row whose suffix is null.
extern LanguageEntry LanguageTable[4];

// The language code of a row: its suffix without the leading '_'.
const char* LanguageCode(const LanguageEntry* row);

// Selects exactly the rows whose codes appear in a comma list ("DE,??").
// Returns 0, or non-zero (table unchanged) when the list names a code that no
// row has or is empty.
int SelectLanguagesByCodes(const char* codes);

// German systems preselect German only.
void PreferGerman(void);

// Keeps a real language selected: when only the wildcard row (or nothing) is
// selected, selects English. Returns non-zero when it changed the table, so
// that the dialog knows to check the English box.
int EnsureLanguage(void);

#endif  // QZ_SETUP_LANGUAGES_H
