// The folder browser behind "...": which folder it opens at for what the
// target field holds (read from the browser's tree view in the setup
// process), what a confirmed folder puts into the field, and that Cancel
// leaves the field alone.
#include <windows.h>
#include <commctrl.h>

#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

// The text of the tree's selected item, read through memory of the setup
// process (the tree's item records live there); empty when none is selected.
std::string SelectedItemText(HANDLE process, HWND tree) {
  LPARAM item = SendMessageA(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  if (item == 0) return "";
  const SIZE_T text_size = 512;
  char* remote = static_cast<char*>(
      VirtualAllocEx(process, nullptr, sizeof(TVITEMA) + text_size, MEM_COMMIT, PAGE_READWRITE));
  if (remote == nullptr) return "";
  TVITEMA record = {};
  record.mask = TVIF_TEXT;
  record.hItem = reinterpret_cast<HTREEITEM>(item);
  record.pszText = remote + sizeof(TVITEMA);
  record.cchTextMax = static_cast<int>(text_size);
  std::string text;
  char local[text_size] = "";
  if (WriteProcessMemory(process, remote, &record, sizeof record, nullptr) &&
      SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(remote)) &&
      ReadProcessMemory(process, remote + sizeof(TVITEMA), local, text_size, nullptr)) {
    local[text_size - 1] = '\0';
    text = local;
  }
  VirtualFreeEx(process, remote, 0, MEM_RELEASE);
  return text;
}

// Waits until the tree's selected item reads as expected, and gives what it
// read last. The browser selects its start folder while it comes up, so the
// tree may show before the selection does.
std::string WaitForSelection(HANDLE process, HWND tree, const std::string& expected, DWORD timeout_ms) {
  std::string text;
  for (DWORD waited = 0; waited <= timeout_ms; waited += 100) {
    text = SelectedItemText(process, tree);
    if (text == expected) break;
    Sleep(100);
  }
  return text;
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

class ShellBrowser : public SetupScenario {
 protected:
  void TearDown() override {
    if (!saved_directory_.empty()) SetCurrentDirectoryA(saved_directory_.c_str());
    SetupScenario::TearDown();
  }

  // Starts setup with the given current directory (the scenario folder by
  // default), types the text into the target field and opens the browser.
  FolderBrowser OpenWith(const std::string& typed, const std::string& current_directory = "") {
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    saved_directory_ = current;
    SetCurrentDirectoryA(current_directory.empty() ? Folder().c_str() : current_directory.c_str());
    StartAndFindDialog(TestSetup());
    if (HasFatalFailure()) return {nullptr, nullptr};
    EXPECT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, typed));
    EXPECT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_BROWSE_BUTTON));
    FolderBrowser browser = WaitForFolderBrowser(run_.dialog, kDriverWaitMs);
    EXPECT_NE(nullptr, browser.window) << "no folder browser after \"...\"";
    return browser;
  }

  // Opens the browser for the typed text, expects it to start at the
  // scenario folder, confirms that folder and expects it in the field.
  //
  // Wine 8 now and then fails to select an item list it parsed itself, in
  // some runs and not in others (as if part of the item compared were left
  // unset); the same folder given as text is always selected. So a browser
  // that comes up without the folder is cancelled and opened once more, a
  // few times: a browser that never selects it fails the test.
  void ExpectStartAtScenarioFolder(const std::string& typed, const std::string& current_directory = "") {
    const int kOpenings = 5;
    const DWORD kSelectionWaitMs = 2000;  // the selection is made while the browser comes up
    const std::string name = LastComponent(Folder());
    FolderBrowser browser = OpenWith(typed, current_directory);
    ASSERT_NE(nullptr, browser.window);
    std::string selected = WaitForSelection(run_.process.hProcess, browser.tree, name, kSelectionWaitMs);
    for (int opening = 2; opening <= kOpenings && selected != name; opening++) {
      ASSERT_TRUE(CloseFolderBrowser(run_.dialog, browser, IDCANCEL));
      ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_BROWSE_BUTTON));
      browser = WaitForFolderBrowser(run_.dialog, kDriverWaitMs);
      ASSERT_NE(nullptr, browser.window) << "no folder browser after \"...\" (opening " << opening << ")";
      selected = WaitForSelection(run_.process.hProcess, browser.tree, name, kSelectionWaitMs);
    }
    EXPECT_EQ(name, selected) << "in " << kOpenings << " openings";
    ASSERT_TRUE(CloseFolderBrowser(run_.dialog, browser, IDOK));
    EXPECT_EQ(Folder(), ControlText(run_.dialog, IDC_TARGET_EDIT)) << "the confirmed folder replaces the text";
    ExitAndExpectCodeZero(&run_);
  }

  std::string saved_directory_;
};

