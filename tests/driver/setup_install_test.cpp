// OK in the dialog: an empty target, targets that cannot be made, a payload
// entry that fails its checksum, and full installs with their files, time
// stamps, attributes, registry records, profile language and final message.
#include <cstring>
#include <map>
#include <string>
#include <utility>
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
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, ""));
  const int boxes[] = {IDC_GERMAN_BOX, IDC_ENGLISH_BOX, IDC_ADDITIONAL_BOX, IDC_START_MENU_BOX, IDC_DESKTOP_BOX};
  int before[5];
  for (int i = 0; i < 5; ++i) before[i] = CheckState(dialog, boxes[i]);
  // The click returns only when OK's handler has; a message box would keep
  // it waiting.
  ASSERT_EQ(kDriverOk, ClickWithin(dialog, IDC_OK_BUTTON, 10000)) << "OK with an empty target did not return";
  EXPECT_TRUE(OwnedDialogs(dialog).empty());
  EXPECT_TRUE(StillRunning(run_));
  EXPECT_EQ("", ControlText(dialog, IDC_TARGET_EDIT));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(before[i], CheckState(dialog, boxes[i])) << boxes[i];
  EXPECT_TRUE(ControlVisible(dialog, IDC_START_MENU_BOX));
  EXPECT_TRUE(ControlVisible(dialog, IDC_DESKTOP_BOX));
  EXPECT_FALSE(ControlVisible(dialog, IDC_STATUS_LINE));
  ExpectTexts(dialog, kEnglishTexts);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir").present);
  ExitAndExpectCodeZero(&run_);
}

// ---- Targets that cannot be made ---------------------------------------------------------

enum BadTarget {
  kOnMissingDrive,    // a drive the machine does not have
  kTooLong,           // no room behind it for "\UnInst.exe" in 259 characters
  kNoRoomForPayload,  // room for the installed names, none for the payload's
};

// The test payload's longest name is "help\INDEX.TXT" (14 characters); each
// file is written under its name plus a 4-character suffix first, so a target
// may have 259 - 1 - 18 = 240 characters.
constexpr size_t kLongestTestTarget = 240;
constexpr char kTooLongEnglish[] =
    "The path is too long for the files to install. It may have at most 240 characters.";
constexpr char kTooLongGerman[] =
    "Der Pfad ist zu lang f\xFCr die zu installierenden Dateien. Er darf h\xF6" "chstens 240 Zeichen haben.";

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
    target.append((bad.target == kTooLong ? 250 : kLongestTestTarget + 1) - target.size(), 'n');
  }
  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  if (bad.german_interface) SetBox(dialog, IDC_ENGLISH_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
  ExpectAndConfirmMessage(dialog, target, bad.message, kIconError);

  // The dialog stays as it was, and nothing is recorded.
  EXPECT_TRUE(StillRunning(run_));
  EXPECT_EQ(target, ControlText(dialog, IDC_TARGET_EDIT));
  EXPECT_TRUE(ControlVisible(dialog, IDC_START_MENU_BOX));
  EXPECT_TRUE(ControlVisible(dialog, IDC_DESKTOP_BOX));
  EXPECT_FALSE(ControlVisible(dialog, IDC_STATUS_LINE));
  ExpectTexts(dialog, bad.german_interface ? kGermanTexts : kEnglishTexts);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir").present);
  EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString").present);
  if (bad.target != kOnMissingDrive) {
    EXPECT_FALSE(PathExists(target)) << "the refused target was made";
    EXPECT_TRUE(FilesBelow(Folder()).empty()) << "something was written";
  }
  ExitAndExpectCodeZero(&run_);
}

std::string CannotCreateName(const ::testing::TestParamInfo<CannotCreateCase>& info) {
  return info.param.name;
}

const CannotCreateCase kEnglishCannotCreate[] = {
    {"MissingDrive", kOnMissingDrive, false, "Cannot create path."},
    {"MissingDriveGermanInterface", kOnMissingDrive, true, "Kann nicht Verzeichnis erstellen."},
    {"TooLong", kTooLong, false, kTooLongEnglish},
    {"NoRoomForThePayload", kNoRoomForPayload, false, kTooLongEnglish},
    {"NoRoomForThePayloadGermanInterface", kNoRoomForPayload, true, kTooLongGerman},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, CannotCreateTarget,
                         ::testing::ValuesIn(kEnglishCannotCreate), CannotCreateName);

