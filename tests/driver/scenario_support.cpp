// The machine state around the scenarios' setup runs, the dialog's expected
// texts, and the fixture that starts each scenario clean.
#include "tests/driver/scenario_support.h"

#include <commctrl.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// ---- Registry -------------------------------------------------------------------------

RegistryValue ReadRegistryValue(HKEY root, const char* key_path, const char* name) {
  // present stays false when the key or the value is missing or cannot be read, so callers check
  // it before they use type or bytes.
  RegistryValue value = {false, 0, std::string()};
  HKEY key;
  if (RegOpenKeyExA(root, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  if (RegQueryValueExA(key, name, nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    // The extra byte keeps the buffer from being empty for a value of length 0. With a null data
    // pointer, the second query would only ask for the size again.
    std::vector<char> data(size + 1, 0);
    if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data.data()),
                         &size) == ERROR_SUCCESS) {
      value.present = true;
      // The bytes are kept exactly as stored, terminator included: a REG_SZ "abc" normally gives 4
      // bytes. Comparisons have to allow for that, or cut at the NUL as ProgramFilesDir does.
      value.bytes.assign(data.data(), size);
    }
  }
  RegCloseKey(key);
  return value;
}

std::string RegistryKeyClass(HKEY root, const char* key_path) {
  HKEY key;
  if (RegOpenKeyExA(root, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::string();
  char text[1024] = {};
  // On the way in this is the size of the buffer, on the way out the length without the NUL. A
  // missing key and a key without a class both end as an empty string.
  DWORD length = sizeof text;
  const LONG result = RegQueryInfoKeyA(key, text, &length, nullptr, nullptr, nullptr, nullptr,
                                       nullptr, nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? std::string(text, length) : std::string();
}

bool WriteRegistryText(HKEY root, const char* key_path, const char* name, const std::string& text) {
  HKEY key;
  // Creates the key when it does not exist yet, so a scenario can plant a value without preparing
  // the path.
  if (RegCreateKeyExA(root, key_path, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const LONG result = RegSetValueExA(key, name, 0, REG_SZ,
                                     reinterpret_cast<const BYTE*>(text.c_str()),
                                     static_cast<DWORD>(text.size() + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

void DeleteRegistryTree(HKEY root, const char* key_path) {
  HKEY key;
  if (RegOpenKeyExA(root, key_path, 0, KEY_READ | KEY_WRITE, &key) == ERROR_SUCCESS) {
    // Sub-keys first: RegDeleteKeyA removes only empty keys.
    char sub_key[256];
    for (;;) {
      DWORD length = sizeof sub_key;
      // The index stays 0 because each deletion moves the remaining sub-keys down. With A, B and
      // C, B becomes number 0 once A is gone, and an index that counted up would skip it.
      if (RegEnumKeyExA(key, 0, sub_key, &length, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      const std::string child = std::string(key_path) + "\\" + sub_key;
      DeleteRegistryTree(root, child.c_str());
    }
    RegCloseKey(key);
  }
  // The result is ignored, so a key that does not exist is no error. SetUp relies on this when no
  // earlier run left anything behind.
  RegDeleteKeyA(root, key_path);
}

std::string ProgramFilesDir() {
  const RegistryValue value = ReadRegistryValue(
      HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir");
  if (!value.present) return std::string();
  return std::string(value.bytes.c_str());  // without the stored NUL
}

// ---- Files and folders ---------------------------------------------------------------------

bool MakeFolders(const std::string& path) {
  if (path.empty() || PathExists(path)) return true;
  const size_t cut = path.find_last_of('\\');
  // A cut at position 2 or before is the backslash after a drive letter, and a drive is not
  // created. "C:\a\b" cuts at 4 and first makes "C:\a", which cuts at 2 and goes straight to
  // CreateDirectoryA.
  if (cut != std::string::npos && cut > 2) MakeFolders(path.substr(0, cut));
  // The second look accepts a folder that something else created in the meantime.
  return CreateDirectoryA(path.c_str(), nullptr) != 0 || PathExists(path);
}

bool LastWriteLocalTime(const std::string& path, SYSTEMTIME* local) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
  // The conversion uses the daylight saving setting in force now, not the one of the file's date.
  // local is filled only when the result is true.
  FILETIME local_time;
  return FileTimeToLocalFileTime(&data.ftLastWriteTime, &local_time) &&
         FileTimeToSystemTime(&local_time, local);
}

std::string MissingDrive() {
  const DWORD drives = GetLogicalDrives();
  for (char letter = 'R'; letter <= 'Y'; ++letter) {
    // Bit 0 stands for A:, so R: is bit 17. The search stops at Y: because Wine maps Z: to the
    // host's root. If all of these are taken, B: is returned without a look.
    if (!(drives & (1u << (letter - 'A')))) return std::string(1, letter) + ":";
  }
  return "B:";
}

namespace {

// Names are built relative to root, with relative growing by one folder per level. Only files are
// listed, so an empty folder leaves no trace in the result.
void CollectFiles(const std::string& root, const std::string& relative,
                  std::vector<std::string>* names) {
  WIN32_FIND_DATAA found;
  const std::string folder = relative.empty() ? root : root + "\\" + relative;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  // A folder that does not exist or cannot be read contributes no names and raises no error.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = found.cFileName;
    // Following these two entries would make the recursion visit the same folders again and again.
    if (name == "." || name == "..") continue;
    const std::string path = relative.empty() ? name : relative + "\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      CollectFiles(root, path, names);
    } else {
      names->push_back(path);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

}  // namespace

std::vector<std::string> FilesBelow(const std::string& root) {
  // The names come in the order the file system gives them, so a caller that compares whole lists
  // has to sort them first.
  std::vector<std::string> names;
  CollectFiles(root, "", &names);
  return names;
}

// ---- Texts --------------------------------------------------------------------------------------

// The interface texts of both languages, in the order the dialog sets them.
// Written out here rather than taken from the installer's own table
// (setup/win32/setup_dialog.cpp), so that a wrong text there is caught.
const LanguageText kLanguageTexts[6] = {
    {IDC_TARGET_LABEL, "Install to:", "Zielpfad:"},
    {IDC_EXIT_BUTTON, "Exit", "Beenden"},
    {IDC_LANGUAGE_GROUP, "Language", "Sprache"},
    {IDC_START_MENU_BOX, "Put entry to Start Menu", "Programmgruppe erstellen"},
    {IDC_DESKTOP_BOX, "Put icon to Desktop", "Desktop-Icon erstellen"},
    {IDC_ADDITIONAL_BOX, "Additional languages", "Weitere Sprachen"},
};

void ExpectTexts(HWND dialog, UiLanguageSeen language) {
  for (const LanguageText& text : kLanguageTexts) {
    // EXPECT rather than ASSERT, so that one wrong text does not hide the others. A missing
    // control reads as an empty text and fails here as well.
    EXPECT_EQ(language == kEnglishTexts ? text.english : text.german,
              ControlText(dialog, text.control_id))
        << "control " << text.control_id;
  }
  // The texts that stay the same in both languages.
  EXPECT_EQ("OK", ControlText(dialog, IDC_OK_BUTTON));
  EXPECT_EQ("Deutsch", ControlText(dialog, IDC_GERMAN_BOX));
  EXPECT_EQ("English", ControlText(dialog, IDC_ENGLISH_BOX));
  EXPECT_EQ("...", ControlText(dialog, IDC_BROWSE_BUTTON));
  EXPECT_EQ("QZ Polaxenor  3.85", ControlText(dialog, IDC_BANNER));
  EXPECT_EQ(kDialogTitle, WindowText(dialog));
}

void ExpectLanguageBoxes(HWND dialog, LanguageBoxes boxes) {
  // CheckState gives -1 for a missing box, so a box that is absent does not pass as an unchecked
  // one.
  EXPECT_EQ(boxes.german, CheckState(dialog, IDC_GERMAN_BOX)) << "German box";
  EXPECT_EQ(boxes.english, CheckState(dialog, IDC_ENGLISH_BOX)) << "English box";
  EXPECT_EQ(boxes.more, CheckState(dialog, IDC_ADDITIONAL_BOX)) << "additional-languages box";
}

void SetBox(HWND dialog, int control_id, int checked) {
  // A click toggles the box, so it is sent only when the state differs. Clicking a box that is
  // already right would undo it.
  if (CheckState(dialog, control_id) != checked) {
    ASSERT_EQ(kDriverOk, ClickAndWait(dialog, control_id)) << "click on box " << control_id;
  }
  // Read back because the dialog's handler may change the box again after the click. A failed
  // ASSERT leaves only this function, so the calling test goes on unless it checks for fatal
  // failures.
  ASSERT_EQ(checked, CheckState(dialog, control_id)) << "box " << control_id;
}

// ---- Message boxes and the end of a run ------------------------------------------------------

void ExpectAndConfirmMessage(HWND dialog, const std::string& caption, const std::string& text,
                             MessageIcon icon) {
  MessageBoxSeen seen;
  ASSERT_EQ(kDriverOk, WaitForMessageBox(dialog, kDriverWaitMs, &seen))
      << "no message box \"" << text << "\"";
  EXPECT_EQ(caption, seen.caption);
  EXPECT_EQ(text, seen.text);
  EXPECT_EQ(icon, seen.icon) << "shows the " << MessageIconName(seen.icon) << ", not the "
                             << MessageIconName(icon);
  ASSERT_EQ(kDriverOk, ConfirmMessageBox(seen, kDriverWaitMs)) << "message box stays open";
  // Catches a second message that follows the first, which would otherwise be taken for the answer
  // to the scenario's next step.
  ASSERT_EQ(kDriverOk, WaitForNoOwnedDialog(dialog, kDriverWaitMs)) << "another message box";
}

void ExpectSuccessAndExit(SetupRun* run) {
  MessageBoxSeen seen;
  ASSERT_EQ(kDriverOk, WaitForMessageBox(run->dialog, kDriverWaitMs, &seen))
      << "no closing message";
  EXPECT_EQ("  Setup ", seen.caption);
  EXPECT_EQ("QZ Polaxenor has been successfully installed.", seen.text);
  EXPECT_EQ(kIconInformation, seen.icon) << MessageIconName(seen.icon);
  // Has to be read while the message box is still open: confirming it ends the installer, and the
  // dialog goes with it.
  EXPECT_EQ("", ControlText(run->dialog, IDC_STATUS_LINE)) << "the status line was not emptied";
  ASSERT_EQ(kDriverOk, ConfirmMessageBox(seen, kDriverWaitMs));
  // Starts as a failing value, so that only a code really read from the process can pass as 0.
  DWORD exit_code = 1;
  ASSERT_EQ(kDriverOk, WaitForExit(run, kDriverWaitMs, &exit_code)) << "setup did not end";
  EXPECT_EQ(0u, exit_code);
}

void ExitAndExpectCodeZero(SetupRun* run) {
  // The click is posted because the dialog may be gone before a sent one could return.
  ASSERT_EQ(kDriverOk, ClickLater(run->dialog, IDC_EXIT_BUTTON));
  DWORD exit_code = 1;
  ASSERT_EQ(kDriverOk, WaitForExit(run, kDriverWaitMs, &exit_code)) << "setup did not end";
  EXPECT_EQ(0u, exit_code);
}

// ---- The folder browser ------------------------------------------------------------------------

namespace {

BOOL CALLBACK FindTree(HWND child, LPARAM found) {
  char name[64] = "";
  GetClassNameA(child, name, sizeof name);
  // EnumChildWindows also visits children of children, so the tree is found however deep it sits
  // in the browser window. Returning TRUE goes on to the next one.
  if (std::string(name) != "SysTreeView32") return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

}  // namespace

FolderBrowser WaitForFolderBrowser(HWND dialog, DWORD timeout_ms) {
  // Counts only the sleeps, so the real wait is somewhat longer than timeout_ms. A timeout of 0
  // still looks once, and 30000 looks up to 301 times.
  for (DWORD waited = 0; waited <= timeout_ms; waited += 100) {
    for (HWND owned : OwnedDialogs(dialog)) {
      HWND tree = nullptr;
      EnumChildWindows(owned, FindTree, reinterpret_cast<LPARAM>(&tree));
      // A tree without entries is still being filled, so it does not count as ready. TVM_GETCOUNT
      // carries no pointers, which is why it can be sent to a control of another process.
      if (tree != nullptr && IsWindowVisible(owned) && SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0) {
        return {owned, tree};
      }
    }
    Sleep(100);
  }
  // Null handles mean the time ran out, so callers must check the window before they use the
  // result.
  return {nullptr, nullptr};
}

bool CloseFolderBrowser(HWND dialog, const FolderBrowser& browser, int button) {
  // The same message that the button itself would send: its id and the click code in wParam, its
  // handle in lParam. It is posted, so the wait below has to confirm that the browser closed.
  PostMessageA(browser.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(browser.window, button)));
  return WaitForNoOwnedDialog(dialog, kDriverWaitMs) == kDriverOk;
}

// ---- The fixture -----------------------------------------------------------------------------------

namespace {

bool IsGermanLanguageId(LANGID id) {
  // The low ten bits of a language id name the primary language, and they are 0x07 in each of
  // these: 0x0807 & 0x3FF is 7. The bits above them name the regional variant.
  return id == 0x0407 || id == 0x0807 || id == 0x0C07 || id == 0x1007 || id == 0x1407;
}

std::string EnvironmentPath(const char* name) {
  const std::string path = WindowsPathFromEnvironment(name);
  // ADD_FAILURE marks the test as failed but does not end it, so the caller still receives the
  // empty path.
  if (path.empty()) ADD_FAILURE() << "environment variable " << name << " is not set";
  return path;
}

}  // namespace

void SetupScenario::SetUp() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string suite = test->test_suite_name();
  // rfind with position 0 can match only at the start, so this tests for a prefix: "GermanSystemX"
  // fits, "MyGermanSystem" does not.
  const bool german_suite = suite.rfind("GermanSystem", 0) == 0;
  // The system language is the process's environment (LANG), set by CTest;
  // a scenario in the wrong run would test the wrong defaults.
  ASSERT_EQ(german_suite, IsGermanLanguageId(GetSystemDefaultLangID()))
      << suite << " needs a " << (german_suite ? "German" : "non-German")
      << " system; GetSystemDefaultLangID gives 0x" << std::hex << GetSystemDefaultLangID()
      << " (the German run needs LANG=de_DE.UTF-8 and that locale on the host)";

  std::string name = suite + "." + test->name();
  for (char& c : name) {
    // Parameterised tests have slashes in their names: "A/Suite.Case/0" becomes "A-Suite-Case-0",
    // a single folder name instead of nested ones.
    if (c == '/' || c == '.') c = '-';
  }
  folder_ = std::string(kScenarioRoot) + "\\" + name;
  // TearDown keeps the folder of a failed test, so an earlier run may have left files here.
  RemoveTree(folder_);
  ASSERT_TRUE(MakeFolders(folder_)) << folder_;
  DeleteRegistryTree(HKEY_CURRENT_USER, kInstallDirKey);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey);
  // Has to come before the setup file is started, because the settings apply to programs started
  // afterwards.
  PrepareDisplayForDriving();
}

void SetupScenario::TearDown() {
  // The installer must be gone first: while it runs, it could write the keys again or hold files
  // in the folder open.
  EndSetup(&run_);
  DeleteRegistryTree(HKEY_CURRENT_USER, kInstallDirKey);
  DeleteRegistryTree(HKEY_LOCAL_MACHINE, kUninstallKey);
  if (!HasFailure()) RemoveTree(folder_);  // kept for a look after a failure
}

void SetupScenario::StartAndFindDialog(const std::string& setup_path) {
  // A failed ASSERT returns from this method only, so a test that goes on to use the dialog should
  // check for fatal failures after the call.
  ASSERT_EQ(kDriverOk, StartSetup(setup_path, &run_))
      << "cannot start " << setup_path << " (error " << GetLastError() << ")";
  ASSERT_EQ(kDriverOk, WaitForSetupDialog(&run_, kDriverWaitMs))
      << "no setup dialog appeared within " << kDriverWaitMs << " ms";
}

void SetupScenario::StartAndFindDialog(const std::wstring& setup_path, const std::wstring& current_directory) {
  ASSERT_EQ(kDriverOk, StartSetupWide(setup_path, current_directory, &run_))
      << "cannot start the setup file (error " << GetLastError() << ")";
  ASSERT_EQ(kDriverOk, WaitForSetupDialog(&run_, kDriverWaitMs))
      << "no setup dialog appeared within " << kDriverWaitMs << " ms";
}

std::string SetupScenario::TestSetup() { return EnvironmentPath("QZ_E2E_SETUP"); }
std::string SetupScenario::StoredTestSetup() { return EnvironmentPath("QZ_E2E_STORED_SETUP"); }
std::string SetupScenario::TestPayloadFolder() { return EnvironmentPath("QZ_E2E_PAYLOAD"); }
std::string SetupScenario::ProductSetup() { return EnvironmentPath("QZ_SETUP_EXE"); }
// Goes past EnvironmentPath, so a missing variable is no failure here. The caller gets an empty
// string and decides what that means.
std::string SetupScenario::ProductFolder() { return WindowsPathFromEnvironment("QZ_PRODUCT_DIR"); }
