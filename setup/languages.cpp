// The language table and the rules that keep a real language selected.
#include "setup/languages.h"

#include <cstring>

LanguageEntry LanguageTable[4] = {
    {"_DE", IDC_GERMAN_BOX, 1},
    {"_US", IDC_ENGLISH_BOX, 1},
    {"_??", IDC_ADDITIONAL_BOX, 1},
    {nullptr, 0, 0},
};

const char* LanguageCode(const LanguageEntry* row) {
  return row->suffix[0] == '_' ? row->suffix + 1 : row->suffix;
}

int SelectLanguagesByCodes(const char* codes) {
  // Matches gather here first, so "DE,XX" returns at XX with the table untouched.
  int16_t chosen[4] = {0};
  const char* item = codes;
  bool any = false;
  while (*item != '\0') {
    const char* end = std::strchr(item, ',');
    size_t length = end != nullptr ? static_cast<size_t>(end - item) : std::strlen(item);
    bool known = false;
    for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
      const char* code = LanguageCode(&LanguageTable[i]);
      if (std::strlen(code) == length && std::strncmp(code, item, length) == 0) {
        chosen[i] = 1;
        known = true;
      }
    }
    if (!known) return 1;
    any = true;
    if (end == nullptr) break;
    // A trailing comma is accepted, as "DE," ends the loop here; ",DE" fails because its empty
    // first item matches no code.
    item = end + 1;
  }
  if (!any) return 1;
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) LanguageTable[i].selected = chosen[i];
  return 0;
}

void PreferGerman(void) {
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
    LanguageEntry* row = &LanguageTable[i];
    if (row->box_id == IDC_GERMAN_BOX) row->selected = 1;
    else if (row->box_id > IDC_GERMAN_BOX && row->box_id <= IDC_ADDITIONAL_BOX) row->selected = 0;
  }
}

int EnsureLanguage(void) {
  LanguageEntry* english = nullptr;
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
    LanguageEntry* row = &LanguageTable[i];
    // A '?' behind the underscore marks the wildcard row, which does not count as a real language.
    if (row->selected && row->suffix[1] != '?') return 0;
    if (row->box_id == IDC_ENGLISH_BOX) english = row;
  }
  if (english == nullptr) return 0;
  english->selected = 1;
  return 1;
}
