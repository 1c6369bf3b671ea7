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

// The folder browser the setup dialog owns, once it shows its folder tree.
struct Browser {
  HWND window;
  HWND tree;
};

BOOL CALLBACK FindTree(HWND child, LPARAM found) {
  char name[64] = "";
  GetClassNameA(child, name, sizeof name);
  if (std::string(name) != "SysTreeView32") return TRUE;
  *reinterpret_cast<HWND*>(found) = child;
  return FALSE;
}

Browser WaitForBrowser(HWND dialog, DWORD timeout_ms) {
  for (DWORD waited = 0; waited <= timeout_ms; waited += 100) {
    for (HWND owned : OwnedDialogs(dialog)) {
      HWND tree = nullptr;
      EnumChildWindows(owned, FindTree, reinterpret_cast<LPARAM>(&tree));
      if (tree != nullptr && IsWindowVisible(owned) && SendMessageA(tree, TVM_GETCOUNT, 0, 0) > 0) {
        return {owned, tree};
      }
    }
    Sleep(100);
  }
  return {nullptr, nullptr};
}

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

// Presses a button of the browser (IDOK or IDCANCEL) and waits until it is gone.
bool CloseBrowser(HWND dialog, const Browser& browser, int button) {
  PostMessageA(browser.window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(browser.window, button)));
  return WaitForNoOwnedDialog(dialog, kDriverWaitMs) == kDriverOk;
}

std::string LastComponent(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

class ShellBrowser : public SetupScenario {
 protected:
  void TearDown() override {
    if (!saved_directory_.empty()) SetCurrentDirectoryA(saved_directory_.c_str());
    SetupScenario::TearDown();
  }

  // Starts setup with the scenario folder as its current directory, types
  // the text into the target field and opens the browser.
  Browser OpenWith(const std::string& typed) {
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    saved_directory_ = current;
    SetCurrentDirectoryA(Folder().c_str());
    StartAndFindDialog(TestSetup());
    if (HasFatalFailure()) return {nullptr, nullptr};
    EXPECT_EQ(kDriverOk, TypeText(run_.dialog, kTarget, typed));
    EXPECT_EQ(kDriverOk, ClickLater(run_.dialog, kBrowse));
    Browser browser = WaitForBrowser(run_.dialog, kDriverWaitMs);
    EXPECT_NE(nullptr, browser.window) << "no folder browser after \"...\"";
    return browser;
  }

  std::string saved_directory_;
};

// ---- Where the browser opens, and what OK gives ------------------------------

struct BrowseCase {
  const char* name;
  const char* typed;      // relative to the scenario folder unless absolute_text
  bool absolute_text;     // typed as Folder() + "\\" + typed
  const char* make;       // a sub-folder to make first, or null
  const char* opens_at;   // sub-folder expected selected ("" = the scenario folder)
};

const BrowseCase kBrowseCases[] = {
    // The field names an existing directory: it is selected.
    {"ExistingDirectory", "Polaxenor", true, "Polaxenor", "Polaxenor"},
    // Not made yet (a first install's default): its parent is selected.
    {"MissingDirectory", "Polaxenor", true, nullptr, ""},
    // A relative text is taken against setup's current directory.
    {"RelativeText", "Tools", false, "Tools", "Tools"},
    {"RelativeMissingText", "Tools", false, nullptr, ""},
};

class BrowserStart : public ShellBrowser, public ::testing::WithParamInterface<BrowseCase> {};

TEST_P(BrowserStart, SelectsTheFolderAndOkPutsItIntoTheField) {
  const BrowseCase& c = GetParam();
  if (c.make != nullptr) ASSERT_TRUE(MakeFolders(Folder() + "\\" + c.make));
  const std::string typed = c.absolute_text ? Folder() + "\\" + c.typed : std::string(c.typed);
  const std::string expected = std::string(c.opens_at).empty() ? Folder() : Folder() + "\\" + c.opens_at;

  Browser browser = OpenWith(typed);
  ASSERT_NE(nullptr, browser.window);
  EXPECT_EQ(LastComponent(expected), SelectedItemText(run_.process.hProcess, browser.tree));
  ASSERT_TRUE(CloseBrowser(run_.dialog, browser, IDOK));
  EXPECT_EQ(expected, ControlText(run_.dialog, kTarget));
  ExitAndExpectCodeZero(&run_);
}

INSTANTIATE_TEST_SUITE_P(Texts, BrowserStart, ::testing::ValuesIn(kBrowseCases),
                         [](const ::testing::TestParamInfo<BrowseCase>& info) { return info.param.name; });

// ---- The other ways out ------------------------------------------------------------

TEST_F(ShellBrowser, CancelLeavesTheFieldAsTyped) {
  ASSERT_TRUE(MakeFolders(Folder() + "\\Tools"));
  Browser browser = OpenWith("Tools");  // made a full path inside, but only there
  ASSERT_NE(nullptr, browser.window);
  ASSERT_TRUE(CloseBrowser(run_.dialog, browser, IDCANCEL));
  EXPECT_EQ("Tools", ControlText(run_.dialog, kTarget));
  ExitAndExpectCodeZero(&run_);
}

TEST_F(ShellBrowser, NeitherLevelPresentSelectsNothingOfThePath) {
  // C:\...\A\B with neither level there: two parses fail and no third is
  // made, so the scenario folder (the grandparent) is not selected.
  const std::string typed = Folder() + "\\A\\B";
  Browser browser = OpenWith(typed);
  ASSERT_NE(nullptr, browser.window);
  const std::string selected = SelectedItemText(run_.process.hProcess, browser.tree);
  EXPECT_NE(LastComponent(Folder()), selected);
  EXPECT_NE("A", selected);
  ASSERT_TRUE(CloseBrowser(run_.dialog, browser, IDCANCEL));
  EXPECT_EQ(typed, ControlText(run_.dialog, kTarget));
  ExitAndExpectCodeZero(&run_);
}

TEST_F(ShellBrowser, AMissingFolderOnADriveOpensAtTheDriveRoot) {
  // The cut keeps the root's separator: "X:\NewFolder" gives "X:\", which the
  // shell can parse, and OK puts the root into the field.
  Browser browser = OpenWith("C:\\qz-no-such-folder");
  ASSERT_NE(nullptr, browser.window);
  ASSERT_TRUE(CloseBrowser(run_.dialog, browser, IDOK));
  EXPECT_EQ("C:\\", ControlText(run_.dialog, kTarget));
  ExitAndExpectCodeZero(&run_);
}

}  // namespace
