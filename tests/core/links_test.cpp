// Symbolic links below the target folder: never followed by the run, so that
// nothing outside the target is created, replaced, deleted or stamped through
// one; the target folder itself may be a link.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>

#include "port/port.h"
#include "tests/core/extract_fixture.h"

namespace {

bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

struct LinkCase {
  const char* name;
  const char* real_folders;  // folders made in the target first ("" none)
  const char* link;          // the link, below the target ('/' separators)
  const char* points_to;     // what it names, below the outside folder
  const char* entry;         // the entry that meets it
  int german_selected;
  int result;                // of the run
  int refused;               // the entry is a file that cannot be created
};

void PrintTo(const LinkCase& test_case, std::ostream* out) { *out << test_case.name; }

const LinkCase kLinkCases[] = {
    {"FolderLinkInTheMiddle", "", "HELP", "folder", "HELP\\INDEX.TXT", 1, 1, 1},
    {"FolderLinkDeeperDown", "samples", "samples/data", "folder", "samples\\data\\new\\x.csv", 1, 1, 1},
    {"FileLinkAsTheLastComponent", "", "QZPX.EXE", "victim.txt", "QZPX.EXE", 1, 1, 1},
    {"DanglingLinkAsTheLastComponent", "", "NEW.TXT", "missing.txt", "NEW.TXT", 1, 1, 1},
    {"FolderLinkAsTheLastComponent", "", "QZPX.INI", "folder", "QZPX.INI", 1, 1, 1},
    // Not installed, and not deleted either.
    {"UnselectedLanguageFileThatIsALink", "", "QZPX_DE.HLP", "victim.txt", "QZPX_DE.HLP", 0, 0, 0},
    // Kept as it is: neither its target's time stamp nor its mode changes.
    {"KeptSettingsFileThatIsALink", "", "POLAPAK.SET", "read-only.txt", "POLAPAK.SET", 1, 0, 0},
};

// A folder beside the target that the links point into.
class OutsideFolder : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    outside_ = root_ + "/outside";
    mkdir(outside_.c_str(), 0755);
    mkdir((outside_ + "/folder").c_str(), 0755);
    WriteFileBytes(outside_ + "/folder/INDEX.TXT", TextBytes("a file outside the target"));
    // Old time stamps; and a mode the run's attributes (archive, not
    // read-only) would change.
    struct utimbuf old_times = {1000000000, 1000000000};
    for (const char* name : {"victim.txt", "read-only.txt"}) {
      WriteFileBytes(outside_ + "/" + name, TextBytes("not the installer's to change"));
      utime((outside_ + "/" + name).c_str(), &old_times);
    }
    chmod((outside_ + "/read-only.txt").c_str(), 0444);
  }
  std::string outside_;
};

class LinkBelowTarget : public OutsideFolder, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkBelowTarget, IsNotFollowed) {
  const LinkCase& link = GetParam();
  if (*link.real_folders != '\0') {
    ASSERT_EQ(0, mkdir(TargetFile(link.real_folders).c_str(), 0755));
  }
  const std::string link_path = TargetFile(link.link);
  ASSERT_EQ(0, symlink((outside_ + "/" + link.points_to).c_str(), link_path.c_str()));
  const std::map<std::string, PathState> before = TreeState(outside_);

  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry(link.entry, TextBytes("from the archive")));
  WriteArchive(layout);
  SelectLanguageRows(link.german_selected, 1, 1);
  EXPECT_EQ(link.result, Run());
  if (link.refused) {
    ASSERT_EQ(1u, record_.messages.size());
    // A link in the file's own place is what the new file met; one among the
    // folders stops the entry before any file call.
    std::string link_name = link.link;
    for (char& c : link_name) {
      if (c == '/') c = '\\';
    }
    const std::string reason = link_name == link.entry ? std::string("\n") + std::strerror(EEXIST) : "";
    EXPECT_EQ("Cannot install file." + reason, record_.messages[0].first);
    EXPECT_EQ(OutputPath(link.entry), record_.messages[0].second);
  } else {
    EXPECT_TRUE(record_.messages.empty());
  }
  EXPECT_TRUE(before == TreeState(outside_)) << "something outside the target changed";
  EXPECT_TRUE(IsLink(link_path)) << "the link itself was removed";
}

std::string LinkCaseName(const ::testing::TestParamInfo<LinkCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Links, LinkBelowTarget, ::testing::ValuesIn(kLinkCases), LinkCaseName);

// The folders on the way are looked at once for the entries of one folder,
// and again as soon as an entry lies in another: a link just below the
// folder of the entries before it still refuses the entry behind it.
TEST_F(OutsideFolder, AnEntryInAnotherFolderIsLookedAtAgain) {
  ASSERT_EQ(0, mkdir(TargetFile("docs").c_str(), 0755));
  ASSERT_EQ(0, symlink((outside_ + "/folder").c_str(), TargetFile("docs/sub").c_str()));
  const std::map<std::string, PathState> before = TreeState(outside_);

  ArchiveLayout layout = DefaultArchive();
  for (const char* name : {"docs\\A.TXT", "docs\\B.TXT", "docs\\sub\\C.TXT"}) {
    layout.blocks.push_back(StoredEntry(name, TextBytes(name)));
  }
  WriteArchive(layout);
  SelectLanguageRows(1, 1, 1);
  EXPECT_EQ(1, Run());
  ASSERT_EQ(1u, record_.messages.size());
  EXPECT_EQ("Cannot install file.", record_.messages[0].first);
  EXPECT_EQ(OutputPath("docs\\sub\\C.TXT"), record_.messages[0].second);
  // The refused entry fails the run: the entries before it are not put in
  // place either.
  EXPECT_EQ((std::vector<std::string>{"sub"}), ListDirectory(TargetFile("docs")));
  EXPECT_TRUE(before == TreeState(outside_)) << "something outside the target changed";
}

