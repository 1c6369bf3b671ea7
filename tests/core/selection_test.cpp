// Which entries a run installs: the language rows with the shipped table,
// deletion of unselected language files, and the kept settings file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <string>

#include "tests/core/extract_fixture.h"

namespace {

// Entry names and the row each belongs to: 'D' German, 'U' English,
// 'W' the wildcard row (additional languages), '-' no row.
const struct {
  const char* name;
  char row;
} kNames[] = {
    {"QZPX_DE.HLP", 'D'},
    {"QZPX_US.HLP", 'U'},
    {"QZPX_LT.chm", 'W'},
    {"QZPX_FR.HLP", 'W'},
    {"qzpx_de.hlp", 'D'},   // the comparison ignores case
    {"Qzpx_Us.Cnt", 'U'},
    {"qzpx_xy.txt", 'W'},
    {"QZPX.EXE", '-'},
    {"FILE_ID.DIZ", '-'},
    {"QZPX", '-'},          // fewer than eight characters
    {"QZPX_FR", '-'},       // no dot at position 7
    {"QZPX_DEX.HLP", '-'},  // position 7 is not the dot
    {"QZPX_D.HLP", '-'},
    {"QZPX-FR.HLP", '-'},   // the wildcard needs the '_'
    {"help\\QZPX_DE.HLP", '-'},  // the rule looks at the whole name
};

// Packs every name of the table into one archive. Each entry's content is "new " and its name, so
// a file found later can be traced to its entry and told from an older one.
class SelectionTest : public ExtractFixture {
 protected:
  void WriteAllNames() {
    ArchiveLayout layout = DefaultArchive();
    for (const auto& entry : kNames) {
      layout.blocks.push_back(StoredEntry(entry.name, TextBytes(std::string("new ") + entry.name)));
    }
    layout.blocks.push_back(ClosingBlock());
    WriteArchive(layout, 0x19000);
  }
};

// Each field is 1 for a ticked row and 0 otherwise; they go to SelectLanguageRows in this order.
struct SelectionCase {
  int german, english, additional;
};

TEST_F(SelectionTest, LanguageRowsDecideWhichFilesAreWritten) {
  const SelectionCase cases[] = {
      {1, 1, 1}, {0, 1, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}, {1, 1, 0},
  };
  for (const SelectionCase& c : cases) {
    // The framework has already run SetUp once, so each row first clears what stands and then
    // starts with an empty target. Files left by an earlier row would otherwise pass for installed
    // ones. The last row is left to the framework's own TearDown.
    TearDown();
    SetUp();
    WriteAllNames();
    SelectLanguageRows(c.german, c.english, c.additional);
    ASSERT_EQ(0, Run()) << c.german << c.english << c.additional;
    for (const auto& entry : kNames) {
      // A name belongs to one row only. With {0, 0, 1} QZPX_FR.HLP is written but QZPX_DE.HLP is
      // not, although its shape fits the wildcard too: the German row decides. Names without a row
      // are written in each case.
      bool wanted = entry.row == '-' || (entry.row == 'D' && c.german) ||
                    (entry.row == 'U' && c.english) || (entry.row == 'W' && c.additional);
      EXPECT_EQ(wanted, PathExists(TargetFile(entry.name)))
          << entry.name << " with rows " << c.german << c.english << c.additional;
      if (wanted) {
        // The table holds QZPX_DE.HLP and qzpx_de.hlp, so the target must lie on a file system
        // that tells case apart; elsewhere the later entry would overwrite the earlier one and
        // this check would fail.
        EXPECT_EQ(TextBytes(std::string("new ") + entry.name), ReadFileBytes(TargetFile(entry.name)));
      }
    }
    EXPECT_TRUE(record_.messages.empty());
    EXPECT_EQ(sizeof kNames / sizeof kNames[0], record_.statuses.size())
        << "every entry shows its name, installed or not";
  }
}

TEST_F(SelectionTest, UnselectedLanguageFilesAlreadyPresentAreDeleted) {
  WriteAllNames();
  // The old files are put in place before the run, with contents that differ from the entries', so
  // deleted, replaced and untouched can be told apart.
  WriteFileBytes(TargetFile("QZPX_DE.HLP"), TextBytes("old German help"));
  WriteFileBytes(TargetFile("QZPX_LT.chm"), TextBytes("old Lithuanian help"));
  WriteFileBytes(TargetFile("QZPX_US.HLP"), TextBytes("old English help"));
  // Only English is chosen: the German file falls to its own row and the Lithuanian one to the
  // wildcard row, which covers both ways of being unselected.
  SelectLanguageRows(0, 1, 0);
  EXPECT_EQ(0, Run());
  EXPECT_FALSE(PathExists(TargetFile("QZPX_DE.HLP")));
  EXPECT_FALSE(PathExists(TargetFile("QZPX_LT.chm")));
  EXPECT_EQ(TextBytes("new QZPX_US.HLP"), ReadFileBytes(TargetFile("QZPX_US.HLP")))
      << "a selected language file is replaced";
}

TEST_F(SelectionTest, StatusLinesShowTheNormalisedNames) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("a")));
  // A name with a folder in front belongs to no language row, so this entry is installed whatever
  // rows are selected.
  layout.blocks.push_back(StoredEntry("help/QZPX_DE.HLP", TextBytes("b")));
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_EQ((std::vector<std::string>{"QZPX.EXE", "help\\QZPX_DE.HLP"}), record_.statuses);
  EXPECT_EQ(TextBytes("b"), ReadFileBytes(TargetFile("help/QZPX_DE.HLP")))
      << "missing subfolders are created";
}

