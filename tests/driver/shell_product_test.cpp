// The sample product's life on a machine, through its own programs: installed
// with the build's setup.exe, QZPX.EXE started and showing its profile
// language; a second setup closes it, keeps the user's changed POLAPAK.SET
// and offers the installed languages; UnInst.exe /S then removes what the
// install made and leaves the settings.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"

namespace {

// Child control ids of the product window (examples/product/program/qzpx.cpp).
enum { kLanguageLine = 100, kFolderLine = 101, kGreetingLine = 102 };

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
  return path;
}

// Starts a program of the installed product; false when it cannot.
bool StartProgram(const std::string& path, const std::string& arguments, PROCESS_INFORMATION* process) {
  std::string command = "\"" + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  std::string folder = path.substr(0, path.rfind('\\'));
  return CreateProcessA(path.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        process) != 0;
}

// The product's top-level window of the given process, waited for.
HWND WaitForProductWindow(DWORD process_id, DWORD timeout_ms) {
  for (DWORD waited = 0; waited <= timeout_ms; waited += 100) {
    HWND window = nullptr;
    while ((window = FindWindowExA(nullptr, window, "QZ Polaxenor", nullptr)) != nullptr) {
      DWORD owner = 0;
      GetWindowThreadProcessId(window, &owner);
      if (owner == process_id && IsWindowVisible(window)) return window;
    }
    Sleep(100);
  }
  return nullptr;
}

std::string ChildText(HWND window, int id) {
  char text[512] = "";
  GetDlgItemTextA(window, id, text, sizeof text);
  return text;
}

// The lines of the uninstaller's list: the files it is to remove.
std::vector<std::string> ListedFiles(const std::string& list_path) {
  std::vector<std::string> names;
  std::string bytes;
  if (!ReadWholeFile(list_path, &bytes)) return names;
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty() && line[0] != ';') names.push_back(line);
    start = end + 1;
  }
  return names;
}

class SampleProduct : public SetupScenario {
 protected:
  void SetUp() override {
    SetupScenario::SetUp();
    if (HasFatalFailure()) return;
    group_ = ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Polaxenor";
    desktop_link_ = ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\QZ Polaxenor.lnk";
    RemoveTree(group_);
    DeleteFileA(desktop_link_.c_str());
  }

  void TearDown() override {
    for (PROCESS_INFORMATION* process : {&product_, &uninstaller_}) {
      if (process->hProcess == nullptr) continue;
      if (WaitForSingleObject(process->hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process->hProcess, 1);
      CloseHandle(process->hProcess);
      CloseHandle(process->hThread);
    }
    RemoveTree(group_);
    DeleteFileA(desktop_link_.c_str());
    SetupScenario::TearDown();
  }

  std::string group_, desktop_link_;
  PROCESS_INFORMATION product_ = {};
  PROCESS_INFORMATION uninstaller_ = {};
};

TEST_F(SampleProduct, InstallRunUpdateAndUninstall) {
  const std::string product = ProductFolder();
  if (product.empty()) GTEST_SKIP() << "no sample product staged (QZ_PRODUCT_DIR is empty)";
  const std::string target = Folder() + "\\Polaxenor";

  // First install: English only, both shortcuts.
  StartAndFindDialog(ProductSetup());
  ASSERT_FALSE(HasFatalFailure());
  SetBox(run_.dialog, IDC_GERMAN_BOX, 0);
  SetBox(run_.dialog, IDC_ENGLISH_BOX, 1);
  SetBox(run_.dialog, IDC_ADDITIONAL_BOX, 0);
  SetBox(run_.dialog, IDC_START_MENU_BOX, 1);
  SetBox(run_.dialog, IDC_DESKTOP_BOX, 1);
  ASSERT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);
  ASSERT_FALSE(HasFatalFailure());
  EndSetup(&run_);
  ASSERT_TRUE(PathExists(group_ + "\\QZ Polaxenor.lnk"));
  ASSERT_TRUE(PathExists(desktop_link_));
  EXPECT_FALSE(PathExists(target + "\\QZPX_DE.HLP")) << "German was not chosen";

