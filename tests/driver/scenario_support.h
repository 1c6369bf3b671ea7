// What the end-to-end scenarios share: the machine's state around a setup
// run (registry records, folders, files), the dialog's expected texts in both
// interface languages, and the fixture that starts each scenario clean.
#ifndef QZ_TESTS_DRIVER_SCENARIO_SUPPORT_H
#define QZ_TESTS_DRIVER_SCENARIO_SUPPORT_H

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/driver/dialog_driver.h"
#include "tests/win32/test_files.h"

// ---- Names the installer leaves on the machine ---------------------------------

inline constexpr const char kInstallDirKey[] = "Software\\QZPolaxenor";
inline constexpr const char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QZ Polaxenor";
inline constexpr const char kDialogTitle[] = "  Setup QZ Polaxenor";

// Every scenario works below this folder of the Wine machine, each in a
// sub-folder of its own.
inline constexpr const char kScenarioRoot[] = "C:\\qz-e2e";

// ---- Registry -----------------------------------------------------------------------

// A registry value as stored: its type and its exact bytes.
struct RegistryValue {
  bool present;
  DWORD type;
  std::string bytes;
};

RegistryValue ReadRegistryValue(HKEY root, const char* key_path, const char* name);

// The class string a key was created with; empty when the key is missing.
std::string RegistryKeyClass(HKEY root, const char* key_path);

// Sets a REG_SZ value (creating the key), length with its NUL.
bool WriteRegistryText(HKEY root, const char* key_path, const char* name, const std::string& text);

// Removes a key with everything below it; a missing key is fine.
void DeleteRegistryTree(HKEY root, const char* key_path);

// The machine's "ProgramFilesDir", read here independently of the installer.
std::string ProgramFilesDir();

// ---- Files and folders -----------------------------------------------------------------

// PathExists, WriteWholeFile, ReadWholeFile, RemoveTree: tests/win32/test_files.h.
bool MakeFolders(const std::string& path);
// The file's last-write time as local time; false when it cannot be read.
bool LastWriteLocalTime(const std::string& path, SYSTEMTIME* local);
// "R:" or another drive letter that the Wine machine does not have.
std::string MissingDrive();
// The files below a folder, as relative names with '\', sub-folders walked.
std::vector<std::string> FilesBelow(const std::string& root);

// ---- Texts of the dialog -------------------------------------------------------------------

enum UiLanguageSeen { kEnglishTexts, kGermanTexts };

// The controls whose texts follow the interface language, with both texts.
struct LanguageText {
  int control_id;
  const char* english;
  const char* german;
};
extern const LanguageText kLanguageTexts[6];

// Checks every language-dependent text of the dialog.
void ExpectTexts(HWND dialog, UiLanguageSeen language);

// The three language boxes as 0/1 in the order German, English, additional.
struct LanguageBoxes {
  int german;
  int english;
  int more;
};
void ExpectLanguageBoxes(HWND dialog, LanguageBoxes boxes);

// Brings a box to the wanted state by clicking it when it differs.
void SetBox(HWND dialog, int control_id, int checked);

// ---- Message boxes and the end of a run ------------------------------------------------

// Waits for the message box that must open now, checks its caption, text and
// icon, and confirms it.
void ExpectAndConfirmMessage(HWND dialog, const std::string& caption, const std::string& text,
                             MessageIcon icon);

// Waits for the closing message of a successful install (English in every
// interface language, caption "  Setup ", information icon), confirms it and
// expects setup to end with exit code 0.
void ExpectSuccessAndExit(SetupRun* run);

// Presses Exit and expects setup to end with exit code 0.
void ExitAndExpectCodeZero(SetupRun* run);

// ---- The folder browser -------------------------------------------------------------------

// The folder browser the setup dialog owns, once it shows its folder tree.
struct FolderBrowser {
  HWND window;
  HWND tree;
};

// Waits for the browser behind "..." to show a filled folder tree; both
// handles null when it does not come in time.
FolderBrowser WaitForFolderBrowser(HWND dialog, DWORD timeout_ms);

// Presses a button of the browser (IDOK or IDCANCEL) and waits until it is gone.
bool CloseFolderBrowser(HWND dialog, const FolderBrowser& browser, int button);

// ---- The fixture --------------------------------------------------------------------------

// Starts every scenario from a machine without the installer's records and
// with an empty folder of its own; ends any setup still running. The suites
// named GermanSystem... run in the CTest test whose Wine processes see a
// German system; the others expect an English one.
class SetupScenario : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // kScenarioRoot\<name of this test>, made empty.
  const std::string& Folder() const { return folder_; }

  // Starts a setup file and waits for its dialog; fails the test when it
  // does not come.
  void StartAndFindDialog(const std::string& setup_path);
  // The same by the setup file's wide name, in a current directory of its
  // own (empty: the driver's).
  void StartAndFindDialog(const std::wstring& setup_path, const std::wstring& current_directory);

  // The setup file with the test payload (compressed), and the same payload
  // stored without compression.
  static std::string TestSetup();
  static std::string StoredTestSetup();
  // The host folder the test payload was packed from (as a Windows path).
  static std::string TestPayloadFolder();
  // The build's setup.exe (the sample product behind the stub), and the
  // staged product folder it was packed from (empty when none is staged).
  static std::string ProductSetup();
  static std::string ProductFolder();

  SetupRun run_ = {};

 private:
  std::string folder_;
};

#endif  // QZ_TESTS_DRIVER_SCENARIO_SUPPORT_H
