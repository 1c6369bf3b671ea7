// The German-system default, language detection and the language boxes.
#include "setup/win32/language_choice.h"

#include "setup/languages.h"
#include "setup/paths.h"
#include "setup/product.h"

// The system default languages that count as German, from Windows' language
// identifiers: German with the sublanguages 1 to 5.
static const LANGID kGermanLanguageIds[] = {0x0407, 0x0807, 0x0C07, 0x1007, 0x1407};

// Only help files tell which languages an installation has.
static const char kHelpExtension[] = ".HLP";

bool IsGermanLanguageId(LANGID language) {
  for (LANGID german : kGermanLanguageIds) {
    if (language == german) return true;
  }
  return false;
}

bool IsGermanSystem(void) { return IsGermanLanguageId(GetSystemDefaultLangID()); }

void DetectInstalledLanguages(const char* directory) {
  if (ProbePath(directory) != 0) return;
  PathBuffer folder;
  bool folder_fits = ComposePath(folder, sizeof folder, directory, "") == 0 &&
                     AppendSeparatorChecked(folder, sizeof folder) == 0;
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
    LanguageEntry* row = &LanguageTable[i];
    // A pattern longer than a path can be names no file the system would find.
    PathBuffer pattern;
    if (!folder_fits || ComposePath(pattern, sizeof pattern, folder, FilePrefix, row->suffix) != 0 ||
        ComposePath(pattern, sizeof pattern, pattern, kHelpExtension) != 0) {
      row->selected = 0;
      continue;
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    if (search != INVALID_HANDLE_VALUE) {
      row->selected = 1;
      FindClose(search);
    } else {
      row->selected = 0;
    }
  }
}

void TableToBoxes(HWND dialog) {
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
    if (LanguageTable[i].selected) CheckDlgButton(dialog, LanguageTable[i].box_id, BST_CHECKED);
  }
}

void BoxesToTable(HWND dialog) {
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
    LanguageEntry* row = &LanguageTable[i];
    row->selected = IsDlgButtonChecked(dialog, row->box_id) == BST_CHECKED ? 1 : 0;
  }
}

void EnsureLanguage(HWND dialog) {
  if (EnsureLanguage() != 0) TableToBoxes(dialog);
}
