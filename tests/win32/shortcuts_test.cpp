// The shortcut steps of the install: which link files they make where, and
// what those links hold, read back twice: through the shell's own link object
// and with lnkinfo (liblnk-utils), an independent reader of the file format.
//
// The special folders are pointed at scratch folders: the fixture maps the
// current user's and the machine's registry roots to keys of its own whose
// "User Shell Folders" name them, so the Wine machine's real Start menu and
// desktop, which the dialog scenarios check, stay untouched. The desktop is
// the exception: the shell keeps the desktop folder's path for the life of
// the process once it has been asked, so all tests share one desktop folder
// (the shell's, whatever an earlier test of the process made it) and each
// removes only the link it made there.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "setup/product.h"
#include "system/shortcuts.h"
#include "tests/win32/shell_link_reader.h"
#include "tests/win32/win32_test_support.h"

namespace {

const char kShellFoldersKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";

// ---- The fixture --------------------------------------------------------------------

class ShortcutsTest : public RegistrySandbox {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(OleInitialize(nullptr)));
    RegistrySandbox::SetUp();
    if (HasFatalFailure()) return;
    root_ = MakeScratchFolder("links");
    ASSERT_TRUE(PathExists(root_)) << root_;
    common_programs_ = root_ + "\\All Users Programs";
    user_programs_ = root_ + "\\User Programs";
    target_ = root_ + "\\Program Files\\Polaxenor\\";
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    char name[MAX_PATH];
    std::snprintf(name, sizeof name, "%sqz-links-desktop-%lu", temp, GetCurrentProcessId());
    const std::string own_desktop = name;
    CreateDirectoryA(own_desktop.c_str(), nullptr);
    for (const std::string* folder : {&common_programs_, &user_programs_}) {
      ASSERT_TRUE(CreateDirectoryA(folder->c_str(), nullptr)) << *folder;
    }
    CreateDirectoryA((root_ + "\\Program Files").c_str(), nullptr);
    ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr)) << target_;

    PointShellFolder(machine_root_, "Common Programs", common_programs_);
    PointShellFolder(user_root_, "Programs", user_programs_);
    PointShellFolder(user_root_, "Desktop", own_desktop);
    PathBuffer desktop;
    SpecialFolderPath(CSIDL_DESKTOP, desktop);
    desktop_ = desktop;
    ASSERT_FALSE(desktop_.empty()) << "the shell finds no desktop folder";
    desktop_link_ = desktop_ + "\\QZ Polaxenor.lnk";
    DeleteFileA(desktop_link_.c_str());
  }

  void TearDown() override {
    RegistrySandbox::TearDown();
    DeleteFileA(desktop_link_.c_str());
    UnmapDrive(drive_);
    RemoveTree(root_);
    OleUninitialize();
  }

  // Names a special folder in a registry root of the sandbox; an empty path
  // removes the name, so that the shell falls back to its own default.
  static void PointShellFolder(HKEY root, const char* name, const std::string& path) {
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(root, kShellFoldersKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (path.empty()) {
      RegDeleteValueA(key, name);
    } else {
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<DWORD>(path.size() + 1));
    }
    RegCloseKey(key);
  }

  std::string GroupLink(const std::string& programs) const {
    return programs + "\\Polaxenor\\QZ Polaxenor.lnk";
  }

  std::string root_, common_programs_, user_programs_, desktop_, desktop_link_, target_;
  MappedDrive drive_ = {"", 0};
};

// ---- Special folders ----------------------------------------------------------------

TEST_F(ShortcutsTest, SpecialFolderPathGivesTheFolderOrTheEmptyText) {
  PathBuffer path;
  SpecialFolderPath(CSIDL_COMMON_PROGRAMS, path);
  EXPECT_EQ(common_programs_, path);
  SpecialFolderPath(CSIDL_PROGRAMS, path);
  EXPECT_EQ(user_programs_, path);
  // Not a folder the shell knows at all.
  std::strcpy(path, "left over");
  SpecialFolderPath(0x7F, path);
  EXPECT_STREQ("", path);
}

// ---- Both steps ----------------------------------------------------------------------

