// The table of interface texts: a text for every id in every interface
// language, and none while the interface language is unset or unknown.
#include <gtest/gtest.h>

#include <string>

#include "setup/ui_texts.h"

namespace {

struct LanguageGuard {
  int32_t saved = UiLanguage;
  ~LanguageGuard() { UiLanguage = saved; }
};

TEST(UiTexts, EveryTextInEveryLanguage) {
  LanguageGuard guard;
  for (int32_t language : {kUiLanguageEnglish, kUiLanguageGerman}) {
    UiLanguage = language;
    for (int id = 0; id < kUiTextCount; id++) {
      const char* text = UiText(id);
      ASSERT_NE(nullptr, text) << "language " << language << ", text " << id;
      EXPECT_NE('\0', text[0]) << "language " << language << ", text " << id;
    }
  }
}

TEST(UiTexts, NoTextWithoutALanguageOfTheTable) {
  LanguageGuard guard;
  const struct {
    int32_t language;
    int id;
  } cases[] = {
      {kUiLanguageUnset, kTextCannotInstallFile}, {3, kTextExitButton}, {-1, kTextExitButton},
      {kUiLanguageEnglish, kUiTextCount},         {kUiLanguageGerman, -1},
  };
  for (const auto& c : cases) {
    UiLanguage = c.language;
    EXPECT_EQ(nullptr, UiText(c.id)) << "language " << c.language << ", text " << c.id;
  }
}

// The box of a file that cannot be installed is the one text the archive
// run shows itself; the tools show it in English, the installer in either.
TEST(UiTexts, TheFileErrorInBothLanguages) {
  LanguageGuard guard;
  UiLanguage = kUiLanguageEnglish;
  EXPECT_EQ(std::string("Cannot install file."), UiText(kTextCannotInstallFile));
  UiLanguage = kUiLanguageGerman;
  EXPECT_EQ(std::string("Kann nicht die Datei installieren."), UiText(kTextCannotInstallFile));
}

}  // namespace
