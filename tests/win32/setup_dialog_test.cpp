// The dialog's interface language and texts, and its centring.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "setup/product.h"
#include "setup/win32/setup_dialog.h"
#include "tests/win32/win32_test_support.h"

namespace {

class UiLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_language_ = UiLanguage;
    dialog_ = CreateDialogStandIn();
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    UiLanguage = saved_language_;
  }
  std::vector<std::string> Texts() {
    return {ControlText(dialog_, IDC_TARGET_LABEL), ControlText(dialog_, IDC_EXIT_BUTTON),
            ControlText(dialog_, IDC_LANGUAGE_GROUP), ControlText(dialog_, IDC_START_MENU_BOX),
            ControlText(dialog_, IDC_DESKTOP_BOX), ControlText(dialog_, IDC_ADDITIONAL_BOX)};
  }
  int32_t saved_language_ = 0;
  HWND dialog_ = nullptr;
};

const std::vector<std::string> kEnglishTexts = {"Install to:", "Exit", "Language", "Put entry to Start Menu",
                                                "Put icon to Desktop", "Additional languages"};
const std::vector<std::string> kGermanTexts = {"Zielpfad:", "Beenden", "Sprache", "Programmgruppe erstellen",
                                               "Desktop-Icon erstellen", "Weitere Sprachen"};

TEST_F(UiLanguageTest, GermanOnlyWhileGermanIsCheckedAndEnglishIsNot) {
  struct Case {
    int german, english;
    int32_t language;
  };
  const Case cases[] = {{1, 0, kUiLanguageGerman}, {1, 1, kUiLanguageEnglish}, {0, 1, kUiLanguageEnglish},
                        {0, 0, kUiLanguageEnglish}, {1, 0, kUiLanguageGerman}};
  UiLanguage = kUiLanguageUnset;
  for (const Case& c : cases) {
    CheckDlgButton(dialog_, IDC_GERMAN_BOX, c.german ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog_, IDC_ENGLISH_BOX, c.english ? BST_CHECKED : BST_UNCHECKED);
    UpdateUiLanguage(dialog_);
    EXPECT_EQ(UiLanguage, c.language) << c.german << c.english;
    EXPECT_EQ(Texts(), c.language == kUiLanguageGerman ? kGermanTexts : kEnglishTexts);
  }
}

TEST_F(UiLanguageTest, TextsAreWrittenOnlyWhenTheLanguageChanges) {
  UiLanguage = kUiLanguageUnset;
  UpdateUiLanguage(dialog_);  // neither box: English, applied
  EXPECT_EQ(Texts(), kEnglishTexts);
  SetDlgItemTextA(dialog_, IDC_TARGET_LABEL, "changed elsewhere");
  CheckDlgButton(dialog_, IDC_ENGLISH_BOX, BST_CHECKED);
  UpdateUiLanguage(dialog_);  // still English: nothing rewritten
  EXPECT_EQ(ControlText(dialog_, IDC_TARGET_LABEL), "changed elsewhere");
}

TEST_F(UiLanguageTest, ApplyUiTextsLeavesTheControlsWhenTheLanguageIsUnset) {
  const int32_t unset_values[] = {kUiLanguageUnset, 3, -1};
  for (int32_t value : unset_values) {
    UiLanguage = value;
    ApplyUiTexts(dialog_);
    EXPECT_EQ(Texts(), std::vector<std::string>(6, ""));
  }
  UiLanguage = kUiLanguageGerman;
  ApplyUiTexts(dialog_);
  EXPECT_EQ(Texts(), kGermanTexts);
  UiLanguage = kUiLanguageEnglish;
  ApplyUiTexts(dialog_);
  EXPECT_EQ(Texts(), kEnglishTexts);
}

TEST(CentreOnDesktopTest, HalvesTheSpareRoomRoundingDown) {
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  const int desktop_width = desktop.right - desktop.left, desktop_height = desktop.bottom - desktop.top;
  struct Case {
    int width, height;
    int x, y;
  };
  // Odd spare room rounds down; a window larger than the desktop gets a
  // negative position, also rounded down (-1 for one pixel too many).
  const Case cases[] = {
      {desktop_width - 101, desktop_height - 51, 50, 25},
      {desktop_width - 100, desktop_height - 50, 50, 25},
      {desktop_width + 1, desktop_height + 3, -1, -2},
  };
  for (const Case& c : cases) {
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 7, 9, c.width, c.height, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    CentreOnDesktop(window);
    RECT placed;
    GetWindowRect(window, &placed);
    EXPECT_EQ(placed.left, c.x);
    EXPECT_EQ(placed.top, c.y);
    EXPECT_EQ(placed.right - placed.left, c.width) << "size kept";
    DestroyWindow(window);
  }
}

TEST(BannerFontTest, DescribesTheBannerTypeface) {
  EXPECT_EQ(BannerFont.lfWidth, 0);
  EXPECT_EQ(BannerFont.lfEscapement, 0);
  EXPECT_EQ(BannerFont.lfOrientation, 0);
  EXPECT_EQ(BannerFont.lfWeight, 400);
  EXPECT_EQ(BannerFont.lfItalic, 0);
  EXPECT_EQ(BannerFont.lfUnderline, 0);
  EXPECT_EQ(BannerFont.lfStrikeOut, 0);
  EXPECT_EQ(BannerFont.lfCharSet, 0);
  EXPECT_EQ(BannerFont.lfOutPrecision, 1);
  EXPECT_EQ(BannerFont.lfClipPrecision, 2);
  EXPECT_EQ(BannerFont.lfQuality, 1);
  EXPECT_EQ(BannerFont.lfPitchAndFamily, 0x22);
  EXPECT_STREQ(BannerFont.lfFaceName, "MS Sans Serif");
}

// The picture's box in pixels, as dialog units lay it out at a scale (and
// as fonts of other proportions than MS Sans Serif make it), and the drawing
// shown there.
TEST(ChoosePictureTest, TakesTheDrawingNearestTheBoxScaleThatDoesNotCoverItsNeighbours) {
  const struct {
    int width;
    int height;
    int picture;
  } cases[] = {
      {205, 154, IDB_PICTURE},      // 96 pixels per inch
      {256, 192, IDB_PICTURE},      // 120: nearer 100 than 150 %
      {308, 231, IDB_PICTURE_150},  // 144
      {342, 225, IDB_PICTURE_150},  // 144 under Wine: a wider, flatter box
      {359, 270, IDB_PICTURE_150},  // 168: a tie keeps the smaller
      {411, 308, IDB_PICTURE_200},  // 192
      {445, 285, IDB_PICTURE_200},  // 192 under Wine: 308 pixels stand 23 over 285
      {445, 270, IDB_PICTURE_150},  // flatter still: 200 % would stand over by more than an eighth
      {600, 460, IDB_PICTURE_200},  // 288: the largest there is
      {100, 80, IDB_PICTURE},       // smaller than any drawing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.picture, ChoosePicture(c.width, c.height)) << c.width << " x " << c.height;
  }
}

}  // namespace