// The port's walk from a base folder down a path, one line per case.
TEST(PortLinkBelow, LooksAtEveryComponentBehindTheBaseAndNothingAbove) {
  const std::string scratch = MakeScratchDir();
  ASSERT_EQ(0, mkdir((scratch + "/real").c_str(), 0755));
  ASSERT_EQ(0, mkdir((scratch + "/real/sub").c_str(), 0755));
  WriteFileBytes(scratch + "/real/sub/file", TextBytes("x"));
  ASSERT_EQ(0, symlink((scratch + "/real").c_str(), (scratch + "/link").c_str()));
  ASSERT_EQ(0, symlink((scratch + "/real/sub/file").c_str(), (scratch + "/real/sub/file-link").c_str()));
  char system[260];
  ASSERT_EQ(kPortOk, PortSystemPath(scratch.c_str(), system, sizeof system));
  const std::string root = std::string(system) + "\\";
  const struct {
    std::string base;
    std::string below;  // joined to the base
    int link;
  } cases[] = {
      {root, "real\\sub\\file", 0},
      {root, "real\\sub\\new\\deeper", 0},     // the walk ends where nothing is
      {root, "real\\\\sub\\file", 0},          // an empty component
      {root, "link", 1},
      {root, "link\\sub\\file", 1},
      {root, "real\\sub\\file-link", 1},
      {root, "missing\\link", 0},
      {root + "link\\", "sub\\file", 0},         // the base itself is not looked at
      {root + "real\\sub\\", "file-link", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.link, PortLinkBelow(c.base.c_str(), (c.base + c.below).c_str()) != 0) << c.base << c.below;
  }
  EXPECT_NE(0, PortLinkBelow((root + "other\\").c_str(), (root + "real\\sub").c_str())) << "not below the base";
  RemoveTree(scratch);
}

// A hard link planted at an entry's name shares the file of another name
// (outside the target): writing into it would change that file. The run
// removes the name first and writes a new file, or only removes it for an
// unselected language file.
using HardLinkInTarget = ExtractFixture;

TEST_F(HardLinkInTarget, IsRemovedNotWrittenThrough) {
  const struct {
    const char* entry;
    int german_selected;
    int written;
  } cases[] = {{"QZPX.EXE", 1, 1}, {"HELP\\INDEX.TXT", 1, 1}, {"QZPX_DE.HLP", 0, 0}};
  const std::string outside = root_ + "/outside.txt";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    RemoveTree(target_);
    ASSERT_EQ(0, mkdir(target_.c_str(), 0755));
    ASSERT_EQ(0, mkdir(TargetFile("HELP").c_str(), 0755));
    WriteFileBytes(outside, TextBytes("not the installer's to change"));
    struct utimbuf old_times = {1000000000, 1000000000};
    utime(outside.c_str(), &old_times);
    ASSERT_EQ(0, link(outside.c_str(), TargetFile(c.entry).c_str()));

    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry(c.entry, TextBytes("from the archive")));
    WriteArchive(layout);
    SelectLanguageRows(c.german_selected, 1, 1);
    EXPECT_EQ(0, Run());
    struct stat info;
    ASSERT_EQ(0, stat(outside.c_str(), &info));
    EXPECT_EQ(TextBytes("not the installer's to change"), ReadFileBytes(outside));
    EXPECT_EQ(1000000000, info.st_mtime) << "stamped through the link";
    EXPECT_EQ(1u, info.st_nlink) << "the planted name is still there";
    if (c.written) EXPECT_EQ(TextBytes("from the archive"), ReadFileBytes(TargetFile(c.entry)));
    else EXPECT_FALSE(PathExists(TargetFile(c.entry)));
  }
}

using LinkedTarget = ExtractFixture;

// The target the user chose may itself be reached through a link: the run
// installs into the folder it names, deleting an unselected language file
// there as usual.
TEST_F(LinkedTarget, TakesTheFilesAndDeletesAsUsual) {
  const std::string real = root_ + "/real";
  ASSERT_EQ(0, mkdir(real.c_str(), 0755));
  WriteFileBytes(real + "/QZPX_DE.HLP", TextBytes("old German help"));
  ASSERT_EQ(0, rmdir(target_.c_str()));
  ASSERT_EQ(0, symlink(real.c_str(), target_.c_str()));

  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("program")));
  layout.blocks.push_back(StoredEntry("HELP\\INDEX.TXT", TextBytes("index")));
  layout.blocks.push_back(StoredEntry("QZPX_DE.HLP", TextBytes("new German help")));
  WriteArchive(layout);
  SelectLanguageRows(0, 1, 1);
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_EQ(TextBytes("program"), ReadFileBytes(real + "/QZPX.EXE"));
  EXPECT_EQ(TextBytes("index"), ReadFileBytes(real + "/HELP/INDEX.TXT"));
  EXPECT_FALSE(PathExists(real + "/QZPX_DE.HLP"));
  EXPECT_TRUE(IsLink(target_));
}

}  // namespace
