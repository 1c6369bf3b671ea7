// DLL planting: setup.exe started from a folder that also holds DLLs named
// like the system's own (a Downloads folder) loads none of them, through a
// whole install that opens the folder browser and makes both shortcuts.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "tests/driver/scenario_support.h"

namespace {

// Every name is planted; each DLL that a process loads leaves a marker.
//
// What Wine can show (Wine 8): its DLLs are its own, with other imports than
// Windows' and a load order of their own, so a pass here is no proof for
// Windows. Seen under Wine:
// - The stub that imported USER32, SHELL32 and the rest statically loaded
//   the planted shcore.dll at start (Wine's shell32 imports it and looks
//   beside the program first), and crashed when it made the shortcuts.
// - dwmapi, cryptbase, profapi, userenv, propsys, windows.storage, shcore,
//   wldp, linkinfo, ntshrui, srvcli, cscapi and apphelp Wine takes from the
//   program's folder whenever they are loaded by name without a restricted
//   search order: the installer's own loads of them are checked here.
// - uxtheme, version, sspicli, oleacc, the five bound DLLs, comctl32 (the
//   version 6 of the manifest comes from WinSxS) and msvcrt Wine maps from
//   its own copies whatever lies in the folder; for them this scenario
//   cannot fail under Wine. On Windows the loader looks for a DLL that is
//   no KnownDLL beside setup.exe unless the search order is restricted or
//   the DLL is mapped already; msvcrt and the bound DLLs are KnownDLLs there.
const char* const kPlantedNames[] = {
    // Loaded by the shell, COM and the common controls on their own, and no
    // KnownDLLs on every supported Windows.
    "uxtheme.dll", "dwmapi.dll", "version.dll", "cryptbase.dll", "sspicli.dll", "profapi.dll",
    "userenv.dll", "propsys.dll", "windows.storage.dll", "shcore.dll", "wldp.dll", "linkinfo.dll",
    "ntshrui.dll", "srvcli.dll", "cscapi.dll", "apphelp.dll", "oleacc.dll",
    // The DLLs the installer binds at start, and the common controls.
    "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "comctl32.dll",
    // The C runtime, which the loader binds before the installer runs.
    "msvcrt.dll",
};

std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
  return path;
}

class DllSearch : public SetupScenario {
 protected:
  void SetUp() override {
    SetupScenario::SetUp();
    if (HasFatalFailure()) return;
    char current[MAX_PATH] = "";
    GetCurrentDirectoryA(sizeof current, current);
    saved_directory_ = current;
    group_ = ShellFolder(CSIDL_COMMON_PROGRAMS) + "\\Polaxenor";
    desktop_link_ = ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\QZ Polaxenor.lnk";
    RemoveLinks();
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved_directory_.c_str());
    RemoveLinks();
    SetupScenario::TearDown();
  }
  void RemoveLinks() {
    RemoveTree(group_);
    DeleteFileA(desktop_link_.c_str());
  }
  std::string saved_directory_, group_, desktop_link_;
};

TEST_F(DllSearch, NoDllBesideSetupIsLoadedThroughAWholeInstall) {
  std::string dll;
  ASSERT_TRUE(ReadWholeFile(WindowsPathFromEnvironment("QZ_PLANTED_DLL"), &dll)) << "QZ_PLANTED_DLL";
  // The planted DLL does what the scenario looks for: loaded, it leaves its marker.
  const std::string probe = Folder() + "\\probe.dll";
  ASSERT_TRUE(WriteWholeFile(probe, dll));
  HMODULE probe_module = LoadLibraryA(probe.c_str());
  ASSERT_NE(nullptr, probe_module) << "the planted DLL does not load (error " << GetLastError() << ")";
  FreeLibrary(probe_module);
  ASSERT_TRUE(PathExists(probe + ".loaded")) << "the planted DLL leaves no marker";

  const std::string downloads = Folder() + "\\Downloads";
  ASSERT_TRUE(MakeFolders(downloads));
  const std::string setup = downloads + "\\setup.exe";
  ASSERT_TRUE(CopyFileA(TestSetup().c_str(), setup.c_str(), FALSE)) << setup;
  for (const char* name : kPlantedNames) ASSERT_TRUE(WriteWholeFile(downloads + "\\" + name, dll)) << name;

  // Started from inside the folder, as a double-click does: it is the
  // current directory too.
  ASSERT_TRUE(SetCurrentDirectoryA(downloads.c_str()));
  StartAndFindDialog(setup);
  if (HasFatalFailure()) return;
  const HWND dialog = run_.dialog;
  SetBox(dialog, IDC_START_MENU_BOX, 1);
  SetBox(dialog, IDC_DESKTOP_BOX, 1);
  const std::string target = Folder() + "\\Polaxenor";
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_BROWSE_BUTTON));
  const FolderBrowser browser = WaitForFolderBrowser(dialog, kDriverWaitMs);
  ASSERT_NE(nullptr, browser.window) << "no folder browser after \"...\"";
  ASSERT_TRUE(CloseFolderBrowser(dialog, browser, IDOK));
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));  // whatever the browser chose
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
  ExpectSuccessAndExit(&run_);
  EXPECT_TRUE(PathExists(group_ + "\\QZ Polaxenor.lnk")) << "the Start-menu link was not made";
  EXPECT_TRUE(PathExists(desktop_link_)) << "the desktop link was not made";

  for (const char* name : kPlantedNames) {
    EXPECT_FALSE(PathExists(downloads + "\\" + name + ".loaded")) << name << " was loaded from setup's folder";
  }
}

}  // namespace
