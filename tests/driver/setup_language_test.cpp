// Clicks on the language boxes: the interface language follows the German and
// English boxes at once, and a real language always stays chosen.
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

struct LanguageStep {
  int click;  // the box clicked
  LanguageBoxes boxes;
  UiLanguageSeen texts;
};

struct ToggleCase {
  const char* name;
  std::vector<LanguageStep> steps;
};

// Failure messages name the case.
void PrintTo(const ToggleCase& test_case, std::ostream* out) { *out << test_case.name; }

class LanguageToggles : public SetupScenario, public ::testing::WithParamInterface<ToggleCase> {};

TEST_P(LanguageToggles, TextsAndBoxesFollowEachClick) {
  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  int number = 0;
  for (const LanguageStep& step : GetParam().steps) {
    SCOPED_TRACE(testing::Message() << "click " << ++number << " on box " << step.click);
    ASSERT_EQ(kDriverOk, ClickAndWait(dialog, step.click));
    ExpectLanguageBoxes(dialog, step.boxes);
    ExpectTexts(dialog, step.texts);
  }
  // No click on a box ever opens a window.
  EXPECT_TRUE(OwnedDialogs(dialog).empty());
}

std::string CaseName(const ::testing::TestParamInfo<ToggleCase>& info) {
  return info.param.name;
}

// A first run on an English system starts with all three boxes checked.
const ToggleCase kEnglishCases[] = {
    {"EnglishOffAndOn",
     {{IDC_ENGLISH_BOX, {1, 0, 1}, kGermanTexts},  // German alone: German at once
      {IDC_ENGLISH_BOX, {1, 1, 1}, kEnglishTexts}}},
    {"BothOffBringsEnglishBack",
     {{IDC_GERMAN_BOX, {0, 1, 1}, kEnglishTexts},
      {IDC_ENGLISH_BOX, {0, 1, 1}, kEnglishTexts}}},  // re-checked at once
    {"AdditionalLanguagesAloneNeverStays",
     {{IDC_ADDITIONAL_BOX, {1, 1, 0}, kEnglishTexts},  // changes only its box
      {IDC_ADDITIONAL_BOX, {1, 1, 1}, kEnglishTexts},
      {IDC_ENGLISH_BOX, {1, 0, 1}, kGermanTexts},
      {IDC_GERMAN_BOX, {0, 1, 1}, kEnglishTexts}}},
    {"GermanBackOnWithEnglishGivesEnglish",
     {{IDC_GERMAN_BOX, {0, 1, 1}, kEnglishTexts},
      {IDC_GERMAN_BOX, {1, 1, 1}, kEnglishTexts}}},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, LanguageToggles, ::testing::ValuesIn(kEnglishCases),
                         CaseName);

// A German system starts with German alone.
const ToggleCase kGermanCases[] = {
    {"GermanOffBringsEnglish",
     {{IDC_GERMAN_BOX, {0, 1, 0}, kEnglishTexts},
      {IDC_GERMAN_BOX, {1, 1, 0}, kEnglishTexts},
      {IDC_ENGLISH_BOX, {1, 0, 0}, kGermanTexts}}},
};
INSTANTIATE_TEST_SUITE_P(GermanSystem, LanguageToggles, ::testing::ValuesIn(kGermanCases),
                         CaseName);

}  // namespace
