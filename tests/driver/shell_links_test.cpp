// The shortcuts a person finds after installing through the dialog: the
// Start-menu group "Polaxenor" of all users and the desktop icon, each read
// back through the shell's link object and with lnkinfo, for the target
// folders and payloads that change what the install sequence links.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "tests/driver/scenario_support.h"
#include "tests/win32/shell_link_reader.h"

namespace {

// A special folder of the Wine machine, asked for here through another route
// than the installer's (SHGetFolderPathA instead of an item list).
std::string ShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  if (FAILED(SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path))) return "";
  return path;
}

// Installs with the dialog and starts and ends without any shortcut of the
// product on the machine, so that each scenario sees only its own.
class ShellLinks : public SetupScenario {
 protected:
  void SetUp() override {
    SetupScenario::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    programs_ = ShellFolder(CSIDL_COMMON_PROGRAMS);
    desktop_ = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    ASSERT_FALSE(programs_.empty());
    ASSERT_FALSE(desktop_.empty());
    group_ = programs_ + "\\Polaxenor";
    group_link_ = group_ + "\\QZ Polaxenor.lnk";
    desktop_link_ = desktop_ + "\\QZ Polaxenor.lnk";
    RemoveLinks();
  }

  void TearDown() override {
    RemoveLinks();
    UnmapDrive(drive_);
    CoUninitialize();
    SetupScenario::TearDown();
  }

  void RemoveLinks() {
    RemoveTree(group_);
    DeleteFileA(desktop_link_.c_str());
  }

  // Runs a setup file with the given target and shortcut boxes to its
  // success message and end.
  void Install(const std::string& setup_path, const std::string& target, int start_menu, int desktop) {
    StartAndFindDialog(setup_path);
    if (HasFatalFailure()) return;
    SetBox(run_.dialog, IDC_START_MENU_BOX, start_menu);
    SetBox(run_.dialog, IDC_DESKTOP_BOX, desktop);
    ASSERT_EQ(kDriverOk, TypeText(run_.dialog, IDC_TARGET_EDIT, target));
    ASSERT_EQ(kDriverOk, ClickLater(run_.dialog, IDC_OK_BUTTON));
    ExpectSuccessAndExit(&run_);
  }

  std::string programs_, desktop_, group_, group_link_, desktop_link_;
  MappedDrive drive_ = {"", 0};
};

TEST_F(ShellLinks, BothBoxesGiveAGroupLinkAndADesktopLink) {
  const std::string target = Folder() + "\\Polaxenor";
  Install(TestSetup(), target, 1, 1);
  if (HasFatalFailure()) return;

  const LinkProperties expected = {target + "\\QZPX.EXE", target, "QZ Polaxenor"};
  ExpectLink(group_link_, expected, Folder());
  ExpectLink(desktop_link_, expected, Folder());
  EXPECT_EQ(std::vector<std::string>{"QZ Polaxenor.lnk"}, FolderNames(group_));
}

TEST_F(ShellLinks, AnExistingGroupFolderIsUsedAsItIs) {
  ASSERT_TRUE(MakeFolders(group_));
  ASSERT_TRUE(WriteWholeFile(group_ + "\\Handbook.txt", "kept"));
  const std::string target = Folder() + "\\Polaxenor";
  Install(TestSetup(), target, 1, 0);
  if (HasFatalFailure()) return;

  EXPECT_EQ((std::vector<std::string>{"Handbook.txt", "QZ Polaxenor.lnk"}), FolderNames(group_));
  std::vector<std::string> groups;
  for (const std::string& name : FolderNames(programs_)) {
    if (name.find("Polaxenor") != std::string::npos) groups.push_back(name);
  }
  EXPECT_EQ(std::vector<std::string>{"Polaxenor"}, groups) << "no second group folder";
  ExpectLink(group_link_, {target + "\\QZPX.EXE", target, "QZ Polaxenor"}, Folder());
  EXPECT_FALSE(PathExists(desktop_link_)) << "the desktop box was unchecked";
}

TEST_F(ShellLinks, WithoutTheProgramOnlyTheDesktopLinkIsMade) {
  const std::string setup = WindowsPathFromEnvironment("QZ_SHELL_NO_PROGRAM_SETUP");
  ASSERT_FALSE(setup.empty()) << "QZ_SHELL_NO_PROGRAM_SETUP is not set";
  const std::string target = Folder() + "\\Polaxenor";
  Install(setup, target, 1, 1);
  if (HasFatalFailure()) return;

  ASSERT_FALSE(PathExists(target + "\\QZPX.EXE")) << "the payload was meant to lack the program";
  EXPECT_FALSE(PathExists(group_link_));
  LinkProperties read;
  ASSERT_TRUE(ReadThroughShell(desktop_link_, &read));
  EXPECT_EQ(target + "\\QZPX.EXE", read.target) << "the desktop link points to the missing program";
  EXPECT_EQ(target, read.working_dir);
}

TEST_F(ShellLinks, ADriveRootKeepsItsSeparatorAsWorkingDirectory) {
  const std::string drive_folder = Folder() + "\\drive";
  ASSERT_TRUE(MakeFolders(drive_folder));
  drive_ = MapDrive(drive_folder);
  ASSERT_NE(0, drive_.letter) << "could not map a drive letter to " << drive_folder;
  const std::string root = std::string(1, drive_.letter) + ":\\";
  Install(TestSetup(), root, 1, 1);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(PathExists(drive_folder + "\\QZPX.EXE")) << "installed somewhere else than the mapped drive";
  const LinkProperties expected = {root + "QZPX.EXE", root, "QZ Polaxenor"};
  ExpectLink(group_link_, expected, Folder());
  ExpectLink(desktop_link_, expected, Folder());
}

TEST_F(ShellLinks, BothBoxesUncheckedMakeNothing) {
  const std::string target = Folder() + "\\Polaxenor";
  Install(TestSetup(), target, 0, 0);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(PathExists(target + "\\QZPX.EXE")) << "the install itself must have run";
  EXPECT_FALSE(PathExists(group_)) << "not even the group folder";
  EXPECT_FALSE(PathExists(desktop_link_));
}

}  // namespace
