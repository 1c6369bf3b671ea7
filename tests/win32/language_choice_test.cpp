// Language detection from help files, the German-system test, and the
// language boxes of the dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/languages.h"
#include "setup/product.h"
#include "setup/win32/language_choice.h"
#include "tests/win32/win32_test_support.h"

namespace {

// A LANGID holds the primary language in its low ten bits and the sublanguage above them: 0x0407
// is language 7 with sublanguage 1, 0x1407 is sublanguage 5 and 0x1807 sublanguage 6. A check of
// the primary language alone would therefore fail the 0x0007 and 0x1807 rows.
TEST(IsGermanLanguageIdTest, OnlyTheFiveGermanLocalesCount) {
  struct Case {
    LANGID id;
    bool german;
  };
  const Case cases[] = {
      {0x0407, true},  {0x0807, true},  {0x0C07, true},  {0x1007, true},  {0x1407, true},
      {0x0007, false},  // German without a region
      {0x1807, false},  // a sublanguage beyond the five
      {0x0409, false}, {0x0809, false}, {0x040C, false}, {0x0406, false}, {0x0408, false},
      {0x0000, false}, {0xFFFF, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsGermanLanguageId(c.id), c.german) << std::hex << c.id;
  }
}

// The language table is shared by the whole process, so it is saved before each test and put back
// afterwards; otherwise one test's selection would carry over into the next.
class DetectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CutFilePrefix();
    saved_ = SaveLanguageTable();
    folder_ = MakeScratchFolder("detect");
  }
  void TearDown() override {
    RestoreLanguageTable(saved_);
    RemoveTree(folder_);
  }
  SavedLanguageTable saved_;
  std::string folder_;
};

TEST_F(DetectionTest, HelpFilesSelectTheirRows) {
  struct Case {
    std::vector<const char*> files;
    std::vector<int> expected;  // German, English, additional
  };
  // The third number follows the two-character wildcard, so it is 1 whenever one of the first two
  // is. QZPX_FRA.HLP has a character too many for it and QZPX.HLP has no underscore, so neither
  // turns a row on.
  const Case cases[] = {
      {{"QZPX_US.HLP", "QZPX_FR.HLP"}, {0, 1, 1}},
      {{"QZPX_DE.HLP"}, {1, 0, 1}},  // the wildcard matches German too
      {{"QZPX_US.HLP"}, {0, 1, 1}},
      {{"QZPX_DE.HLP", "QZPX_US.HLP"}, {1, 1, 1}},
      {{}, {0, 0, 0}},
      // Only help files count, and only the product's.
      {{"QZPX_DE.LNG", "QZPX_US.chm", "OTHER_DE.HLP", "QZPX.HLP", "QZPX_FRA.HLP"}, {0, 0, 0}},
      {{"qzpx_de.hlp"}, {1, 0, 1}},  // Windows names match without regard to case
  };
  for (const Case& c : cases) {
    // Each case gets a folder of its own, because a help file left from the case before would
    // count as found.
    std::string folder = MakeScratchFolder("detect-case");
    for (const char* file : c.files) ASSERT_TRUE(WriteWholeFile(folder + "\\" + file, "x"));
    // With every row selected beforehand, an expected 0 shows that detection clears rows without a
    // file and does not merely set the others.
    SetSelection(1, 1, 1);
    DetectInstalledLanguages(folder.c_str());
    // The case without files has no files[0] to name in the message.
    EXPECT_EQ(Selection(), c.expected) << (c.files.empty() ? "(none)" : c.files[0]);
    // A trailing separator on the directory gives the same patterns.
    SetSelection(1, 1, 1);
    DetectInstalledLanguages((folder + "\\").c_str());
    EXPECT_EQ(Selection(), c.expected) << "with trailing separator";
    RemoveTree(folder);
  }
}

TEST_F(DetectionTest, AMissingDirectoryLeavesTheTable) {
  // A mixed selection shows that the table is left alone: clearing all rows, as an existing but
  // empty folder does, or setting them all would both change it.
  SetSelection(1, 0, 1);
  DetectInstalledLanguages((folder_ + "\\missing").c_str());
  EXPECT_EQ(Selection(), (std::vector<int>{1, 0, 1}));
}

