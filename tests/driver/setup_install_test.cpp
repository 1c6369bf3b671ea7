// OK in the dialog: an empty target, targets that cannot be made, a payload
// entry that fails its checksum, and full installs with their files, time
// stamps, attributes, registry records, profile language and final message.
#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

bool StillRunning(const SetupRun& run) {
  return WaitForSingleObject(run.process.hProcess, 0) == WAIT_TIMEOUT;
}

// ---- Empty target --------------------------------------------------------------------

using EmptyTarget = SetupScenario;

TEST_F(EmptyTarget, OkDoesNothing) {
  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  ASSERT_EQ(kDriverOk, TypeText(dialog, kTarget, ""));
  const int boxes[] = {kGermanBox, kEnglishBox, kMoreLanguagesBox, kStartMenuBox, kDesktopBox};
  int before[5];
  for (int i = 0; i < 5; ++i) before[i] = CheckState(dialog, boxes[i]);
  // The click returns only when OK's handler has; a message box would keep
  // it waiting.
  ASSERT_EQ(kDriverOk, ClickWithin(dialog, kOk, 10000)) << "OK with an empty target did not return";
  EXPECT_TRUE(OwnedDialogs(dialog).empty());
  EXPECT_TRUE(StillRunning(run_));
  EXPECT_EQ("", ControlText(dialog, kTarget));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(before[i], CheckState(dialog, boxes[i])) << boxes[i];
  EXPECT_TRUE(ControlVisible(dialog, kStartMenuBox));
  EXPECT_TRUE(ControlVisible(dialog, kDesktopBox));
  EXPECT_FALSE(ControlVisible(dialog, kStatusLine));
  ExpectTexts(dialog, kEnglishTexts);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir").present);
  ExitAndExpectCodeZero(&run_);
}

// ---- Targets that cannot be made ---------------------------------------------------------

enum BadTarget {
  kOnMissingDrive,  // a drive the machine does not have
  kTooLong,         // no room behind it for "\UnInst.exe" in 259 characters
};

struct CannotCreateCase {
  const char* name;
  BadTarget target;
  bool german_interface;  // English unchecked, so the interface is German
  const char* message;
};

// Failure messages name the case.
void PrintTo(const CannotCreateCase& test_case, std::ostream* out) { *out << test_case.name; }

class CannotCreateTarget : public SetupScenario,
                           public ::testing::WithParamInterface<CannotCreateCase> {};

TEST_P(CannotCreateTarget, ShowsMessageAndStaysOpen) {
  const CannotCreateCase& bad = GetParam();
  std::string target;
  if (bad.target == kOnMissingDrive) {
    target = MissingDrive() + "\\Tools\\Polaxenor";
  } else {
    target = Folder() + "\\";
    target.append(250 - target.size(), 'n');
  }
  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  if (bad.german_interface) SetBox(dialog, kEnglishBox, 0);
  ASSERT_EQ(kDriverOk, TypeText(dialog, kTarget, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, kOk));
  ExpectAndConfirmMessage(dialog, target, bad.message, kIconError);

  // The dialog stays as it was, and nothing is recorded.
  EXPECT_TRUE(StillRunning(run_));
  EXPECT_EQ(target, ControlText(dialog, kTarget));
  EXPECT_TRUE(ControlVisible(dialog, kStartMenuBox));
  EXPECT_TRUE(ControlVisible(dialog, kDesktopBox));
  EXPECT_FALSE(ControlVisible(dialog, kStatusLine));
  ExpectTexts(dialog, bad.german_interface ? kGermanTexts : kEnglishTexts);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir").present);
  EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString").present);
  if (bad.target == kTooLong) {
    EXPECT_FALSE(PathExists(target)) << "the refused target was made";
  }
  ExitAndExpectCodeZero(&run_);
}

std::string CannotCreateName(const ::testing::TestParamInfo<CannotCreateCase>& info) {
  return info.param.name;
}

const CannotCreateCase kEnglishCannotCreate[] = {
    {"MissingDrive", kOnMissingDrive, false, "Cannot create path."},
    {"MissingDriveGermanInterface", kOnMissingDrive, true, "Kann nicht Verzeichnis erstellen."},
    {"TooLong", kTooLong, false, "Cannot create path."},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, CannotCreateTarget,
                         ::testing::ValuesIn(kEnglishCannotCreate), CannotCreateName);

const CannotCreateCase kGermanCannotCreate[] = {
    {"MissingDrive", kOnMissingDrive, true, "Kann nicht Verzeichnis erstellen."},
    {"TooLong", kTooLong, true, "Kann nicht Verzeichnis erstellen."},
};
INSTANTIATE_TEST_SUITE_P(GermanSystem, CannotCreateTarget,
                         ::testing::ValuesIn(kGermanCannotCreate), CannotCreateName);

// ---- A damaged payload ------------------------------------------------------------------------

// The line of README.TXT in the test payload (tests/driver/CMakeLists.txt).
constexpr char kDamagedLine[] = "this line is the one the checksum scenario damages";

