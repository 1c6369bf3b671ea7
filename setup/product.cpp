// The product constants, the file prefix and the interface language.
#include "setup/product.h"

#include <cstring>

#include "product_version.h"

const ProductIdentity kProduct = {
    "QZ Polaxenor",        // dialog_name
    "QZ Polaxenor",        // system_name
    "QZ Polaxenor",        // product_name
    "Polaxenor",           // folder_word
    "QZPX*.*",             // file_prefix_pattern
    "QZPX.EXE",            // main_executable
    "UnInst.exe",          // uninstaller
    "POLAPAK.SET",         // settings_file
    "Software\\QZPolaxenor",  // install_dir_key
    "Dir",                 // install_dir_value
    QZ_PRODUCT_VERSION_TEXT,  // version_text
    "  Setup ",            // caption
    " has been successfully installed.",  // success_tail
    ".INI",                // profile_extension
    "Programme",           // fallback_folder_german
    "Program Files",       // fallback_folder_english
};

char FilePrefix[16] = "QZPX*.*";

void CutFilePrefix(void) {
  char* star = std::strchr(FilePrefix, '*');
  if (star != nullptr) *star = '\0';
}

int32_t UiLanguage = kUiLanguageUnset;

const char* FileErrorText(void) {
  if (UiLanguage == kUiLanguageEnglish) return "Cannot install file.";
  if (UiLanguage == kUiLanguageGerman) return "Kann nicht die Datei installieren.";
  return nullptr;
}
