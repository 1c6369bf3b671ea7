// How the dialog comes up: default target, shortcut boxes, language boxes and
// interface language, from what the machine holds (system language, a
// recorded install directory and the help files in it).
#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

// What is recorded as "Dir" before the dialog starts.
enum Recorded {
  kNothingRecorded,
  kRecordedFolder,         // the scenario's folder, holding the help files
  kRecordedFolderWithSep,  // the same, recorded with a trailing '\'
  kRecordedMissingFolder,  // a folder that does not exist
};

struct StartCase {
  const char* name;
  Recorded recorded;
  std::vector<const char*> help_files;  // put into the recorded folder
  LanguageBoxes boxes;
  int shortcut_boxes;  // the state of both shortcut boxes
  UiLanguageSeen texts;
};

// Failure messages name the case.
void PrintTo(const StartCase& test_case, std::ostream* out) { *out << test_case.name; }

class StartState : public SetupScenario, public ::testing::WithParamInterface<StartCase> {};

// Centred on the desktop (halves rounded down), topmost, no system menu, the
// keyboard focus in the target edit.
void ExpectWindowPlacement(const SetupRun& run) {
  RECT desktop;
  RECT window;
  ASSERT_TRUE(GetWindowRect(GetDesktopWindow(), &desktop));
  ASSERT_TRUE(GetWindowRect(run.dialog, &window));
  EXPECT_EQ(((desktop.right - desktop.left) - (window.right - window.left)) >> 1, window.left);
  EXPECT_EQ(((desktop.bottom - desktop.top) - (window.bottom - window.top)) >> 1, window.top);
  EXPECT_TRUE(GetWindowLongA(run.dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongA(run.dialog, GWL_STYLE) & WS_SYSMENU);
  GUITHREADINFO thread_info = {};
  thread_info.cbSize = sizeof thread_info;
  ASSERT_TRUE(GetGUIThreadInfo(run.process.dwThreadId, &thread_info));
  EXPECT_EQ(GetDlgItem(run.dialog, IDC_TARGET_EDIT), thread_info.hwndFocus) << "focus not in the target edit";
}

TEST_P(StartState, DialogShowsDefaults) {
  const StartCase& start = GetParam();
  std::string recorded;
  std::string expected_target;
  switch (start.recorded) {
    case kNothingRecorded: {
      const std::string program_files = ProgramFilesDir();
      ASSERT_FALSE(program_files.empty()) << "the Wine machine has no ProgramFilesDir";
      expected_target = program_files + "\\Polaxenor";
      // A first run: the default target must not exist yet.
      RemoveTree(expected_target);
      break;
    }
    case kRecordedFolder:
      recorded = Folder();
      break;
    case kRecordedFolderWithSep:
      recorded = Folder() + "\\";
      break;
    case kRecordedMissingFolder:
      recorded = Folder() + "\\gone";
      break;
  }
  for (const char* help_file : start.help_files) {
    ASSERT_TRUE(WriteWholeFile(Folder() + "\\" + help_file, "help\r\n"));
  }
  if (start.recorded != kNothingRecorded) {
    ASSERT_TRUE(WriteRegistryText(HKEY_CURRENT_USER, kInstallDirKey, "Dir", recorded));
    expected_target = recorded;  // offered exactly as recorded
  }

  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  EXPECT_EQ(expected_target, ControlText(dialog, IDC_TARGET_EDIT));
  if (start.recorded == kNothingRecorded) {
    EXPECT_NE(std::string::npos, expected_target.find("Program Files")) << expected_target;
  }
  ExpectLanguageBoxes(dialog, start.boxes);
  EXPECT_EQ(start.shortcut_boxes, CheckState(dialog, IDC_START_MENU_BOX));
  EXPECT_EQ(start.shortcut_boxes, CheckState(dialog, IDC_DESKTOP_BOX));
  ExpectTexts(dialog, start.texts);
  EXPECT_TRUE(ControlVisible(dialog, IDC_START_MENU_BOX));
  EXPECT_TRUE(ControlVisible(dialog, IDC_DESKTOP_BOX));
  EXPECT_FALSE(ControlVisible(dialog, IDC_STATUS_LINE));
  EXPECT_TRUE(OwnedDialogs(dialog).empty()) << "a message box at start";
  ExpectWindowPlacement(run_);

  // Exit ends the process with code 0 and leaves no record behind.
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_EXIT_BUTTON));
  DWORD exit_code = 1;
  ASSERT_EQ(kDriverOk, WaitForExit(&run_, kDriverWaitMs, &exit_code)) << "Exit did not end setup";
  EXPECT_EQ(0u, exit_code);
  const RegistryValue dir = ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir");
  EXPECT_EQ(start.recorded != kNothingRecorded, dir.present);
}

// Escape is the Exit button's command: setup ends with code 0.
using EscapeKey = SetupScenario;

TEST_F(EscapeKey, EndsSetupWithCodeZero) {
  StartAndFindDialog(TestSetup());
  // Through the dialog's own message loop, as a key press would come.
  ASSERT_TRUE(PostMessageA(GetDlgItem(run_.dialog, IDC_TARGET_EDIT), WM_KEYDOWN, VK_ESCAPE, 0));
  DWORD exit_code = 1;
  ASSERT_EQ(kDriverOk, WaitForExit(&run_, kDriverWaitMs, &exit_code)) << "Escape did not end setup";
  EXPECT_EQ(0u, exit_code);
}

std::string CaseName(const ::testing::TestParamInfo<StartCase>& info) {
  return info.param.name;
}

// Language boxes are German, English, additional languages.
const StartCase kEnglishCases[] = {
    {"FirstRun", kNothingRecorded, {}, {1, 1, 1}, 1, kEnglishTexts},
    {"RecordedEnglishAndFrench", kRecordedFolder, {"QZPX_US.HLP", "QZPX_FR.HLP"}, {0, 1, 1}, 0,
     kEnglishTexts},
    // The wildcard row matches the German file too.
    {"RecordedGermanOnly", kRecordedFolder, {"QZPX_DE.HLP"}, {1, 0, 1}, 0, kGermanTexts},
    {"RecordedAllThree", kRecordedFolder, {"QZPX_DE.HLP", "QZPX_US.HLP", "QZPX_NL.HLP"}, {1, 1, 1},
     0, kEnglishTexts},
    // Only help files count: no .HLP, so detection clears every row and
    // English comes back as the one language.
    {"RecordedWithoutHelpFiles", kRecordedFolder, {"QZPX_DE.LNG", "QZPX_US.chm"}, {0, 1, 0}, 0,
     kEnglishTexts},
    {"RecordedWithSeparator", kRecordedFolderWithSep, {"QZPX_US.HLP"}, {0, 1, 1}, 0, kEnglishTexts},
    {"RecordedFolderGone", kRecordedMissingFolder, {}, {1, 1, 1}, 1, kEnglishTexts},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, StartState, ::testing::ValuesIn(kEnglishCases), CaseName);

// On a German system only German is chosen, whatever was installed before.
const StartCase kGermanCases[] = {
    {"FirstRun", kNothingRecorded, {}, {1, 0, 0}, 1, kGermanTexts},
    {"RecordedEnglishAndFrench", kRecordedFolder, {"QZPX_US.HLP", "QZPX_FR.HLP"}, {1, 0, 0}, 0,
     kGermanTexts},
    {"RecordedFolderGone", kRecordedMissingFolder, {}, {1, 0, 0}, 1, kGermanTexts},
};
INSTANTIATE_TEST_SUITE_P(GermanSystem, StartState, ::testing::ValuesIn(kGermanCases), CaseName);

}  // namespace
