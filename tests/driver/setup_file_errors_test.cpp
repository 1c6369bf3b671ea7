// A file the installer cannot write says why: the message's first line as
// ever, and a second line with the system's reason in the system's words,
// for a file that another program holds open and for a full disk.
//
// Wine's words are its own ("Sharing violation.", where Windows says "The
// process cannot access the file because it is being used by another
// process."); the scenarios take them from FormatMessageA as the installer
// does, so they hold for either.
#include <string>

#include "tests/driver/scenario_support.h"

namespace {

// The old program in the target, held open without sharing by this process
// (another program, for the installer) while OK is pressed.
void ExpectHeldFileNamesItsCause(SetupRun* run, const std::string& target, const std::string& first_line) {
  ASSERT_TRUE(MakeFolders(target));
  const std::string held = target + "\\QZPX.EXE";
  ASSERT_TRUE(WriteWholeFile(held, "old program, still running"));
  HANDLE holder = CreateFileA(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, holder);
  ASSERT_EQ(kDriverOk, TypeText(run->dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(run->dialog, IDC_OK_BUTTON));
  const std::string reason = SystemErrorText(ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(reason.empty());
  ExpectAndConfirmMessage(run->dialog, held, first_line + "\n" + reason, kIconError);
  CloseHandle(holder);
  std::string content;
  EXPECT_TRUE(ReadWholeFile(held, &content));
  EXPECT_EQ("old program, still running", content);
  ExitAndExpectCodeZero(run);
}

using FileErrors = SetupScenario;

TEST_F(FileErrors, AFileHeldOpenByAnotherProgramNamesItsCause) {
  StartAndFindDialog(TestSetup());
  ExpectHeldFileNamesItsCause(&run_, Folder() + "\\target", "Cannot install file.");
}

TEST_F(FileErrors, AFullDiskNamesItsCause) {
  const std::string disk = WindowsPathFromEnvironment("QZ_FULL_DISK");
  if (disk.empty()) GTEST_SKIP() << "QZ_FULL_DISK names no folder";
  ULARGE_INTEGER available, total;
  if (!GetDiskFreeSpaceExA((disk + "\\").c_str(), &available, &total, nullptr) || total.QuadPart > 64 * 1024) {
    GTEST_SKIP() << "no small file system at " << disk
                 << " (tests/driver/full-disk.sh mounts one, which needs root)";
  }
  const std::string target = disk + "\\target";
  RemoveTree(target);
  StartAndFindDialog(TestSetup());
  const HWND dialog = run_.dialog;
  ASSERT_EQ(kDriverOk, TypeText(dialog, IDC_TARGET_EDIT, target));
  ASSERT_EQ(kDriverOk, ClickLater(dialog, IDC_OK_BUTTON));
  MessageBoxSeen seen;
  ASSERT_EQ(kDriverOk, WaitForMessageBox(dialog, kDriverWaitMs, &seen)) << "no message for the full disk";
  // The entry that did not fit, whichever it was, with the disk's reason.
  EXPECT_FALSE(seen.caption.empty());
  const std::string reason = SystemErrorText(ERROR_DISK_FULL);
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ("Cannot install file.\n" + reason, seen.text) << seen.caption;
  EXPECT_EQ(kIconError, seen.icon) << MessageIconName(seen.icon);
  ASSERT_EQ(kDriverOk, ConfirmMessageBox(seen, kDriverWaitMs));
  RemoveTree(target);
  ExitAndExpectCodeZero(&run_);
}

// The first line in the German interface; the reason in the system's
// language, whatever the installer's.
using GermanSystemFileErrors = SetupScenario;

TEST_F(GermanSystemFileErrors, AFileHeldOpenByAnotherProgramNamesItsCause) {
  StartAndFindDialog(TestSetup());
  ExpectHeldFileNamesItsCause(&run_, Folder() + "\\target", "Kann nicht die Datei installieren.");
}

}  // namespace