const CannotCreateCase kGermanCannotCreate[] = {
    {"MissingDrive", kOnMissingDrive, true, "Kann nicht Verzeichnis erstellen."},
    {"TooLong", kTooLong, true, kTooLongGerman},
    {"NoRoomForThePayload", kNoRoomForPayload, true, kTooLongGerman},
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
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(testing::Message() << "OK number " << attempt);
    ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
    ExpectAndConfirmMessage(dialog, "README.TXT", "Cannot install file.", kIconError);
    EXPECT_TRUE(StillRunning(run_));
    EXPECT_TRUE(ControlVisible(dialog, IDC_STATUS_LINE));
    EXPECT_EQ("README.TXT", ControlText(dialog, IDC_STATUS_LINE));
    EXPECT_FALSE(ControlVisible(dialog, IDC_START_MENU_BOX));
    EXPECT_FALSE(ControlVisible(dialog, IDC_DESKTOP_BOX));
    EXPECT_FALSE(PathExists(target + "\\README.TXT")) << "the failed file was kept";
    // Recorded before the extraction, so it stays recorded.
    const RegistryValue dir = ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir");
    EXPECT_EQ(target + std::string(1, '\0'), dir.bytes);
    EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName").present);
  }
  ExitAndExpectCodeZero(&run_);
}

// Every file below a folder with its bytes, last-write time and attributes.
std::map<std::string, std::string> InstalledState(const std::string& root) {
  std::map<std::string, std::string> state;
  for (const std::string& name : FilesBelow(root)) {
    std::string bytes;
    ReadWholeFile(root + "\\" + name, &bytes);
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA((root + "\\" + name).c_str(), GetFileExInfoStandard, &data);
    state[name] = bytes + "|" + std::to_string(data.ftLastWriteTime.dwLowDateTime) + "," +
                  std::to_string(data.ftLastWriteTime.dwHighDateTime) + "|" +
                  std::to_string(data.dwFileAttributes);
  }
  return state;
}

// The same payload with one data bit flipped, run over the installed
// product: the message names the damaged file, no success is shown, no
// uninstaller is registered, and every installed file is as it was, bytes,
// time and attributes (the entries before the damaged one were staged beside
// their names and are removed again).
TEST_F(DamagedPayload, OverAnInstalledProductChangesNoFile) {
  const std::string target = Folder() + "\\target";
  StartAndFindDialog(StoredTestSetup());
  SetBox(run_.dialog, IDC_START_MENU_BOX, 0);
  SetBox(run_.dialog, IDC_DESKTOP_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);
  // The installed files get an older look, so that a rewrite would show.
  for (const std::string& name : FilesBelow(target)) {
    const std::string path = target + "\\" + name;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(path, &bytes));
    ASSERT_TRUE(WriteWholeFile(path, "installed earlier: " + bytes));
    SetFileAttributesA(path.c_str(), attributes);
  }
  const std::map<std::string, std::string> installed = InstalledState(target);
  ASSERT_FALSE(installed.empty());
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);

  std::string setup;
  ASSERT_TRUE(ReadWholeFile(StoredTestSetup(), &setup)) << StoredTestSetup();
  const size_t at = setup.find(kDamagedLine);
  ASSERT_NE(std::string::npos, at) << "the stored payload does not show README.TXT's data";
  setup[at] ^= 0x20;  // one data byte: the headers stay intact
  const std::string damaged_setup = Folder() + "\\damaged-setup.exe";
  ASSERT_TRUE(WriteWholeFile(damaged_setup, setup));
  StartAndFindDialog(damaged_setup);
  ASSERT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
  ExpectAndConfirmMessage(run_.dialog, "README.TXT", "Cannot install file.", kIconError);
  // The message comes from inside the run, which removes its staged files
  // once it is confirmed: the dialog answers again when the run is over.
  EXPECT_EQ("README.TXT", ControlText(run_.dialog, IDC_STATUS_LINE));
  EXPECT_TRUE(StillRunning(run_)) << "no success";
  EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName").present);
  const std::map<std::string, std::string> after = InstalledState(target);
  for (const auto& file : installed) {
    const auto found = after.find(file.first);
    EXPECT_TRUE(found != after.end() && found->second == file.second) << file.first << " changed";
  }
  for (const auto& file : after) EXPECT_EQ(1u, installed.count(file.first)) << file.first << " was added";
  ExitAndExpectCodeZero(&run_);
}

