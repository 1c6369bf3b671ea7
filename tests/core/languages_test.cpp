// The language table: its shipped rows, the choice by codes, the German
// default and the rule that keeps a real language selected.
#include <gtest/gtest.h>

#include <string>

#include "setup/languages.h"
#include "tests/support/test_files.h"

namespace {

// Checks the functions that choose languages by reading the selection flags of the shared
// LanguageTable back as digits in row order, so "101" means the first and third rows are selected.
// The flags are global and outlast a call, so the cases set them with SelectLanguageRows first.
// Reading ends at the row with a null suffix.
std::string Selection() {
  std::string rows;
  for (const LanguageEntry* row = LanguageTable; row->suffix != nullptr; ++row) {
    rows += row->selected ? '1' : '0';
  }
  return rows;
}

TEST(LanguageTable, ShippedRowsInTheirOrder) {
  EXPECT_STREQ("_DE", LanguageTable[0].suffix);
  EXPECT_EQ(IDC_GERMAN_BOX, LanguageTable[0].box_id);
  EXPECT_STREQ("_US", LanguageTable[1].suffix);
  EXPECT_EQ(IDC_ENGLISH_BOX, LanguageTable[1].box_id);
  EXPECT_STREQ("_??", LanguageTable[2].suffix);
  EXPECT_EQ(IDC_ADDITIONAL_BOX, LanguageTable[2].box_id);
  EXPECT_EQ(nullptr, LanguageTable[3].suffix);
  EXPECT_STREQ("DE", LanguageCode(&LanguageTable[0]));
  EXPECT_STREQ("??", LanguageCode(&LanguageTable[2]));
}

TEST(SelectLanguagesByCodes, SelectsExactlyTheNamedRows) {
  const struct {
    const char* codes;
    int result;  // 0 accepted
    const char* selection;
  } cases[] = {
      {"DE", 0, "100"},    {"US,??", 0, "011"}, {"??,DE,US", 0, "111"}, {"DE,DE", 0, "100"},
      {"XX", 1, "101"},    {"DE,XX", 1, "101"}, {"", 1, "101"},        {"de", 1, "101"},
      {"D", 1, "101"},     {"DEU", 1, "101"},
  };
  for (const auto& c : cases) {
    // No accepted case ends in 101, so an untouched table cannot pass for a new selection. A
    // refused list must change nothing: "DE,XX" leaves 101 although DE is known.
    SelectLanguageRows(1, 0, 1);
    EXPECT_EQ(c.result, SelectLanguagesByCodes(c.codes) != 0) << "'" << c.codes << "'";
    EXPECT_EQ(c.selection, Selection()) << "'" << c.codes << "'";
  }
}

TEST(PreferGerman, LeavesOnlyGermanSelected) {
  // The low three bits of rows are the starting flags: 6 begins as 011, and 0 with nothing
  // selected.
  for (int rows = 0; rows < 8; ++rows) {
    SelectLanguageRows(rows & 1, (rows >> 1) & 1, (rows >> 2) & 1);
    PreferGerman();
    EXPECT_EQ("100", Selection()) << rows;
  }
}

TEST(EnsureLanguage, SelectsEnglishWhenNoRealLanguageIs) {
  const struct {
    int german, english, additional;
    const char* after;
    bool changed;
  } cases[] = {
      {0, 0, 1, "011", true}, {0, 0, 0, "010", true}, {1, 0, 1, "101", false},
      {0, 1, 0, "010", false}, {1, 1, 1, "111", false},
  };
  for (const auto& c : cases) {
    SelectLanguageRows(c.german, c.english, c.additional);
    EXPECT_EQ(c.changed, EnsureLanguage() != 0) << c.german << c.english << c.additional;
    EXPECT_EQ(c.after, Selection()) << c.german << c.english << c.additional;
  }
}

}  // namespace
