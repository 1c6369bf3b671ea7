// DLL planting: setup.exe started from a folder that also holds DLLs named
// like the system's own (a Downloads folder) loads none of them, through a
// whole install that opens the folder browser and makes both shortcuts.
#include <windows.h>
#include <shlobj.h>

#include <iterator>
#include <map>
#include <string>
#include <vector>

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
//
// Loaded by the shell, COM and the common controls on their own, and no
// KnownDLLs on every supported Windows: the installer maps each from System32
// before anyone asks.
const char* const kLoadedOnTheirOwn[] = {
    "uxtheme.dll", "dwmapi.dll", "version.dll", "cryptbase.dll", "sspicli.dll", "profapi.dll",
    "userenv.dll", "propsys.dll", "windows.storage.dll", "shcore.dll", "wldp.dll", "linkinfo.dll",
    "ntshrui.dll", "srvcli.dll", "cscapi.dll", "apphelp.dll", "oleacc.dll",
};
// The DLLs the installer binds at start, and the common controls; the C
// runtime, which the loader binds before the installer runs.
const char* const kBoundNames[] = {
    "user32.dll", "gdi32.dll", "advapi32.dll", "shell32.dll", "ole32.dll", "comctl32.dll", "msvcrt.dll",
};

std::vector<std::string> PlantedNames() {
  std::vector<std::string> names(std::begin(kLoadedOnTheirOwn), std::end(kLoadedOnTheirOwn));
  names.insert(names.end(), std::begin(kBoundNames), std::end(kBoundNames));
  return names;
}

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
  for (const std::string& name : PlantedNames()) ASSERT_TRUE(WriteWholeFile(downloads + "\\" + name, dll)) << name;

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

  for (const std::string& name : PlantedNames()) {
    EXPECT_FALSE(PathExists(downloads + "\\" + name + ".loaded")) << name << " was loaded from setup's folder";
  }
}

// Every planted name above is also one the installer maps ahead, so a
// restriction that was never made would not show there. The probe restricts
// the search with the installer's own call and then loads a name that nothing
// maps ahead, qzplant.dll, planted beside it and in its current directory:
// refused, though the same start without the restriction loads it. And each
// of the DLLs loaded on their own that System32 holds is mapped by then (ten
// of them in Wine 8's System32): the only defence where the search cannot be
// restricted, Vista and 7 without KB2533623, whose fallback
// (SetDllDirectoryA("")) leaves the program's folder in the search, so that
// there qzplant.dll would load by Microsoft's documentation. Wine has
// SetDefaultDllDirectories and cannot stand for such a system.
std::map<std::string, std::string> RunProbe(const std::string& folder, const char* mode,
                                            const std::vector<std::string>& names) {
  std::map<std::string, std::string> answers;
  const std::string probe = folder + "\\probe.exe";
  const std::string report = folder + "\\report-" + mode + ".txt";
  std::string command = "\"" + probe + "\" " + mode + " \"" + report + "\"";
  for (const std::string& name : names) command += " " + name;
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessA(probe.c_str(), &command[0], nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                      &process)) {
    ADD_FAILURE() << "the probe did not start (error " << GetLastError() << ")";
    return answers;
  }
  DWORD exit_code = 1;
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 60000));
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  EXPECT_EQ(0u, exit_code) << "the probe failed";
  std::string text;
  EXPECT_TRUE(ReadWholeFile(report, &text)) << report;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    const size_t blank = line.find(' ');
    if (blank != std::string::npos) answers[line.substr(0, blank)] = line.substr(blank + 1);
    at = end + 1;
  }
  return answers;
}

TEST_F(DllSearch, ANameNobodyMapsAheadIsNotLoadedFromTheProgramsFolder) {
  std::string dll, probe;
  ASSERT_TRUE(ReadWholeFile(WindowsPathFromEnvironment("QZ_PLANTED_DLL"), &dll)) << "QZ_PLANTED_DLL";
  ASSERT_TRUE(ReadWholeFile(WindowsPathFromEnvironment("QZ_DLL_SEARCH_PROBE"), &probe)) << "QZ_DLL_SEARCH_PROBE";
  const std::string downloads = Folder() + "\\Downloads";
  ASSERT_TRUE(MakeFolders(downloads));
  ASSERT_TRUE(WriteWholeFile(downloads + "\\probe.exe", probe));
  ASSERT_TRUE(WriteWholeFile(downloads + "\\qzplant.dll", dll));
  const std::string marker = downloads + "\\qzplant.dll.loaded";

  std::map<std::string, std::string> unrestricted = RunProbe(downloads, "unrestricted", {"qzplant.dll"});
  ASSERT_EQ("loaded", unrestricted["qzplant.dll"]) << "the planted DLL is not found even without the restriction";
  ASSERT_TRUE(PathExists(marker));
  ASSERT_TRUE(DeleteFileA(marker.c_str()));

  char system[MAX_PATH] = "";
  ASSERT_NE(0u, GetSystemDirectoryA(system, sizeof system));
  std::vector<std::string> names = {"qzplant.dll"};
  std::vector<std::string> held;
  for (const char* name : kLoadedOnTheirOwn) {
    if (PathExists(std::string(system) + "\\" + name)) held.push_back(name);
  }
  names.insert(names.end(), held.begin(), held.end());
  std::map<std::string, std::string> restricted = RunProbe(downloads, "restricted", names);
  EXPECT_EQ("refused", restricted["qzplant.dll"]) << "loaded from the program's folder after the restriction";
  EXPECT_FALSE(PathExists(marker));
  for (const std::string& name : held) EXPECT_EQ("mapped", restricted[name]) << name << ", which System32 holds";
}

}  // namespace