// ---- A setup file without its whole archive ---------------------------------------------

// The setup file's bytes damaged, given where its archive starts.
typedef std::string (*SetupDamage)(std::string setup, size_t archive);

// Cut inside the archive's first bytes.
std::string CutInTheMarker(std::string setup, size_t archive) { return setup.substr(0, archive + 9); }

// One bit of the first file header (behind the marker and the 13-byte main
// header): its name, the top bit of its packed size, its header checksum.
// Nothing is installed before the damage.
constexpr size_t kFirstHeader = 7 + 13;
std::string FlipInTheName(std::string setup, size_t archive) {
  setup[archive + kFirstHeader + 32] ^= 0x04;
  return setup;
}
std::string FlipThePackedSizesTopBit(std::string setup, size_t archive) {
  setup[archive + kFirstHeader + 7 + 3] ^= static_cast<char>(0x80);
  return setup;
}
std::string FlipInTheHeaderChecksum(std::string setup, size_t archive) {
  setup[archive + kFirstHeader] ^= 0x08;
  return setup;
}

struct DamagedFileCase {
  const char* name;
  bool german_interface;
  const char* message;
  SetupDamage damage;
};

void PrintTo(const DamagedFileCase& test_case, std::ostream* out) { *out << test_case.name; }

class DamagedSetupFile : public SetupScenario, public ::testing::WithParamInterface<DamagedFileCase> {};

// A download cut short inside the archive's first bytes, or one bit of the
// first file header damaged: the run finds no (whole) archive, and one
// message in the interface language says so, captioned with the setup file's
// path; the dialog stays as after any failed extraction, nothing installed,
// no success shown.
TEST_P(DamagedSetupFile, SaysSoOnceAndStaysOpen) {
  const DamagedFileCase& damaged = GetParam();
  std::string setup;
  ASSERT_TRUE(ReadWholeFile(TestSetup(), &setup)) << TestSetup();
  // The archive starts at its marker block whose main header type is 's'.
  const std::string marker("Rar!\x1A\x07\x00", 7);
  size_t archive = setup.find(marker);
  while (archive != std::string::npos && (archive + 9 >= setup.size() || setup[archive + 9] != 's')) {
    archive = setup.find(marker, archive + 1);
  }
  ASSERT_NE(std::string::npos, archive) << "no archive in the test setup file";
  const std::string cut_setup = Folder() + "\\cut-setup.exe";
  ASSERT_TRUE(WriteWholeFile(cut_setup, damaged.damage(setup, archive)));
  const std::string target = Folder() + "\\target";

  StartAndFindDialog(cut_setup);
  const HWND dialog = run_.dialog;
  if (damaged.german_interface) SetBox(dialog, IDC_ENGLISH_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  for (int attempt = 1; attempt <= 2; ++attempt) {
    SCOPED_TRACE(testing::Message() << "OK number " << attempt);
    ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
    ExpectAndConfirmMessage(dialog, cut_setup, damaged.message, kIconError);
    EXPECT_TRUE(StillRunning(run_));
    EXPECT_TRUE(ControlVisible(dialog, IDC_STATUS_LINE));
    EXPECT_FALSE(ControlVisible(dialog, IDC_START_MENU_BOX));
    EXPECT_FALSE(ControlVisible(dialog, IDC_DESKTOP_BOX));
    EXPECT_TRUE(FilesBelow(target).empty());
    const RegistryValue dir = ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir");
    EXPECT_EQ(target + std::string(1, '\0'), dir.bytes) << "recorded before the extraction";
    EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName").present);
  }
  ExpectTexts(dialog, damaged.german_interface ? kGermanTexts : kEnglishTexts);
  ExitAndExpectCodeZero(&run_);
}

std::string DamagedFileName(const ::testing::TestParamInfo<DamagedFileCase>& info) { return info.param.name; }

const DamagedFileCase kEnglishDamaged[] = {
    {"EnglishInterface", false, "The setup file is damaged or incomplete.", CutInTheMarker},
    {"GermanInterface", true, "Die Setup-Datei ist besch\xE4" "digt oder unvollst\xE4" "ndig.", CutInTheMarker},
    {"NameBitFlipped", false, "The setup file is damaged or incomplete.", FlipInTheName},
    {"PackedSizeTopBitFlipped", false, "The setup file is damaged or incomplete.", FlipThePackedSizesTopBit},
    {"HeaderChecksumBitFlipped", false, "The setup file is damaged or incomplete.", FlipInTheHeaderChecksum},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, DamagedSetupFile, ::testing::ValuesIn(kEnglishDamaged), DamagedFileName);

const DamagedFileCase kGermanDamaged[] = {
    {"GermanInterface", true, "Die Setup-Datei ist besch\xE4" "digt oder unvollst\xE4" "ndig.", CutInTheMarker},
};
INSTANTIATE_TEST_SUITE_P(GermanSystem, DamagedSetupFile, ::testing::ValuesIn(kGermanDamaged), DamagedFileName);

// ---- Where the setup file runs from, and where a relative target leads -----------------

std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  wide.resize(MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], static_cast<int>(wide.size())) - 1);
  return wide;
}