TEST_F(ShortcutsTest, BothStepsMakeLinksWithTheThreeProperties) {
  ASSERT_TRUE(WriteWholeFile(target_ + "QZPX.EXE", "program"));
  CreateStartMenuEntry(target_.c_str());
  CreateDesktopIcon((target_ + "QZPX.EXE").c_str());

  const std::string working_dir = target_.substr(0, target_.size() - 1);
  const LinkProperties expected = {target_ + "QZPX.EXE", working_dir, "QZ Polaxenor"};
  ExpectLink(GroupLink(common_programs_), expected, root_);
  ExpectLink(desktop_link_, expected, root_);
  EXPECT_EQ(std::vector<std::string>{"Polaxenor"}, FolderNames(common_programs_));
  EXPECT_EQ(std::vector<std::string>{"QZ Polaxenor.lnk"}, FolderNames(common_programs_ + "\\Polaxenor"));
  EXPECT_TRUE(FolderNames(user_programs_).empty()) << "the per-user folder is only a fallback";
}

TEST_F(ShortcutsTest, AnExistingGroupFolderIsUsed) {
  ASSERT_TRUE(WriteWholeFile(target_ + "QZPX.EXE", "program"));
  const std::string group = common_programs_ + "\\Polaxenor";
  ASSERT_TRUE(CreateDirectoryA(group.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(group + "\\Readme.lnk", "program"));
  CreateStartMenuEntry(target_.c_str());

  EXPECT_EQ(std::vector<std::string>{"Polaxenor"}, FolderNames(common_programs_)) << "no second group";
  EXPECT_EQ((std::vector<std::string>{"QZ Polaxenor.lnk", "Readme.lnk"}), FolderNames(group));
  ExpectLink(GroupLink(common_programs_),
             {target_ + "QZPX.EXE", target_.substr(0, target_.size() - 1), "QZ Polaxenor"}, root_);
}

TEST_F(ShortcutsTest, AMissingProgramGetsADesktopLinkOnly) {
  CreateStartMenuEntry(target_.c_str());
  CreateDesktopIcon((target_ + "QZPX.EXE").c_str());

  EXPECT_FALSE(PathExists(GroupLink(common_programs_)));
  EXPECT_TRUE(FolderNames(user_programs_).empty());
  LinkProperties read;
  ASSERT_TRUE(ReadThroughShell(desktop_link_, &read));
  EXPECT_EQ(target_ + "QZPX.EXE", read.target) << "the desktop link points to the missing file";
}

TEST_F(ShortcutsTest, WithoutAnAllUsersFolderTheUsersProgramsHoldTheGroup) {
  // An all-users programs folder that is named but not there: the shell
  // gives no path for it, and the per-user folder takes the group.
  PointShellFolder(machine_root_, "Common Programs", root_ + "\\gone\\Programs");
  PathBuffer common;
  SpecialFolderPath(CSIDL_COMMON_PROGRAMS, common);
  if (common[0] != '\0') GTEST_SKIP() << "this shell gives a path for a missing folder: " << common;
  ASSERT_TRUE(WriteWholeFile(target_ + "QZPX.EXE", "program"));
  CreateStartMenuEntry(target_.c_str());
  ExpectLink(GroupLink(user_programs_),
             {target_ + "QZPX.EXE", target_.substr(0, target_.size() - 1), "QZ Polaxenor"}, root_);
  EXPECT_FALSE(PathExists(root_ + "\\gone")) << "nothing is made where the all-users folder should be";
}

// ---- Drive root -------------------------------------------------------------------------

TEST_F(ShortcutsTest, ATargetInADriveRootKeepsTheRootAsWorkingDirectory) {
  const std::string drive_folder = root_ + "\\drive";
  ASSERT_TRUE(CreateDirectoryA(drive_folder.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(drive_folder + "\\QZPX.EXE", "program"));
  drive_ = MapDrive(drive_folder);
  ASSERT_NE(0, drive_.letter) << "could not map a drive letter to " << drive_folder;
  const std::string drive_root = std::string(1, drive_.letter) + ":\\";

  CreateStartMenuEntry(drive_root.c_str());
  CreateDesktopIcon((drive_root + "QZPX.EXE").c_str());
  const LinkProperties expected = {drive_root + "QZPX.EXE", drive_root, "QZ Polaxenor"};
  ExpectLink(GroupLink(common_programs_), expected, root_);
  ExpectLink(desktop_link_, expected, root_);
}

// ---- Paths that do not fit --------------------------------------------------------------

TEST_F(ShortcutsTest, ALinkNameThatDoesNotFitMakesNoFile) {
  // A programs folder so deep that the group fits but "\\QZ Polaxenor.lnk"
  // behind it passes 259 characters: no link at all, rather than one at a
  // cut-off name.
  std::string deep = common_programs_;
  const size_t wanted = kPathMaxLength - std::strlen("\\Polaxenor\\QZ Polaxenor.lnk") + 4;
  while (deep.size() < wanted) {
    size_t part = std::min<size_t>(60, std::max<size_t>(1, wanted - deep.size()));
    deep += "\\" + std::string(part, 'd');
    ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr)) << deep;
  }
  ASSERT_LE(deep.size() + std::strlen("\\Polaxenor\\"), static_cast<size_t>(kPathMaxLength));
  ASSERT_GT(GroupLink(deep).size(), static_cast<size_t>(kPathMaxLength));
  PointShellFolder(machine_root_, "Common Programs", deep);
  ASSERT_TRUE(WriteWholeFile(target_ + "QZPX.EXE", "program"));
  CreateStartMenuEntry(target_.c_str());
  EXPECT_TRUE(FolderNames(deep + "\\Polaxenor").empty()) << "the group folder stays empty";
  EXPECT_TRUE(FolderNames(user_programs_).empty()) << "a path that does not fit is no reason to fall back";
}

