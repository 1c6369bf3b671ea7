// The fixed identity of the product this setup installs, the path buffer every
// Part of the installer shares, and the process-wide interface language.
#ifndef QZ_SETUP_PRODUCT_H
#define QZ_SETUP_PRODUCT_H

#include <cstdint>

// Every path is held in one of these: at most 259 ANSI characters and a NUL.
enum { kPathBufferSize = 260, kPathMaxLength = kPathBufferSize - 1 };
typedef char PathBuffer[kPathBufferSize];

// The constants that name the product. The three display names are separate
// constants that happen to be equal: the dialog's copy, the copy the system
// records (uninstall key, shortcuts) and the product's own copy (its profile
// section and the class of its main window).
struct ProductIdentity {
  const char* dialog_name;          // banner, window title, success message
  const char* system_name;          // uninstall key, "DisplayName", shortcuts
  const char* product_name;         // profile section, running window class
  const char* folder_word;          // default target folder, Start-menu group
  const char* file_prefix_pattern;  // language files; used cut at its '*'
  const char* main_executable;
  const char* uninstaller;
  const char* settings_file;        // kept when it exists already
  const char* install_dir_key;      // per-user key of the install directory
  const char* install_dir_value;
  const char* version_text;
  const char* caption;              // window title and success message box
  const char* success_tail;
  const char* profile_extension;
  const char* fallback_folder_german;
  const char* fallback_folder_english;
};

extern const ProductIdentity kProduct;

// The file prefix as the installer uses it: the pattern "QZPX*.*" cut at its
// first '*'. It reads as the whole pattern until CutFilePrefix runs, which
// the dialog does first thing and the tools do at start.
extern char FilePrefix[16];
void CutFilePrefix(void);

// Interface language: 0 not yet set, 1 English, 2 German. Message texts are
// shown only when it is 1 or 2 (setup/ui_texts.h).
enum { kUiLanguageUnset = 0, kUiLanguageEnglish = 1, kUiLanguageGerman = 2 };
extern int32_t UiLanguage;

#endif  // QZ_SETUP_PRODUCT_H