// Started from a download folder whose name the ANSI code page cannot hold
// (Cyrillic on a Western system): the ANSI name of the setup file reads '?'
// in its place, yet the installer opens itself and installs. Wine shows the
// lost characters only as '?'; Windows may instead put look-alike letters
// there (best fit), which can name another file, and this test cannot show
// that: the installer opens its own file by its wide name either way.
class NonAnsiDownloadFolder : public SetupScenario {
 protected:
  // The scenario folder's own clean-up goes by ANSI names, which cannot
  // reach this folder: it goes by its wide name, before and after.
  void SetUp() override {
    SetupScenario::SetUp();
    downloads_ = Wide(Folder()) + L"\\\x0410\x043D\x0434\x0440\x0435\x0439";  // Андрей
    setup_ = downloads_ + L"\\setup.exe";
    RemoveDownloads();
  }
  void TearDown() override {
    EndSetup(&run_);
    RemoveDownloads();
    SetupScenario::TearDown();
  }
  void RemoveDownloads() {
    DeleteFileW(setup_.c_str());
    RemoveDirectoryW(downloads_.c_str());
  }
  std::wstring downloads_;
  std::wstring setup_;
};

TEST_F(NonAnsiDownloadFolder, TheSetupFileStillOpensItself) {
  const std::wstring& setup = setup_;
  ASSERT_TRUE(CreateDirectoryW(downloads_.c_str(), nullptr));
  ASSERT_TRUE(CopyFileW(Wide(TestSetup()).c_str(), setup.c_str(), TRUE));
  char ansi[MAX_PATH];
  ASSERT_NE(0, WideCharToMultiByte(CP_ACP, 0, setup.c_str(), -1, ansi, sizeof ansi, nullptr, nullptr));
  ASSERT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(ansi)) << "the ANSI name still finds the file: "
                                                                << ansi;
  const std::string target = Folder() + "\\target";

  StartAndFindDialog(setup, std::wstring());
  SetBox(run_.dialog, IDC_START_MENU_BOX, 0);
  SetBox(run_.dialog, IDC_DESKTOP_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);
  for (const std::string& name : FilesBelow(TestPayloadFolder())) {
    EXPECT_TRUE(PathExists(target + "\\" + name)) << name;
  }
}

struct RelativeCase {
  const char* name;
  const char* typed;     // the target text; {folder} stands for the scenario's folder, the
                         // current directory, {rooted} for it without its drive, {slashes}
                         // for it with '/' separators
  const char* recorded;  // the folder installed to and recorded, the same way
};

