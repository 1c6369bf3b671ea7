// The default target: the recorded directory, the program-files directory,
// the Windows-drive fallback, and texts that do not fit a PathBuffer.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "setup/paths.h"
#include "setup/product.h"
#include "setup/win32/install_location.h"
#include "tests/win32/win32_test_support.h"

namespace {

// Checks which install directory is proposed by writing registry values, calling DefaultTarget
// through Target() and comparing the text it leaves. A non-empty "Dir" under the user key wins,
// then "ProgramFilesDir" with the product folder added, then a folder at the root of the Windows
// drive. The same call can change the language selection, so the fixture sets all three flags
// first and puts the table back afterwards. The last three tests call WindowsDriveFolder and
// AppendProductFolder directly, without the registry.
const char kVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
const char kInstallKey[] = "Software\\QZPolaxenor";

class DefaultTargetTest : public RegistrySandbox {
 protected:
  void SetUp() override {
    RegistrySandbox::SetUp();
    CutFilePrefix();
    // Saved before SetSelection overwrites it, so that TearDown restores the state from before the
    // test.
    saved_ = SaveLanguageTable();
    SetSelection(1, 1, 1);
  }
  void TearDown() override {
    RestoreLanguageTable(saved_);
    RegistrySandbox::TearDown();
  }
  static std::string Target() {
    char out[kPathBufferSize];
    // Filled with non-zero bytes so that a missing terminator shows up as trailing Z's in the
    // returned string instead of being hidden by a chance zero.
    std::memset(out, 'Z', sizeof out);
    DefaultTarget(out);
    return out;
  }
  SavedLanguageTable saved_;
};

// The drive root of the Windows directory, as the fallback begins.
std::string WindowsRoot() {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  // Three characters are the drive letter, the colon and the backslash, as in "C:\".
  return std::string(windows, 3);
}

TEST_F(DefaultTargetTest, ARecordedDirectoryIsOfferedExactlyAsRecorded) {
  const char* recorded[] = {"D:\\Tools\\Polaxenor", "D:\\Tools\\Polaxenor\\", "relative", "C:/x"};
  // Stays set for the whole loop, so each pass also shows that "Dir" takes precedence over it.
  SetText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", "C:\\Program Files");
  for (const char* dir : recorded) {
    SCOPED_TRACE(dir);
    SetText(HKEY_CURRENT_USER, kInstallKey, "Dir", dir);
    EXPECT_EQ(Target(), dir);
  }
}

TEST_F(DefaultTargetTest, ARecordedDirectoryThatIsMissingKeepsAllLanguages) {
  SetText(HKEY_CURRENT_USER, kInstallKey, "Dir", "Q:\\no\\such\\place");
  EXPECT_EQ(Target(), "Q:\\no\\such\\place");
  EXPECT_EQ(Selection(), (std::vector<int>{1, 1, 1}));
}

TEST_F(DefaultTargetTest, ARecordedDirectoryThatExistsHasItsLanguagesDetected) {
  std::string folder = MakeScratchFolder("recorded");
  ASSERT_TRUE(WriteWholeFile(folder + "\\QZPX_DE.HLP", "help"));
  SetText(HKEY_CURRENT_USER, kInstallKey, "Dir", folder);
  EXPECT_EQ(Target(), folder);
  // The folder holds only QZPX_DE.HLP, and the second flag drops from 1 to 0. Target() must run
  // before this check, because the detection happens inside DefaultTarget.
  EXPECT_EQ(Selection(), (std::vector<int>{1, 0, 1}));
  RemoveTree(folder);
}

TEST_F(DefaultTargetTest, ARecordedValueWithoutNulIsTerminated) {
  const char text[] = {'E', ':', '\\', 'P'};
  // The size is 4, the bytes of "E:\P" alone, so the stored value ends without a NUL.
  SetValue(HKEY_CURRENT_USER, kInstallKey, "Dir", text, sizeof text);
  EXPECT_EQ(Target(), "E:\\P");
}

TEST_F(DefaultTargetTest, WithoutARecordTheProgramFilesDirectoryGainsTheFolderWord) {
  struct Case {
    const char* what;
    bool record_empty_dir;
    const char* program_files;
    std::string expected;
  };
  const Case cases[] = {
      {"no record", false, "C:\\Program Files", "C:\\Program Files\\Polaxenor"},
      {"an empty Dir counts as absent", true, "C:\\Program Files", "C:\\Program Files\\Polaxenor"},
      {"trailing separator", false, "D:\\Programs\\", "D:\\Programs\\Polaxenor"},
      {"249 characters just fit", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes what the previous case left, such as the empty "Dir" of the second one, so that each
    // case starts without a record.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software");
    if (c.record_empty_dir) SetText(HKEY_CURRENT_USER, kInstallKey, "Dir", "");
    // A null program_files marks the length case: 3 + 246 = 249 characters, and the 10 of
    // "\Polaxenor" bring it to 259, which leaves one byte for the NUL in a buffer of 260.
    std::string program_files = c.program_files != nullptr ? c.program_files : "C:\\" + std::string(246, 'p');
    std::string expected = c.program_files != nullptr ? c.expected : program_files + "\\Polaxenor";
    SetText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", program_files);
    EXPECT_EQ(Target(), expected);
  }
}

TEST_F(DefaultTargetTest, WithNeitherSourceTheWindowsDriveGetsAProgramFolder) {
  std::string programme = WindowsRoot() + "Programme";
  // The fallback prefers an existing "Programme", so the "Program Files" expected below holds only
  // where that name is absent.
  if (PathExists(programme)) GTEST_SKIP() << programme << " exists on this machine";
  // Neither "Dir" nor "ProgramFilesDir"; then a program-files text too long
  // for "\Polaxenor" (250 characters), which counts as absent.
  EXPECT_EQ(Target(), WindowsRoot() + "Program Files\\Polaxenor");
  SetText(HKEY_LOCAL_MACHINE, kVersionKey, "ProgramFilesDir", "C:\\" + std::string(247, 'p'));
  EXPECT_EQ(Target(), WindowsRoot() + "Program Files\\Polaxenor");
}

TEST(WindowsDriveFolderTest, TakesProgrammeOnlyWhereItExists) {
  std::string root = MakeScratchFolder("drive");
  // WINDOWS itself is never created: only the text before the last backslash matters, and the
  // scratch folder plays the drive root.
  std::string windows = root + "\\WINDOWS";
  char out[kPathBufferSize];
  ASSERT_EQ(WindowsDriveFolder(windows.c_str(), out), 0);
  EXPECT_EQ(std::string(out), root + "\\Program Files");
  CreateDirectoryA((root + "\\Programme").c_str(), nullptr);
  ASSERT_EQ(WindowsDriveFolder(windows.c_str(), out), 0);
  EXPECT_EQ(std::string(out), root + "\\Programme");
  // A plain file of that name counts as well: any object is present.
  RemoveDirectoryA((root + "\\Programme").c_str());
  ASSERT_TRUE(WriteWholeFile(root + "\\Programme", ""));
  ASSERT_EQ(WindowsDriveFolder(windows.c_str(), out), 0);
  EXPECT_EQ(std::string(out), root + "\\Programme");
  RemoveTree(root);
}

TEST(WindowsDriveFolderTest, CutsTheWindowsDirectoryToItsDriveRoot) {
  char out[kPathBufferSize];
  ASSERT_EQ(WindowsDriveFolder("Q:\\WINDOWS", out), 0);
  EXPECT_EQ(std::string(out), "Q:\\Program Files");
  ASSERT_EQ(WindowsDriveFolder("Q:\\", out), 0);
  EXPECT_EQ(std::string(out), "Q:\\Program Files");
}

// Only a backslash counts as a separator, so "C:/Programs/" still gets one added. A path that
// would pass 259 characters returns 1 and stays as it was: 250 + 10 and, with its own separator,
// 251 + 9 both make 260.
TEST(AppendProductFolderTest, AddsOneSeparatorAndRefusesWhatDoesNotFit) {
  struct Case {
    std::string path;
    int result;
    std::string expected;
  };
  const std::string fits(249, 'a');           // + "\Polaxenor" = 259
  const std::string fits_with_separator(249, 'b');
  const Case cases[] = {
      {"C:\\Programs", 0, "C:\\Programs\\Polaxenor"},
      {"C:\\Programs\\", 0, "C:\\Programs\\Polaxenor"},
      {"C:/Programs/", 0, "C:/Programs/\\Polaxenor"},
      {fits, 0, fits + "\\Polaxenor"},
      {fits_with_separator + "\\", 0, fits_with_separator + "\\Polaxenor"},
      {fits + "a", 1, fits + "a"},
      {fits + "a\\", 1, fits + "a\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The 8 extra bytes stand guard behind the PathBuffer; the first must still be 'Z' after the
    // call.
    char buffer[kPathBufferSize + 8];
    std::memset(buffer, 'Z', sizeof buffer);
    std::memcpy(buffer, c.path.c_str(), c.path.size() + 1);
    EXPECT_EQ(AppendProductFolder(buffer), c.result);
    EXPECT_EQ(std::string(buffer), c.expected);
    EXPECT_EQ(buffer[kPathBufferSize], 'Z') << "wrote past the PathBuffer";
  }
}

}  // namespace