// Puts a settings entry under a chosen name in front of a program entry. The program shows that
// the run goes on after the settings file has been dealt with, whether it was kept or written.
class SettingsFileTest : public ExtractFixture {
 protected:
  void WriteSettingsArchive(const char* name) {
    ArchiveLayout layout = DefaultArchive();
    ArchiveBlock settings = StoredEntry(name, TextBytes("shipped settings"));
    // A fixed time far from the present, so a stamp taken from the entry cannot be confused with
    // the time of the test run.
    settings.dos_time = DosTime(2004, 2, 23, 12, 0, 0);
    layout.blocks.push_back(settings);
    layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("program")));
    WriteArchive(layout);
  }
};

TEST_F(SettingsFileTest, AnExistingSettingsFileIsKeptButStamped) {
  // DOS times carry no zone and are read as local time; without a fixed zone the expected number
  // of seconds would depend on the machine. tzset makes the C library take up the change.
  setenv("TZ", "UTC0", 1);
  tzset();
  WriteSettingsArchive("POLAPAK.SET");
  WriteFileBytes(TargetFile("POLAPAK.SET"), TextBytes("the user's settings"));
  chmod(TargetFile("POLAPAK.SET").c_str(), 0600);
  EXPECT_EQ(0, Run());
  // The contents stay the user's while the time below becomes the entry's: keeping the file does
  // not mean skipping it altogether.
  EXPECT_EQ(TextBytes("the user's settings"), ReadFileBytes(TargetFile("POLAPAK.SET")));
  struct stat info;
  ASSERT_EQ(0, stat(TargetFile("POLAPAK.SET").c_str(), &info));
  EXPECT_EQ(1077537600, info.st_mtime) << "2004-02-23 12:00 UTC, the entry's time";
  EXPECT_EQ(TextBytes("program"), ReadFileBytes(TargetFile("QZPX.EXE")));
}

TEST_F(SettingsFileTest, ASettingsFileThatIsALinkLeavesWhatItPointsToAlone) {
  // A link planted in the target must not carry the entry's time stamp and
  // read-only attribute to a file outside it.
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock settings = StoredEntry("POLAPAK.SET", TextBytes("shipped settings"));
  settings.dos_time = DosTime(2004, 2, 23, 12, 0, 0);
  // Includes the DOS read-only bit, 0x01, so following the link would also show as lost write
  // permission on the outside file.
  settings.attributes = 0x21;
  layout.blocks.push_back(settings);
  WriteArchive(layout);
  const std::string outside = root_ + "/outside.set";
  WriteFileBytes(outside, TextBytes("a file outside the target"));
  ASSERT_EQ(0, chmod(outside.c_str(), 0644));
  // Differs from both the entry's time and the present, so either a copied stamp or a plain write
  // to the file would be noticed.
  const time_t kOldTime = 1262304000;  // 2010-01-01 00:00 UTC
  struct timespec times[2] = {{kOldTime, 0}, {kOldTime, 0}};
  // Has to come after the file is written, since writing sets the modification time again.
  ASSERT_EQ(0, utimensat(AT_FDCWD, outside.c_str(), times, 0));
  ASSERT_EQ(0, symlink(outside.c_str(), TargetFile("POLAPAK.SET").c_str()));
  Run();  // what becomes of the link itself is not the point here
  struct stat info;
  // lstat looks at the outside file itself and would not follow a link that had taken its place.
  ASSERT_EQ(0, lstat(outside.c_str(), &info));
  EXPECT_EQ(kOldTime, info.st_mtime) << "the time stamp stays";
  // The mask drops the file type bits and leaves the permissions.
  EXPECT_EQ(0644u, info.st_mode & 07777) << "the mode stays";
  EXPECT_EQ(TextBytes("a file outside the target"), ReadFileBytes(outside));
}

// With nothing there to keep, the settings entry is installed like an ordinary file.
TEST_F(SettingsFileTest, AMissingSettingsFileIsWritten) {
  WriteSettingsArchive("POLAPAK.SET");
  EXPECT_EQ(0, Run());
  EXPECT_EQ(TextBytes("shipped settings"), ReadFileBytes(TargetFile("POLAPAK.SET")));
}

// Case matters here, unlike in the language rows: "polapak.set" is an ordinary entry, so the old
// file is overwritten instead of kept.
TEST_F(SettingsFileTest, OnlyTheExactNameIsTheSettingsFile) {
  WriteSettingsArchive("polapak.set");
  WriteFileBytes(TargetFile("polapak.set"), TextBytes("old"));
  EXPECT_EQ(0, Run());
  EXPECT_EQ(TextBytes("shipped settings"), ReadFileBytes(TargetFile("polapak.set")));
}

}  // namespace
