// The install sequence's paths and its early ways out: the composed names,
// the room a target must leave for them, an empty target, a target that
// cannot be made, and a failed extraction.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/product.h"
#include "setup/win32/install_sequence.h"
#include "setup/win32/setup_dialog.h"
#include "tests/win32/win32_test_support.h"

namespace {

TEST(ComposeInstallPathTest, PutsEachNameBehindTheTarget) {
  CutFilePrefix();
  struct Case {
    InstallFile file;
    const char* expected;
  };
  const Case cases[] = {
      {kInstallMainProgram, "D:\\Tools\\Polaxenor\\QZPX.EXE"},
      {kInstallUninstaller, "D:\\Tools\\Polaxenor\\UnInst.exe"},
      {kInstallProfile, "D:\\Tools\\Polaxenor\\QZPX.INI"},
  };
  for (const Case& c : cases) {
    char work[kPathBufferSize];
    ASSERT_EQ(ComposeInstallPath(work, "D:\\Tools\\Polaxenor\\", c.file), 0);
    EXPECT_STREQ(work, c.expected);
  }
}

TEST(ComposeInstallPathTest, RefusesWhatDoesNotFitWithoutWritingPastTheBuffer) {
  CutFilePrefix();
  const std::string target = "C:\\" + std::string(246, 't') + "\\";  // 250 characters
  char work[kPathBufferSize + 4];
  std::memset(work, 'Z', sizeof work);
  EXPECT_EQ(ComposeInstallPath(work, target.c_str(), kInstallMainProgram), 0);  // 258
  EXPECT_EQ(ComposeInstallPath(work, target.c_str(), kInstallProfile), 0);      // 258
  EXPECT_NE(ComposeInstallPath(work, target.c_str(), kInstallUninstaller), 0);  // 260
  EXPECT_STREQ(work, "");
  EXPECT_EQ(work[kPathBufferSize], 'Z');
}

TEST(TargetLeavesRoomTest, LeavesRoomForTheSeparatorAndTheLongestName) {
  CutFilePrefix();
  // The longest name is "UnInst.exe", 10 characters.
  struct Case {
    size_t length;
    bool trailing_separator;
    bool fits;
  };
  const Case cases[] = {
      {248, false, true},  {249, false, false}, {249, true, true},
      {250, true, false},  {3, true, true},     {259, false, false},
  };
  for (const Case& c : cases) {
    std::string target = "C:\\" + std::string(c.length - 3, 'd');
    if (c.trailing_separator) target.back() = '\\';
    EXPECT_EQ(TargetLeavesRoom(target.c_str()) != 0, c.fits) << c.length << c.trailing_separator;
  }
}

// The one message for an extraction that failed without its own: no archive
// (2) and no memory (9, -1); none where the run showed its own messages or
// none is needed (0, 1, 3), and none while the interface language is unset.
TEST(ExtractFailureTextTest, OnlyNoArchiveAndNoMemorySpeak) {
  const char* const damaged[] = {"The setup file is damaged or incomplete.",
                                 "Die Setup-Datei ist besch\xE4" "digt oder unvollst\xE4" "ndig."};
  const char* const memory[] = {"There is not enough memory to install.",
                                "Der Speicher reicht f\xFC" "r die Installation nicht aus."};
  const struct {
    ExtractResult result;
    const char* const* texts;  // English, German; null: no message
  } cases[] = {{kExtractNoArchive, damaged}, {kExtractNoWindow, memory}, {kExtractNoCopyBuffer, memory},
               {kExtractOk, nullptr},        {kExtractEntryFailed, nullptr}, {kExtractBadChecksum, nullptr}};
  const int32_t saved = UiLanguage;
  for (const auto& c : cases) {
    UiLanguage = kUiLanguageUnset;
    EXPECT_EQ(nullptr, ExtractFailureText(c.result)) << c.result;
    for (int german = 0; german < 2; ++german) {
      UiLanguage = german ? kUiLanguageGerman : kUiLanguageEnglish;
      const char* text = ExtractFailureText(c.result);
      if (c.texts == nullptr) {
        EXPECT_EQ(nullptr, text) << c.result;
      } else {
        EXPECT_STREQ(c.texts[german], text) << c.result;
      }
    }
  }
  UiLanguage = saved;
}

// RunInstall on the dialog stand-in. UiLanguage stays unset, so no message
// box stops the test; the texts are the dialog driver's business.
class RunInstallTest : public RegistrySandbox {
 protected:
  void SetUp() override {
    RegistrySandbox::SetUp();
    CutFilePrefix();
    SetupInstance = GetModuleHandleA(nullptr);
    saved_language_ = UiLanguage;
    UiLanguage = kUiLanguageUnset;
    dialog_ = CreateDialogStandIn();
    folder_ = MakeScratchFolder("install");
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    UiLanguage = saved_language_;
    RemoveTree(folder_);
    RegistrySandbox::TearDown();
  }
  bool DirRecorded() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QZPolaxenor", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }
  std::string RecordedDir() {
    char text[512] = "";
    DWORD size = sizeof text;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QZPolaxenor", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    RegQueryValueExA(key, "Dir", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return text;
  }
  void ExpectDialogUntouched() {
    EXPECT_TRUE(ControlVisible(dialog_, IDC_START_MENU_BOX));
    EXPECT_TRUE(ControlVisible(dialog_, IDC_DESKTOP_BOX));
    EXPECT_FALSE(ControlVisible(dialog_, IDC_STATUS_LINE));
  }
  int32_t saved_language_ = 0;
  HWND dialog_ = nullptr;
  std::string folder_;
};

TEST_F(RunInstallTest, AnEmptyTargetDoesNothing) {
  SetErrorMode(0);
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, "");
  EXPECT_EQ(RunInstall(dialog_), kInstallEmptyTarget);
  EXPECT_FALSE(DirRecorded());
  EXPECT_EQ(GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
  ExpectDialogUntouched();
}

TEST_F(RunInstallTest, ATargetThatCannotBeCreatedIsRefused) {
  ASSERT_TRUE(WriteWholeFile(folder_ + "\\plain-file", "x"));
  // 249 characters leave no room for "\UnInst.exe": refused before any
  // level is made, though its parents could be created.
  std::string too_long = folder_ + "\\level\\";
  too_long += std::string(249 - too_long.size(), 'n');
  struct Case {
    std::string target;
    std::string must_not_exist;
  };
  const Case cases[] = {
      {folder_ + "\\plain-file\\sub", folder_ + "\\plain-file\\sub"},  // a file where a parent would be
      {too_long, folder_ + "\\level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, c.target.c_str());
    EXPECT_EQ(RunInstall(dialog_), kInstallNoTarget);
    EXPECT_FALSE(PathExists(c.must_not_exist));
    EXPECT_FALSE(DirRecorded());
    ExpectDialogUntouched();
  }
  // The error mode is set for the rest of the process.
  EXPECT_NE(GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
}

TEST_F(RunInstallTest, AFailedExtractionLeavesTheTargetRecordedAndTheStatusLineShown) {
  // This test program carries no payload, so the extraction fails after the
  // target has been made (parents included) and recorded as typed.
  const std::string target = folder_ + "\\new\\levels";
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, target.c_str());
  CheckDlgButton(dialog_, IDC_START_MENU_BOX, BST_CHECKED);
  EXPECT_EQ(RunInstall(dialog_), kInstallExtractFailed);
  EXPECT_TRUE(PathExists(target));
  EXPECT_EQ(RecordedDir(), target);
  EXPECT_FALSE(ControlVisible(dialog_, IDC_START_MENU_BOX));
  EXPECT_FALSE(ControlVisible(dialog_, IDC_DESKTOP_BOX));
  EXPECT_TRUE(ControlVisible(dialog_, IDC_STATUS_LINE));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_START_MENU_BOX), static_cast<UINT>(BST_CHECKED)) << "state kept";
  // The uninstall record comes only after a successful extraction.
  HKEY key;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QZ Polaxenor",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
}

