// The table of interface texts, a column per interface language.
#include "setup/ui_texts.h"

// Columns in the order of UiLanguage's values from kUiLanguageEnglish on.
enum { kUiLanguageColumns = 2 };

// UiText indexes the rows by UiTextId, so they must stay in that enum's order; the compiler does
// not notice two swapped rows. The German literals are split after each \x escape because a hex
// escape takes in every hex digit that follows, such as the "d" of "digt".
static const char* const kUiTexts[kUiTextCount][kUiLanguageColumns] = {
    // English, German
    {"Install to:", "Zielpfad:"},
    {"Exit", "Beenden"},
    {"Language", "Sprache"},
    {"Put entry to Start Menu", "Programmgruppe erstellen"},
    {"Put icon to Desktop", "Desktop-Icon erstellen"},
    {"Additional languages", "Weitere Sprachen"},
    {"Cannot create path.", "Kann nicht Verzeichnis erstellen."},
    {"The setup file is damaged or incomplete.", "Die Setup-Datei ist besch\xE4" "digt oder unvollst\xE4" "ndig."},
    {"There is not enough memory to install.", "Der Speicher reicht f\xFC" "r die Installation nicht aus."},
    {"The path is too long for the files to install. It may have at most ",
     "Der Pfad ist zu lang f\xFC" "r die zu installierenden Dateien. Er darf h\xF6" "chstens "},
    {" characters.", " Zeichen haben."},
    {"Cannot install file.", "Kann nicht die Datei installieren."},
};

const char* UiText(int text_id) {
  // German, 2, gives column 1; unset, 0, gives -1, which the range check turns into null.
  const int column = UiLanguage - kUiLanguageEnglish;
  if (column < 0 || column >= kUiLanguageColumns || text_id < 0 || text_id >= kUiTextCount) return nullptr;
  return kUiTexts[text_id][column];
}