TEST_F(ShortcutsTest, ATargetThatDoesNotFitMakesNoStartMenuLink) {
  ASSERT_TRUE(WriteWholeFile(target_ + "QZPX.EXE", "program"));
  // A directory text of 255 characters: with "QZPX.EXE" behind it the
  // link target would need 263.
  std::string long_target = target_ + std::string(255 - target_.size() - 1, 'x') + "\\";
  ASSERT_EQ(255u, long_target.size());
  CreateStartMenuEntry(long_target.c_str());
  EXPECT_FALSE(PathExists(GroupLink(common_programs_)));
}

// ---- One link file ------------------------------------------------------------------------

TEST_F(ShortcutsTest, CreateShellLinkReportsTheSave) {
  const std::string made = root_ + "\\made.lnk";
  EXPECT_EQ(S_OK, CreateShellLink("C:\\A\\B.EXE", "C:\\A", made.c_str(), "A link"));
  LinkProperties read;
  ASSERT_TRUE(ReadThroughShell(made, &read));
  EXPECT_EQ("C:\\A\\B.EXE", read.target);
  EXPECT_EQ("C:\\A", read.working_dir);
  EXPECT_EQ("A link", read.description);

  const std::string nowhere = root_ + "\\no such folder\\made.lnk";
  EXPECT_TRUE(FAILED(CreateShellLink("C:\\A\\B.EXE", "C:\\A", nowhere.c_str(), "A link")));
  EXPECT_FALSE(PathExists(nowhere));
}

TEST_F(ShortcutsTest, AddProgramShortcutNeedsANameAndAFileName) {
  ASSERT_TRUE(WriteWholeFile(target_ + "QZPX.EXE", "program"));
  const std::string folder = root_ + "\\";
  AddProgramShortcut("", "QZPX.EXE", folder.c_str(), target_.c_str());
  AddProgramShortcut("Name", "", folder.c_str(), target_.c_str());
  AddProgramShortcut(nullptr, "QZPX.EXE", folder.c_str(), target_.c_str());
  EXPECT_FALSE(PathExists(root_ + "\\.lnk"));
  EXPECT_FALSE(PathExists(root_ + "\\Name.lnk"));
  AddProgramShortcut("Name", "QZPX.EXE", folder.c_str(), target_.c_str());
  LinkProperties read;
  ASSERT_TRUE(ReadThroughShell(root_ + "\\Name.lnk", &read));
  EXPECT_EQ("Name", read.description) << "the shortcut name is its description";
  EXPECT_EQ(target_ + "QZPX.EXE", read.target);
}

}  // namespace