TEST_F(RunInstallTest, AnExistingTargetIsUsedAsTypedWithItsSeparator) {
  const std::string target = folder_ + "\\";
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, target.c_str());
  EXPECT_EQ(RunInstall(dialog_), kInstallExtractFailed);
  EXPECT_EQ(RecordedDir(), target);
}

TEST_F(RunInstallTest, ALongerTextIsCutTo259Characters) {
  // 300 characters in the edit: the sequence sees the first 259, which are
  // too long for the installed names, and refuses without creating anything.
  const std::string text = folder_ + "\\" + std::string(300 - folder_.size() - 1, 'c');
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, text.c_str());
  EXPECT_EQ(RunInstall(dialog_), kInstallNoTarget);
  EXPECT_FALSE(DirRecorded());
}

// The status line during a run: what it reads after each entry or catch-up,
// for entries coming at the tick counts given.
TEST(StatusLineTest, ChangesAtMostEveryIntervalAndCatchesUpOnTheNewest) {
  struct Step {
    const char* entry;  // null: a catch-up (before a message box, at the end)
    DWORD at;
    const char* reads;
  };
  struct Script {
    const char* name;
    std::vector<Step> steps;
  };
  const DWORD wrap = 0xFFFFFFF0u;  // 16 ms before the tick count wraps
  const Script scripts[] = {
      {"the first entry is shown at once", {{"QZPX", 5000, "QZPX"}}},
      {"sooner entries wait, the next after the interval is shown",
       {{"A", 1000, "A"}, {"B", 1010, "A"}, {"C", 1049, "A"}, {"D", 1050, "D"}, {"E", 1099, "D"}}},
      {"a catch-up shows the newest waiting entry",
       {{"A", 1000, "A"}, {"B", 1010, "A"}, {"C", 1020, "A"}, {nullptr, 1021, "C"}}},
      {"the interval starts again at a catch-up",
       {{"A", 1000, "A"}, {"B", 1010, "A"}, {nullptr, 1040, "B"}, {"C", 1060, "B"}, {"D", 1090, "D"}}},
      {"nothing waiting: a catch-up changes nothing",
       {{"A", 1000, "A"}, {nullptr, 1001, "A"}, {"B", 1030, "A"}, {nullptr, 1031, "B"}, {nullptr, 1032, "B"}}},
      {"across the wrap of the tick count",
       {{"A", wrap, "A"}, {"B", wrap + 10, "A"}, {"C", wrap + 40, "A"}, {"D", wrap + 50, "D"}}},
  };
  HWND dialog = CreateDialogStandIn();
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    SetDlgItemTextA(dialog, IDC_STATUS_LINE, "");
    StatusLine line;
    StartStatusLine(&line, dialog);
    for (const Step& step : script.steps) {
      if (step.entry != nullptr) ShowEntryOnStatusLine(&line, step.entry, step.at);
      else CatchUpStatusLine(&line, step.at);
      EXPECT_EQ(ControlText(dialog, IDC_STATUS_LINE), step.reads)
          << (step.entry != nullptr ? step.entry : "catch-up") << " at " << step.at;
    }
  }
  DestroyWindow(dialog);
}

}  // namespace