using DamagedPayload = SetupScenario;

TEST_F(DamagedPayload, FileMessageKeepsDialogOpenAndOkRunsAgain) {
  std::string setup;
  ASSERT_TRUE(ReadWholeFile(StoredTestSetup(), &setup)) << StoredTestSetup();
  const size_t at = setup.find(kDamagedLine);
  ASSERT_NE(std::string::npos, at) << "the stored payload does not show README.TXT's data";
  ASSERT_EQ(std::string::npos, setup.find(kDamagedLine, at + 1));
  setup[at] ^= 0x20;  // one data byte: the headers stay intact
  const std::string damaged_setup = Folder() + "\\damaged-setup.exe";
  ASSERT_TRUE(WriteWholeFile(damaged_setup, setup));
  const std::string target = Folder() + "\\target";

  StartAndFindDialog(damaged_setup);
  const HWND dialog = run_.dialog;
  ASSERT_EQ(kDriverOk, TypeText(dialog, kTarget, target));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(testing::Message() << "OK number " << attempt);
    ASSERT_EQ(kDriverOk, ClickLater(dialog, kOk));
    ExpectAndConfirmMessage(dialog, "README.TXT", "Cannot install file.", kIconError);
    EXPECT_TRUE(StillRunning(run_));
    EXPECT_TRUE(ControlVisible(dialog, kStatusLine));
    EXPECT_EQ("README.TXT", ControlText(dialog, kStatusLine));
    EXPECT_FALSE(ControlVisible(dialog, kStartMenuBox));
    EXPECT_FALSE(ControlVisible(dialog, kDesktopBox));
    EXPECT_FALSE(PathExists(target + "\\README.TXT")) << "the failed file was kept";
    // Recorded before the extraction, so it stays recorded.
    const RegistryValue dir = ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir");
    EXPECT_EQ(target + std::string(1, '\0'), dir.bytes);
    EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName").present);
  }
  ExitAndExpectCodeZero(&run_);
}

// ---- Full installs -------------------------------------------------------------------------------

// The language files of the test payload and the box that chooses each.
struct LanguageFile {
  const char* name;
  int box;
};
const LanguageFile kLanguageFiles[] = {
    {"QZPX_DE.HLP", kGermanBox},
    {"QZPX_US.HLP", kEnglishBox},
    {"QZPX_FR.HLP", kMoreLanguagesBox},
    {"QZPX_IT.LNG", kMoreLanguagesBox},
};

struct InstallCase {
  const char* name;
  const char* below;        // the target's path below the scenario's folder
  bool trailing_separator;  // the target typed with a '\' at its end
  LanguageBoxes boxes;
  const char* stored_language;    // "Language" in a QZPX.INI already there; null: no file
  const char* expected_language;  // null: no profile file afterwards
  bool settings_present;          // a POLAPAK.SET of the user's own already there
  bool old_german_help;           // a QZPX_DE.HLP of an earlier install already there
};

// Failure messages name the case.
void PrintTo(const InstallCase& test_case, std::ostream* out) { *out << test_case.name; }

class FullInstall : public SetupScenario, public ::testing::WithParamInterface<InstallCase> {};

int BoxState(const LanguageBoxes& boxes, int box) {
  if (box == kGermanBox) return boxes.german;
  if (box == kEnglishBox) return boxes.english;
  return boxes.more;
}

