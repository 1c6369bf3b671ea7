// The path rules: separators, the last component, the two cut rules, probing
// and the creation of directory paths.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "setup/paths.h"
#include "setup/product.h"
#include "tests/support/test_files.h"

namespace {

// Checks the path helpers in two groups. The text rules run from tables and mostly edit a buffer
// in place, so each row starts from a new copy of its input. The directory rules work on a real
// scratch directory, whose POSIX name is first turned into the backslash form the helpers take.
// Their result codes matter as much as their effects: 0 for success, 2 and 3 for different
// failures. Tests that depend on the current directory change it for the whole process and must
// put it back.
struct TextCase {
  const char* input;
  const char* expected;
};

// A closing '/' does not stop the append, so "C:/x/" ends in both separators, while an empty path
// stays empty instead of becoming the root.
TEST(AppendSeparator, OnlyABackslashCounts) {
  const TextCase cases[] = {
      {"", ""},
      {"C:", "C:\\"},
      {"C:/x/", "C:/x/\\"},
      {"C:\\x\\", "C:\\x\\"},
      {"D:\\Tools", "D:\\Tools\\"},
  };
  for (const TextCase& c : cases) {
    PathBuffer path;
    std::strcpy(path, c.input);
    AppendSeparator(path);
    EXPECT_STREQ(c.expected, path) << "input " << c.input;
  }
}

TEST(AppendSeparatorChecked, RefusesWhenTheBufferIsFull) {
  PathBuffer path;
  // kPathMaxLength characters and the NUL leave no room for one more character.
  std::memset(path, 'a', kPathMaxLength);
  path[kPathMaxLength] = '\0';
  EXPECT_NE(0, AppendSeparatorChecked(path, sizeof path));
  // A refusal leaves the text at its old length.
  EXPECT_EQ(static_cast<size_t>(kPathMaxLength), std::strlen(path));
  // One character shorter, the separator takes the last free place and the NUL moves to index
  // kPathMaxLength.
  path[kPathMaxLength - 1] = '\0';
  EXPECT_EQ(0, AppendSeparatorChecked(path, sizeof path));
  EXPECT_EQ('\\', path[kPathMaxLength - 1]);
  EXPECT_EQ('\0', path[kPathMaxLength]);
}

// Either kind of separator will do, but the drive must be a letter, and "C:" without a separator
// is still relative.
TEST(IsFullPath, DriveAndSeparatorOrTwoSeparators) {
  const struct {
    const char* path;
    int full;
  } cases[] = {
      {"C:\\Program Files\\Polaxenor", 1},
      {"d:\\", 1},
      {"C:/Tools/Polaxenor", 1},
      {"\\\\server\\share\\Polaxenor", 1},
      {"//server/share", 1},
      {"\\\\?\\C:\\Polaxenor", 1},
      {"Polaxenor", 0},
      {".\\Polaxenor", 0},
      {"..\\Polaxenor", 0},
      {"C:Polaxenor", 0},  // relative to drive C's current directory
      {"C:", 0},
      {"\\Polaxenor", 0},  // rooted on the current drive
      {"/Polaxenor", 0},
      {"1:\\x", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.full, IsFullPath(c.path)) << c.path;
}

// With no separator the whole text is the name and the offset is 0. A closing separator gives the
// length of the text, 4 for "dir\", which points at an empty name.
TEST(NameOffset, PositionBehindTheLastSeparatorOfEitherKind) {
  const struct {
    const char* path;
    uint16_t offset;
  } cases[] = {
      {"QZPX_DE.HLP", 0}, {"help\\file.txt", 5}, {"a/b\\c", 4}, {"a\\b/c", 4},
      {"", 0},            {"dir\\", 4},          {"\\x", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.offset, NameOffset(c.path)) << c.path;
}

struct CutCase {
  const char* input;
  const char* at_last_backslash;
  const char* at_last_separator;
};

// The first rule ignores '/', so "D:\Tools/Polaxenor" is cut back to "D:\" and "C:/x" to nothing.
// It also keeps a backslash at index 2 whatever precedes it, as "ab\cd" shows. The second rule
// cuts at either separator and keeps it behind a drive's colon, but gives "ab" for "ab\cd".
TEST(CutRules, TheTwoRulesDifferWhereTheyShould) {
  const CutCase cases[] = {
      {"C:\\WINDOWS", "C:\\", "C:\\"},
      {"C:\\", "C:\\", "C:\\"},
      {"D:\\Tools\\Polaxenor", "D:\\Tools", "D:\\Tools"},
      {"D:\\Tools/Polaxenor", "D:\\", "D:\\Tools"},
      {"ab\\cd", "ab\\", "ab"},
      {"Polaxenor", "", ""},
      {"\\Tools", "", ""},
      {"C:/x", "", "C:/"},
      {"D:\\QZPX.EXE", "D:\\", "D:\\"},
  };
  for (const CutCase& c : cases) {
    // Each rule shortens its buffer in place, so they need separate copies.
    PathBuffer first, second;
    std::strcpy(first, c.input);
    std::strcpy(second, c.input);
    CutAtLastBackslash(first);
    CutAtLastSeparator(second);
    EXPECT_STREQ(c.at_last_backslash, first) << "CutAtLastBackslash " << c.input;
    EXPECT_STREQ(c.at_last_separator, second) << "CutAtLastSeparator " << c.input;
  }
}

TEST(ComposePath, EmptiesTheBufferWhenTheResultDoesNotFit) {
  char out[8];
  // 2 + 2 + 3 characters and the NUL fill the 8 bytes exactly; one letter more needs 9.
  EXPECT_EQ(0, ComposePath(out, sizeof out, "ab", "cd", "efg"));
  EXPECT_STREQ("abcdefg", out);
  EXPECT_NE(0, ComposePath(out, sizeof out, "ab", "cd", "efgh"));
  // The buffer still held "abcdefg" from the call before, so a failure wipes old text rather than
  // leaving it to be taken for the result.
  EXPECT_STREQ("", out);
}

// Paths handed to the rules are Windows paths; on POSIX a scratch directory
// "/tmp/qz-test-x" becomes "\tmp\qz-test-x".
std::string AsWindowsPath(const std::string& posix) {
  std::string path = posix;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

// Each test gets its own directory, which TearDown removes; a test that moved into it has to leave
// before that.
class DirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeScratchDir(); }
  void TearDown() override { RemoveTree(root_); }
  std::string root_;
};

// The result 0 says that something exists, not whether it is a file or a directory.
TEST_F(DirectoryTest, ProbeSeesFilesAndDirectories) {
  WriteFileBytes(root_ + "/file", TextBytes("x"));
  EXPECT_EQ(0, ProbePath(AsWindowsPath(root_).c_str()));
  EXPECT_EQ(0, ProbePath(AsWindowsPath(root_ + "/file").c_str()));
  EXPECT_EQ(2, ProbePath(AsWindowsPath(root_ + "/missing").c_str()));
}

// Only the scratch directory exists, so three levels have to be made in one call.
TEST_F(DirectoryTest, MakeDirectoryPathCreatesEveryMissingLevel) {
  std::string target = AsWindowsPath(root_) + "\\a\\b\\c";
  EXPECT_EQ(0, MakeDirectoryPath(target.c_str()));
  struct stat info;
  ASSERT_EQ(0, stat((root_ + "/a/b/c").c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(DirectoryTest, MakeDirectoryPathOnAnExistingDirectoryGivesTwo) {
  std::string target = AsWindowsPath(root_) + "\\a";
  ASSERT_EQ(0, MakeDirectoryPath(target.c_str()));
  WriteFileBytes(root_ + "/a/keep", TextBytes("k"));
  // Here 2 means the directory was already there; the file inside shows that it was not made anew.
  EXPECT_EQ(2, MakeDirectoryPath(target.c_str()));
  EXPECT_EQ(TextBytes("k"), ReadFileBytes(root_ + "/a/keep"));
}

TEST_F(DirectoryTest, MakeDirectoryPathUnderAFileGivesTwo) {
  WriteFileBytes(root_ + "/plain", TextBytes("x"));
  // The parent exists but cannot hold a directory. The result is 2 again, so 2 alone does not
  // prove that the directory is there.
  EXPECT_EQ(2, MakeDirectoryPath((AsWindowsPath(root_) + "\\plain\\sub").c_str()));
}

TEST_F(DirectoryTest, MakeDirectoryPathNeverCreatesAShortParent) {
  // Relative to the scratch directory: the walk up reaches "Q:\" (3
  // characters) or "zz" and gives 2 without creating anything.
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(root_.c_str()));
  // From chdir until the way back only EXPECT is used: a failing ASSERT would return early and
  // leave the process in a directory that TearDown removes.
  EXPECT_EQ(2, MakeDirectoryPath("Q:\\a\\b"));
  EXPECT_EQ(2, MakeDirectoryPath("zz\\y"));
  EXPECT_EQ(0, chdir(saved));
  // POSIX takes both paths as relative, so a wrongly made "Q:" or "zz" would turn up in this
  // listing.
  EXPECT_TRUE(ListDirectory(root_).empty());
}

TEST_F(DirectoryTest, MakeDirectoryPathWithATrailingSeparatorAndMissingParents) {
  // The walk up creates the directory without the '\' first, so the last
  // attempt meets it existing: it is there, and that is success.
  std::string target = AsWindowsPath(root_) + "\\a\\b\\";
  EXPECT_EQ(0, MakeDirectoryPath(target.c_str()));
  struct stat info;
  ASSERT_EQ(0, stat((root_ + "/a/b").c_str(), &info));
  EXPECT_TRUE(S_ISDIR(info.st_mode));
}

TEST_F(DirectoryTest, MakeDirectoryPathGivesThreeWhenTheLastLevelStillFails) {
  // A missing parent first, then a last component longer than a name may be.
  std::string target = AsWindowsPath(root_) + "\\a\\" + std::string(300, 'n');
  // Unlike the cases that give 2, a parent was missing and has been made before the last level
  // fails, and that yields 3.
  EXPECT_EQ(3, MakeDirectoryPath(target.c_str()));
  struct stat info;
  EXPECT_EQ(0, stat((root_ + "/a").c_str(), &info)) << "the levels made stay";
}

TEST_F(DirectoryTest, MakeFullPathGivesTheFullFormOfARelativePath) {
  char saved[4096];
  ASSERT_NE(nullptr, getcwd(saved, sizeof saved));
  ASSERT_EQ(0, chdir(root_.c_str()));
  // Gives the relative path something real to refer to.
  mkdir("sub", 0755);
  PathBuffer path = "sub";
  MakeFullPath(path);
  EXPECT_EQ(0, chdir(saved));
  std::string full = path;
  // The full path comes back with backslashes and is turned round to compare with the POSIX name.
  for (char& c : full) {
    if (c == '\\') c = '/';
  }
  EXPECT_EQ(root_ + "/sub", full);
}

}  // namespace