// ---- Where the browser opens, and what OK gives ------------------------------
// Every start below lands on the scenario folder, from texts that reach it in
// different ways: the folder itself, a missing folder inside it, and both as
// texts relative to setup's current directory. (A level below the scenarios'
// root Wine selects far more often than deeper down.)

TEST_F(ShellBrowser, AnExistingDirectoryIsSelected) { ExpectStartAtScenarioFolder(Folder()); }

TEST_F(ShellBrowser, AMissingDirectoryStartsAtItsParent) {
  // The default target of a first install is not made yet.
  ExpectStartAtScenarioFolder(Folder() + "\\Polaxenor");
}

TEST_F(ShellBrowser, ARelativeTextIsTakenAgainstTheCurrentDirectory) {
  ExpectStartAtScenarioFolder(LastComponent(Folder()), kScenarioRoot);
}

TEST_F(ShellBrowser, AMissingRelativeTextStartsAtItsParent) { ExpectStartAtScenarioFolder("Tools"); }

// ---- The other ways out ------------------------------------------------------------

TEST_F(ShellBrowser, CancelLeavesTheFieldAsTyped) {
  ASSERT_TRUE(MakeFolders(Folder() + "\\Tools"));
  FolderBrowser browser = OpenWith("Tools");  // made a full path inside, but only there
  ASSERT_NE(nullptr, browser.window);
  ASSERT_TRUE(CloseFolderBrowser(run_.dialog, browser, IDCANCEL));
  EXPECT_EQ("Tools", ControlText(run_.dialog, IDC_TARGET_EDIT));
  ExitAndExpectCodeZero(&run_);
}

TEST_F(ShellBrowser, NeitherLevelPresentSelectsNothingOfThePath) {
  // C:\...\A\B with neither level there: two parses fail and no third is
  // made, so the scenario folder (the grandparent) is not selected.
  const std::string typed = Folder() + "\\A\\B";
  FolderBrowser browser = OpenWith(typed);
  ASSERT_NE(nullptr, browser.window);
  const std::string selected = SelectedItemText(run_.process.hProcess, browser.tree);
  EXPECT_NE(LastComponent(Folder()), selected);
  EXPECT_NE("A", selected);
  ASSERT_TRUE(CloseFolderBrowser(run_.dialog, browser, IDCANCEL));
  EXPECT_EQ(typed, ControlText(run_.dialog, IDC_TARGET_EDIT));
  ExitAndExpectCodeZero(&run_);
}

TEST_F(ShellBrowser, AMissingFolderOnADriveOpensAtTheDriveRoot) {
  // The cut keeps the root's separator: "X:\NewFolder" gives "X:\", which the
  // shell can parse, and OK puts the root into the field.
  FolderBrowser browser = OpenWith("C:\\qz-no-such-folder");
  ASSERT_NE(nullptr, browser.window);
  ASSERT_TRUE(CloseFolderBrowser(run_.dialog, browser, IDOK));
  EXPECT_EQ("C:\\", ControlText(run_.dialog, IDC_TARGET_EDIT));
  ExitAndExpectCodeZero(&run_);
}

}  // namespace