TEST_F(DetectionTest, APatternThatDoesNotFitCountsAsNoFileFound) {
  // A pattern adds "\QZPX_??.HLP" (12 characters) to a directory without a
  // trailing separator, so 247 characters are the most that fit. "\."
  // components keep naming the same folder while the text grows; the
  // folder's own name sets the parity.
  std::string folder = folder_ + (folder_.size() % 2 == 0 ? "\\hh" : "\\h");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(folder + "\\QZPX_US.HLP", "x"));
  // An even folder_ size plus the 3 characters of "\hh", or an odd one plus the 2 of "\h", gives
  // an odd length, so steps of two characters land exactly on 247.
  std::string longest = folder;
  while (longest.size() < 247) longest += "\\.";
  ASSERT_EQ(longest.size(), 247u);
  struct Case {
    std::string directory;
    std::vector<int> expected;
  };
  // With the NUL, 247 + 12 + 1 fills 260 characters. At 248 the separator is already there and
  // only 11 are added, again 259; at 249 the pattern would need 261 characters and its NUL, one
  // more.
  const Case cases[] = {
      {longest, {0, 1, 1}},
      {longest + "\\", {0, 1, 1}},  // 248 characters, the separator already there
      {longest + "\\.", {0, 0, 0}},
  };
  for (const Case& c : cases) {
    // This start differs from both expected results, so a call that left the table untouched, as
    // for a missing directory, would fail here.
    SetSelection(1, 0, 0);
    DetectInstalledLanguages(c.directory.c_str());
    EXPECT_EQ(Selection(), c.expected) << c.directory.size();
  }
}

// ---- The boxes ----------------------------------------------------------------------

class LanguageBoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SaveLanguageTable();
    dialog_ = CreateDialogStandIn();
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    RestoreLanguageTable(saved_);
  }
  void SetBoxes(int german, int english, int additional) {
    CheckDlgButton(dialog_, IDC_GERMAN_BOX, german ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog_, IDC_ENGLISH_BOX, english ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog_, IDC_ADDITIONAL_BOX, additional ? BST_CHECKED : BST_UNCHECKED);
  }
  // BST_UNCHECKED is 0 and BST_CHECKED is 1, so the result compares directly with the vectors of
  // Selection().
  std::vector<int> Boxes() {
    return {static_cast<int>(IsDlgButtonChecked(dialog_, IDC_GERMAN_BOX)),
            static_cast<int>(IsDlgButtonChecked(dialog_, IDC_ENGLISH_BOX)),
            static_cast<int>(IsDlgButtonChecked(dialog_, IDC_ADDITIONAL_BOX))};
  }
  SavedLanguageTable saved_;
  HWND dialog_ = nullptr;
};

TEST_F(LanguageBoxesTest, TableToBoxesChecksSelectedRowsAndNeverUnchecks) {
  // The English box is checked while its row is about to be 0. It must stay checked, which is why
  // {1, 1, 0} is expected and not a copy of the table.
  SetBoxes(0, 1, 0);
  SetSelection(1, 0, 0);
  TableToBoxes(dialog_);
  EXPECT_EQ(Boxes(), (std::vector<int>{1, 1, 0}));
}

TEST_F(LanguageBoxesTest, BoxesToTableCopiesEveryBox) {
  const std::vector<int> states[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 0}, {1, 1, 1}};
  for (const std::vector<int>& state : states) {
    // The table starts as the opposite of the boxes, so a row that was not copied keeps a wrong
    // value and shows.
    SetSelection(!state[0], !state[1], !state[2]);
    SetBoxes(state[0], state[1], state[2]);
    BoxesToTable(dialog_);
    EXPECT_EQ(Selection(), state);
  }
}

TEST_F(LanguageBoxesTest, EnsureLanguageChecksEnglishWhenNoRealLanguageIsLeft) {
  struct Case {
    std::vector<int> boxes;
    std::vector<int> expected;  // boxes and table afterwards
  };
  // The additional row does not count as a language of its own: {0, 0, 1} still gains English and
  // keeps its additional box. German alone is enough, so English is not added to it.
  const Case cases[] = {
      {{0, 0, 1}, {0, 1, 1}},
      {{0, 0, 0}, {0, 1, 0}},
      {{1, 0, 1}, {1, 0, 1}},
      {{1, 0, 0}, {1, 0, 0}},
      {{0, 1, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SetBoxes(c.boxes[0], c.boxes[1], c.boxes[2]);
    // Without this step the table would still hold the rows of the case before when EnsureLanguage
    // runs.
    BoxesToTable(dialog_);
    EnsureLanguage(dialog_);
    EXPECT_EQ(Boxes(), c.expected);
    EXPECT_EQ(Selection(), c.expected);
  }
}

}  // namespace