TEST_P(FullInstall, LeavesFilesRecordsAndProfile) {
  const InstallCase& install = GetParam();
  const std::string target_folder = Folder() + "\\" + install.below;
  const std::string target = target_folder + (install.trailing_separator ? "\\" : "");
  const std::string profile = target_folder + "\\QZPX.INI";
  const std::string user_settings = "[Settings]\r\nSpeed=9\r\n";
  if (install.stored_language != nullptr || install.settings_present || install.old_german_help) {
    ASSERT_TRUE(MakeFolders(target_folder));
  }
  if (install.stored_language != nullptr) {
    ASSERT_TRUE(WriteWholeFile(profile, std::string("[QZ Polaxenor]\r\nLanguage=") +
                                            install.stored_language + "\r\n"));
  }
  if (install.settings_present) {
    ASSERT_TRUE(WriteWholeFile(target_folder + "\\POLAPAK.SET", user_settings));
  }
  if (install.old_german_help) {
    ASSERT_TRUE(WriteWholeFile(target_folder + "\\QZPX_DE.HLP", "old help\r\n"));
  }

  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  SetBox(dialog, kEnglishBox, 1);  // first, so that no step leaves no language
  SetBox(dialog, kGermanBox, install.boxes.german);
  SetBox(dialog, kMoreLanguagesBox, install.boxes.more);
  SetBox(dialog, kEnglishBox, install.boxes.english);
  ExpectLanguageBoxes(dialog, install.boxes);
  // The links are the shortcut scenarios' business.
  SetBox(dialog, kStartMenuBox, 0);
  SetBox(dialog, kDesktopBox, 0);
  ASSERT_EQ(kDriverOk, TypeText(dialog, kTarget, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, kOk));
  ExpectSuccessAndExit(&run_);

  // Files: every payload file as packed, but the language files by the boxes
  // and the user's own settings file kept.
  const std::vector<std::string> names = FilesBelow(TestPayloadFolder());
  ASSERT_FALSE(names.empty()) << TestPayloadFolder();
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string installed = target_folder + "\\" + name;
    bool wanted = true;
    for (const LanguageFile& file : kLanguageFiles) {
      if (name == file.name) wanted = BoxState(install.boxes, file.box) == 1;
    }
    if (!wanted) {
      EXPECT_FALSE(PathExists(installed)) << "a language file of an unchosen language";
      continue;
    }
    std::string expected;
    std::string actual;
    ASSERT_TRUE(ReadWholeFile(TestPayloadFolder() + "\\" + name, &expected));
    ASSERT_TRUE(ReadWholeFile(installed, &actual)) << "not installed";
    EXPECT_EQ(name == "POLAPAK.SET" && install.settings_present ? user_settings : expected, actual);
    // The archive's time stamps (local times given to the payload's files),
    // the kept settings file included.
    SYSTEMTIME local;
    ASSERT_TRUE(LastWriteLocalTime(installed, &local));
    const bool notes = name == "NOTES.TXT";
    EXPECT_EQ(notes ? 2011 : 2004, local.wYear);
    EXPECT_EQ(notes ? 7 : 2, local.wMonth);
    EXPECT_EQ(notes ? 9 : 23, local.wDay);
    EXPECT_EQ(notes ? 8 : 12, local.wHour);
    EXPECT_EQ(notes ? 30 : 0, local.wMinute);
    EXPECT_EQ(notes ? 14 : 0, local.wSecond);
    const DWORD attributes = GetFileAttributesA(installed.c_str());
    if (name == "READONLY.TXT") {
      EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_READONLY),
                attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    } else {
      EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), attributes);
    }
  }

  // "Dir": the target exactly as typed, its NUL counted; the key's class
  // string is the same text because the key is new.
  const RegistryValue dir = ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir");
  ASSERT_TRUE(dir.present);
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), dir.type);
  EXPECT_EQ(target + std::string(1, '\0'), dir.bytes);
  EXPECT_EQ(target, RegistryKeyClass(HKEY_CURRENT_USER, kInstallDirKey));

  // The uninstall record: one '\' between the target and the name, in quotes.
  const RegistryValue display = ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName");
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), display.type);
  EXPECT_EQ(std::string("QZ Polaxenor", 13), display.bytes);
  const RegistryValue uninstall =
      ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), uninstall.type);
  EXPECT_EQ("\"" + target_folder + "\\UnInst.exe\"" + std::string(1, '\0'), uninstall.bytes);
  EXPECT_EQ("QZ Polaxenor", RegistryKeyClass(HKEY_LOCAL_MACHINE, kUninstallKey));

  // The profile language.
  if (install.expected_language == nullptr) {
    EXPECT_FALSE(PathExists(profile)) << "a profile file was made";
  } else {
    char value[64] = {};
    GetPrivateProfileStringA("QZ Polaxenor", "Language", "(missing)", value, sizeof value,
                             profile.c_str());
    EXPECT_STREQ(install.expected_language, value);
  }
}

std::string InstallName(const ::testing::TestParamInfo<InstallCase>& info) {
  return info.param.name;
}

// Boxes are German, English, additional languages.
const InstallCase kEnglishInstalls[] = {
    // Missing parents are made level by level.
    {"AllLanguagesNoProfile", "Tools\\Apps\\Polaxenor", false, {1, 1, 1}, nullptr, nullptr, false,
     false},
    {"EnglishOnlyNoProfile", "Polaxenor", false, {0, 1, 0}, nullptr, "US", false, true},
    {"StoredGrEnglishOnly", "Polaxenor", true, {0, 1, 0}, "GR", "US", false, false},
    {"StoredGrEnglishAndMore", "Polaxenor", false, {0, 1, 1}, "GR", "DE", true, false},
    {"StoredGrcGermanAndMore", "Polaxenor", false, {1, 0, 1}, "GRC", "DE", false, false},
    {"StoredLowerDeGermanOnly", "Polaxenor", true, {1, 0, 0}, "de", "DE", false, false},
    {"StoredFrGermanAndEnglish", "Polaxenor", false, {1, 1, 0}, "FR", "FR", true, false},
    {"StoredWildcardEnglishAndMore", "Polaxenor", false, {0, 1, 1}, "??", "??", false, false},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, FullInstall, ::testing::ValuesIn(kEnglishInstalls),
                         InstallName);

const InstallCase kGermanInstalls[] = {
    {"GermanOnlyNoProfile", "Polaxenor", false, {1, 0, 0}, nullptr, "DE", false, false},
};
INSTANTIATE_TEST_SUITE_P(GermanSystem, FullInstall, ::testing::ValuesIn(kGermanInstalls),
                         InstallName);

}  // namespace