  // The program shows the profile's language, its greeting and its folder.
  ASSERT_TRUE(StartProgram(target + "\\QZPX.EXE", "", &product_)) << "error " << GetLastError();
  HWND window = WaitForProductWindow(product_.dwProcessId, kDriverWaitMs);
  ASSERT_NE(nullptr, window) << "QZPX.EXE shows no window of class \"QZ Polaxenor\"";
  EXPECT_EQ("Language: US", ChildText(window, kLanguageLine));
  EXPECT_EQ("Folder: " + target, ChildText(window, kFolderLine));
  HMODULE strings = LoadLibraryExA((target + "\\QZPX_US.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(nullptr, strings) << "QZPX_US.DLL not installed or not a DLL";
  char greeting[256] = "";
  LoadStringA(strings, 1, greeting, sizeof greeting);
  FreeLibrary(strings);
  EXPECT_NE("", std::string(greeting));
  EXPECT_EQ(greeting, ChildText(window, kGreetingLine)) << "the greeting of the profile's language DLL";

  // The user changes the settings; a second setup closes the running program
  // and offers the languages it finds installed: English, and the additional
  // row, whose QZPX_??.HLP pattern the English help file matches as well.
  const std::string settings = target + "\\POLAPAK.SET";
  const std::string changed = "[Messkopf]\r\nPort=COM7\r\n";
  ASSERT_TRUE(WriteWholeFile(settings, changed));
  StartAndFindDialog(ProductSetup());
  ASSERT_FALSE(HasFatalFailure());
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(product_.hProcess, kDriverWaitMs))
      << "QZPX.EXE still runs after the second setup started";
  DWORD product_exit = 1;
  GetExitCodeProcess(product_.hProcess, &product_exit);
  EXPECT_EQ(0u, product_exit) << "ended by WM_DESTROY, not killed";
  EXPECT_EQ(target, ControlText(run_.dialog, IDC_TARGET_EDIT)) << "the recorded install directory";
  ExpectLanguageBoxes(run_.dialog, {0, 1, 1});
  ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);
  ASSERT_FALSE(HasFatalFailure());
  EndSetup(&run_);
  std::string kept;
  ASSERT_TRUE(ReadWholeFile(settings, &kept));
  EXPECT_EQ(changed, kept) << "the update replaced the user's POLAPAK.SET";
  EXPECT_TRUE(PathExists(target + "\\QZPX_FR.HLP")) << "additional languages were offered and installed";

  // The uninstaller removes every listed file, the links, the group and the
  // records, and leaves the settings with the folder around them.
  const std::vector<std::string> listed = ListedFiles(target + "\\UnInst.lst");
  ASSERT_FALSE(listed.empty()) << "no list beside UnInst.exe";
  ASSERT_TRUE(StartProgram(target + "\\UnInst.exe", "/S", &uninstaller_)) << "error " << GetLastError();
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(uninstaller_.hProcess, kDriverWaitMs));
  DWORD uninstall_exit = 1;
  GetExitCodeProcess(uninstaller_.hProcess, &uninstall_exit);
  EXPECT_EQ(0u, uninstall_exit);
  for (const std::string& name : listed) {
    EXPECT_FALSE(PathExists(target + "\\" + name)) << name << " is still there";
  }
  EXPECT_FALSE(PathExists(target + "\\UnInst.lst"));
  EXPECT_FALSE(PathExists(target + "\\QZPX.INI")) << "the profile the setup wrote";
  EXPECT_FALSE(PathExists(target + "\\HELP")) << "emptied folders go";
  EXPECT_FALSE(PathExists(target + "\\samples"));
  ASSERT_TRUE(ReadWholeFile(settings, &kept)) << "POLAPAK.SET must stay";
  EXPECT_EQ(changed, kept);
  EXPECT_FALSE(PathExists(group_ + "\\QZ Polaxenor.lnk"));
  EXPECT_FALSE(PathExists(group_)) << "the emptied group folder goes";
  EXPECT_FALSE(PathExists(desktop_link_));
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, kInstallDirKey, "Dir").present);
  EXPECT_FALSE(ReadRegistryValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString").present);
  EXPECT_EQ("", RegistryKeyClass(HKEY_LOCAL_MACHINE, kUninstallKey)) << "the uninstall key itself goes";
}

}  // namespace
