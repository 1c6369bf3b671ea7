// The dialog's side of the language choice: the German-system default, the
// languages an earlier installation left, and the three language boxes.
#ifndef QZ_SETUP_WIN32_LANGUAGE_CHOICE_H
#define QZ_SETUP_WIN32_LANGUAGE_CHOICE_H

#include <windows.h>

// True for the five German language identifiers (Germany, Switzerland,
// Austria, Luxembourg, Liechtenstein).
bool IsGermanLanguageId(LANGID language);

// The system's default language (not the user's) is German.
bool IsGermanSystem(void);

// Sets every row of the LanguageTable from the help files ("QZPX" + suffix +
// ".HLP") found in the directory; a missing directory leaves the table. A
// row whose search pattern would not fit a PathBuffer counts as not found.
// Needs the cut file prefix.
void DetectInstalledLanguages(const char* directory);

// Checks the boxes of the selected rows; never unchecks a box.
void TableToBoxes(HWND dialog);

// Selects exactly the rows whose boxes are checked.
void BoxesToTable(HWND dialog);

// Keeps a real language selected; when it selected English, checks its box.
void EnsureLanguage(HWND dialog);

#endif  // QZ_SETUP_WIN32_LANGUAGE_CHOICE_H