void PrintTo(const RelativeCase& test_case, std::ostream* out) { *out << test_case.name; }

std::string Expand(const std::string& pattern, const std::string& folder) {
  std::string slashes = folder;
  for (char& c : slashes) {
    if (c == '\\') c = '/';
  }
  const std::pair<const char*, std::string> names[] = {
      {"{folder}", folder}, {"{rooted}", folder.substr(2)}, {"{slashes}", slashes}};
  std::string text = pattern;
  for (const auto& name : names) {
    const size_t at = text.find(name.first);
    if (at != std::string::npos) text.replace(at, std::strlen(name.first), name.second);
  }
  return text;
}

class TargetText : public SetupScenario, public ::testing::WithParamInterface<RelativeCase> {};

// A relative target is made a full path against setup's current directory
// before it is created and recorded; a full one stays exactly as typed.
TEST_P(TargetText, IsInstalledAndRecordedAsAFullPath) {
  const RelativeCase& text = GetParam();
  const std::string recorded = Expand(text.recorded, Folder());
  StartAndFindDialog(Wide(TestSetup()), Wide(Folder()));
  SetBox(run_.dialog, IDC_START_MENU_BOX, 0);
  SetBox(run_.dialog, IDC_DESKTOP_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, Expand(text.typed, Folder())));
  ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);

  EXPECT_TRUE(PathExists(Folder() + "\\Polaxenor\\QZPX.EXE"));
  const RegistryValue dir = ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir");
  EXPECT_EQ(recorded + std::string(1, '\0'), dir.bytes);
  const RegistryValue uninstall = ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
  EXPECT_EQ("\"" + recorded + "\\UnInst.exe\"" + std::string(1, '\0'), uninstall.bytes);
}

std::string RelativeName(const ::testing::TestParamInfo<RelativeCase>& info) { return info.param.name; }

const RelativeCase kTargetTexts[] = {
    {"Relative", "Polaxenor", "{folder}\\Polaxenor"},
    {"RelativeWithDots", ".\\Sub\\..\\Polaxenor", "{folder}\\Polaxenor"},
    {"DriveRelative", "C:Polaxenor", "{folder}\\Polaxenor"},
    {"RootedOnTheCurrentDrive", "{rooted}\\Polaxenor", "{folder}\\Polaxenor"},
    {"FullWithSlashesStaysAsTyped", "{slashes}/Polaxenor", "{slashes}/Polaxenor"},
};
INSTANTIATE_TEST_SUITE_P(EnglishSystem, TargetText, ::testing::ValuesIn(kTargetTexts), RelativeName);

// ---- Full installs -------------------------------------------------------------------------------

// The language files of the test payload and the box that chooses each.
struct LanguageFile {
  const char* name;
  int box;
};
const LanguageFile kLanguageFiles[] = {
    {"QZPX_DE.HLP", IDC_GERMAN_BOX},
    {"QZPX_US.HLP", IDC_ENGLISH_BOX},
    {"QZPX_FR.HLP", IDC_ADDITIONAL_BOX},
    {"QZPX_IT.LNG", IDC_ADDITIONAL_BOX},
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
  if (box == IDC_GERMAN_BOX) return boxes.german;
  if (box == IDC_ENGLISH_BOX) return boxes.english;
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
  SetBox(dialog, IDC_ENGLISH_BOX, 1);  // first, so that no step leaves no language
  SetBox(dialog, IDC_GERMAN_BOX, install.boxes.german);
  SetBox(dialog, IDC_ADDITIONAL_BOX, install.boxes.more);
  SetBox(dialog, IDC_ENGLISH_BOX, install.boxes.english);
  ExpectLanguageBoxes(dialog, install.boxes);
  // The links are the shortcut scenarios' business.
  SetBox(dialog, IDC_START_MENU_BOX, 0);
  SetBox(dialog, IDC_DESKTOP_BOX, 0);
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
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
    // Typed with a trailing '\': the last level is the one its parent made.
    {"NewParentsTrailingSeparator", "New\\Polaxenor", true, {1, 1, 1}, nullptr, nullptr, false, false},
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
