// What a run does to the files of the target: time stamps and attributes,
// files that cannot be created (read-only, unsafe names, paths too long),
// directory entries, verification without output, and encrypted entries.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "setup/product.h"
#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

class ExtractFilesTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    ResetLzModel(&model_);
  }
  void TearDown() override {
    ExtractFixture::TearDown();
    unsetenv("TZ");
    tzset();
  }
  mode_t ModeOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode;
  }
  time_t MtimeOf(const std::string& path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return 0;
    return info.st_mtime;
  }
  LzModel model_;
};

struct TimeCase {
  const char* tz;
  uint32_t dos_time;
  time_t expected;  // seconds since 1970, UTC
};

TEST_F(ExtractFilesTest, LastWriteTimeIsTheDosTimeTakenAsLocalTime) {
  const TimeCase cases[] = {
      {"UTC0", DosTime(2004, 2, 23, 12, 0, 0), 1077537600},
      {"CET-1", DosTime(2004, 2, 23, 12, 0, 0), 1077537600 - 3600},
      {"EST5", DosTime(2004, 2, 23, 12, 0, 0), 1077537600 + 5 * 3600},
      {"UTC0", DosTime(1999, 12, 31, 23, 59, 58), 946684798},
      {"UTC0", DosTime(1980, 1, 1, 0, 0, 0), 315532800},
      // With daylight saving time: summer local time is two hours ahead.
      {"CET-1CEST,M3.5.0,M10.5.0/3", DosTime(2004, 7, 1, 12, 0, 0), 1088683200 - 7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", DosTime(2004, 2, 23, 12, 0, 0), 1077537600 - 3600},
  };
  for (const TimeCase& c : cases) {
    setenv("TZ", c.tz, 1);
    tzset();
    ArchiveLayout layout = DefaultArchive();
    ArchiveBlock stored = StoredEntry("stored.txt", TextBytes("s"));
    stored.dos_time = c.dos_time;
    layout.blocks.push_back(stored);
    ArchiveBlock packed = PackedEntry(&model_, "packed.txt", TextBytes("packed"), 0);
    packed.dos_time = c.dos_time;
    layout.blocks.push_back(packed);
    WriteArchive(layout);
    ASSERT_EQ(0, Run());
    EXPECT_EQ(c.expected, MtimeOf(TargetFile("stored.txt"))) << c.tz;
    EXPECT_EQ(c.expected, MtimeOf(TargetFile("packed.txt"))) << c.tz;
  }
}

TEST_F(ExtractFilesTest, ATimeThatDoesNotConvertLeavesTheFilesOwn) {
  const uint32_t bad_times[] = {
      DosTime(2004, 0, 23, 12, 0, 0),   // month 0
      DosTime(2004, 13, 23, 12, 0, 0),  // month 13
      DosTime(2004, 2, 0, 12, 0, 0),    // day 0
      DosTime(2004, 2, 23, 24, 0, 0),   // hour 24
      DosTime(2004, 2, 23, 12, 60, 0),  // minute 60
  };
  ArchiveLayout layout = DefaultArchive();
  for (size_t i = 0; i < sizeof bad_times / sizeof bad_times[0]; ++i) {
    ArchiveBlock entry = StoredEntry("bad" + std::to_string(i), TextBytes("x"));
    entry.dos_time = bad_times[i];
    layout.blocks.push_back(entry);
  }
  WriteArchive(layout);
  const time_t before = time(nullptr);
  ASSERT_EQ(0, Run());
  for (size_t i = 0; i < sizeof bad_times / sizeof bad_times[0]; ++i) {
    EXPECT_GE(MtimeOf(TargetFile("bad" + std::to_string(i))), before - 5) << "time " << i;
  }
}

TEST_F(ExtractFilesTest, OnlyTheReadOnlyAttributeHasAMeaning) {
  const struct {
    uint32_t attributes;
    bool writable;
  } cases[] = {{0x20, true}, {0x01, false}, {0x21, false}, {0x02, true}, {0x06, true}, {0x00, true}};
  // Files created with every write bit, so that read-only must clear them all.
  const mode_t saved_mask = umask(0);
  ArchiveLayout layout = DefaultArchive();
  for (const auto& c : cases) {
    ArchiveBlock entry = StoredEntry("attr" + std::to_string(c.attributes), TextBytes("x"));
    entry.attributes = c.attributes;
    layout.blocks.push_back(entry);
  }
  WriteArchive(layout);
  const ExtractResult result = Run();
  umask(saved_mask);
  ASSERT_EQ(0, result);
  for (const auto& c : cases) {
    mode_t mode = ModeOf(TargetFile("attr" + std::to_string(c.attributes)));
    if (c.writable) {
      EXPECT_NE(0u, mode & S_IWUSR) << "attributes " << c.attributes;
    } else {
      EXPECT_EQ(0u, mode & 0222) << "attributes " << c.attributes;
    }
  }
}

// A read-only file at an entry's name is refused, as a delete of it is on
// Windows: the message names the full output path, the run gives 1, and
// since the run failed nothing is put in place. The old file keeps its
// bytes, its protection and its time, whatever the new entry's attributes
// and whether the entries behind it are sound.
TEST_F(ExtractFilesTest, AReadOnlyFileAtTheNameIsRefusedAndKeptAsItWas) {
  const struct {
    const char* what;
    uint32_t new_attributes;
    bool damaged_later;
  } cases[] = {
      {"the entry with the archive attribute", 0x20, false},
      {"the entry read-only again", 0x21, false},
      {"a damaged later entry", 0x20, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ArchiveLayout layout = DefaultArchive();
    ArchiveBlock program = StoredEntry("QZPX.EXE", TextBytes("new program"));
    program.attributes = c.new_attributes;
    layout.blocks.push_back(program);
    ArchiveBlock later = StoredEntry("later.txt", TextBytes("later"));
    if (c.damaged_later) later.data_crc ^= 1;
    layout.blocks.push_back(later);
    WriteArchive(layout);
    WriteFileBytes(TargetFile("QZPX.EXE"), TextBytes("old program"));
    chmod(TargetFile("QZPX.EXE").c_str(), 0444);
    struct utimbuf old_times = {1000000000, 1000000000};
    utime(TargetFile("QZPX.EXE").c_str(), &old_times);
    EXPECT_EQ(1, Run());
    ASSERT_EQ(1u, record_.messages.size());
    EXPECT_EQ(0u, record_.messages[0].first.rfind("Cannot install file.", 0)) << record_.messages[0].first;
    EXPECT_EQ(OutputPath("QZPX.EXE"), record_.messages[0].second) << "the full output path";
    EXPECT_EQ(TextBytes("old program"), ReadFileBytes(TargetFile("QZPX.EXE")));
    EXPECT_EQ(0444u, ModeOf(TargetFile("QZPX.EXE")) & 07777) << "its protection stays";
    EXPECT_EQ(1000000000, MtimeOf(TargetFile("QZPX.EXE"))) << "and its time";
    EXPECT_EQ((std::vector<std::string>{"QZPX.EXE"}), ListDirectory(target_)) << "nothing else put in place";
  }
}

TEST_F(ExtractFilesTest, AFileThatItsGroupMayWriteIsNotReadOnly) {
  // Only a file without any write bit is read-only; mode 0464 has no owner
  // write bit, but its group's: it is replaced, and deleted when unselected.
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("new program")));
  layout.blocks.push_back(StoredEntry("QZPX_DE.HLP", TextBytes("neue deutsche Hilfe")));
  WriteArchive(layout);
  WriteFileBytes(TargetFile("QZPX.EXE"), TextBytes("old program"));
  WriteFileBytes(TargetFile("QZPX_DE.HLP"), TextBytes("alte deutsche Hilfe"));
  ASSERT_EQ(0, chmod(TargetFile("QZPX.EXE").c_str(), 0464));
  ASSERT_EQ(0, chmod(TargetFile("QZPX_DE.HLP").c_str(), 0464));
  SelectLanguageRows(0, 1, 1);
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_EQ(TextBytes("new program"), ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_FALSE(PathExists(TargetFile("QZPX_DE.HLP"))) << "the unselected language file is deleted";
}

TEST_F(ExtractFilesTest, AReadOnlyEntryOverAFolderLeavesTheFolderWritable) {
  // The file cannot replace the folder, so the entry is skipped, and its
  // attributes still go to whatever stands at its path. Windows ignores the
  // read-only attribute on a folder; here it must not lock the folder either.
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock entry = StoredEntry("samples", TextBytes("a file named like the folder"));
  entry.attributes = 0x21;
  layout.blocks.push_back(entry);
  WriteArchive(layout);
  ASSERT_EQ(0, mkdir(TargetFile("samples").c_str(), 0755));
  EXPECT_EQ(1, Run());
  EXPECT_NE(0u, ModeOf(TargetFile("samples")) & S_IWUSR) << "the folder keeps its write bit";
  WriteFileBytes(TargetFile("samples") + "/later.txt", TextBytes("still writable"));
  EXPECT_TRUE(PathExists(TargetFile("samples") + "/later.txt"));
}

TEST_F(ExtractFilesTest, AnUnselectedEntryIsStillDecodedForTheSolidChain) {
  ArchiveLayout layout = DefaultArchive();
  Bytes first = TextBytes("deutsche Hilfe, deutsche Hilfe, nur deutsch");
  layout.blocks.push_back(PackedEntry(&model_, "QZPX_DE.HLP", first, 0));
  EntryStream second;
  StartEntry(&model_, &second, 1);
  EmitMatch(&model_, &second, 20, static_cast<uint32_t>(first.size()));  // into the entry before
  for (char c : std::string(" and more")) EmitLiteral(&model_, &second, static_cast<uint8_t>(c));
  EmitRecent(&model_, &second, 1, 8);
  layout.blocks.push_back(CompressedEntry("QZPX.EXE", second.bits.bytes, second.output, 1));
  WriteArchive(layout);
  SelectLanguageRows(0, 1, 1);
  EXPECT_EQ(0, Run());
  EXPECT_FALSE(PathExists(TargetFile("QZPX_DE.HLP")));
  EXPECT_EQ(second.output, ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_EQ(Bytes(first.begin(), first.begin() + 20),
            Bytes(second.output.begin(), second.output.begin() + 20));
}

// Names that would reach outside the target, or that Windows does not store
// as the plain file they name (a device, a stream, a name it cuts short).
TEST_F(ExtractFilesTest, UnsafeNamesAreFilesThatCannotBeCreated) {
  const std::string probe = "qz-unsafe-" + std::to_string(getpid());
  const std::vector<std::string> names = {
      "\\" + root_.substr(1) + "/" + probe,  // absolute with '\'
      root_ + "/" + probe,                    // absolute with '/'
      "C:" + probe,                           // a drive
      "C:\\" + probe,
      "..\\" + probe,                         // a parent component
      "../" + probe,
      "sub\\..\\..\\" + probe,
      "sub/../" + probe,                      // even one that stays inside
      "...\\" + probe,                        // Windows drops trailing dots and
      ".. /" + probe,                         // blanks: these climb as well
      "..",
      "sub\\COM1",                            // devices, also with an extension
      "nul.txt",
      "help\\aux.hlp",
      "CON .txt",
      "LPT\xB9",
      "com\xB3.log",
      "QZPX.EXE:stream",                      // an NTFS stream
      "a<b", "a>b", "a\"b", "a|b", "a?", "a*",   // characters Windows forbids
      "ctl\x01", "tab\tx",
      "notes.",                               // cut short by Windows: one file
      "trailing ",                            // with "notes" and "trailing"
      "dir.\\x",
      "dir\\.\\f",
  };
  for (const std::string& name : names) {
    TearDown();
    SetUp();
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(PackedEntry(&model_, name, TextBytes("escaped"), 0));
    layout.blocks.push_back(StoredEntry("after.txt", TextBytes("after")));
    WriteArchive(layout);
    EXPECT_EQ(1, Run()) << name;
    ASSERT_EQ(1u, record_.messages.size()) << name;
    EXPECT_EQ("Cannot install file.", record_.messages[0].first);
    std::string normalised = name;
    for (char& c : normalised) {
      if (c == '/') c = '\\';
    }
    EXPECT_EQ(OutputPath(normalised), record_.messages[0].second) << name;
    EXPECT_EQ((std::vector<std::string>{"setup.exe", "target"}), ListDirectory(root_)) << name;
    EXPECT_TRUE(ListDirectory(target_).empty()) << name;
    EXPECT_FALSE(PathExists("/" + probe)) << name;
    EXPECT_FALSE(PathExists(root_ + "/" + probe)) << name;
  }
}

TEST_F(ExtractFilesTest, NamesThatOnlyLookUnsafeAreWritten) {
  ArchiveLayout layout = DefaultArchive();
  const char* const names[] = {"..x", "a..b.txt", ".hidden", "CONSOLE.TXT", "xnul.txt", "COM10", "LPT",
                               "sub/auxiliary.hlp"};
  for (const char* name : names) layout.blocks.push_back(StoredEntry(name, TextBytes(name)));
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  for (const char* name : names) {
    EXPECT_TRUE(PathExists(TargetFile(name))) << name;
  }
}

TEST_F(ExtractFilesTest, AnOutputPathLongerThan259CharactersCannotBeCreated) {
  // target + '\' + name + ".qz~", the staged file beside it: exactly 259
  // characters fits, 260 does not.
  const size_t room = 259 - target_.size() - 1 - 4;
  ASSERT_GT(room, 20u);
  std::string fits(room, 'f');
  std::string too_long(room + 1, 'g');
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry(fits, TextBytes("fits")));
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(TextBytes("fits"), ReadFileBytes(TargetFile(fits)));
  // Behind it, one character more: the run fails and puts nothing in place.
  RemoveTree(target_);
  mkdir(target_.c_str(), 0755);
  layout.blocks.push_back(StoredEntry(too_long, TextBytes("too long")));
  WriteArchive(layout);
  EXPECT_EQ(1, Run());
  EXPECT_TRUE(ListDirectory(target_).empty());
  ASSERT_EQ(1u, record_.messages.size());
  EXPECT_EQ(OutputPath(too_long), record_.messages[0].second) << "the full output path";
}

TEST_F(ExtractFilesTest, LongTargetAndLongNameTogetherCannotOverflow) {
  // A target of 240 characters and a 259-character name.
  std::string deep = target_;
  while (deep.size() < 200) {
    deep += "/" + std::string(40, 'd');
    mkdir(deep.c_str(), 0755);
  }
  deep += "/" + std::string(240 - deep.size() - 1, 'e');
  mkdir(deep.c_str(), 0755);
  ASSERT_EQ(240u, deep.size());
  target_ = deep;
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry(std::string(259, 'n'), TextBytes("x")));
  WriteArchive(layout);
  EXPECT_EQ(1, Run());
  ASSERT_EQ(1u, record_.messages.size());
  EXPECT_EQ(259u, record_.messages[0].second.size());
}

TEST_F(ExtractFilesTest, DirectoryEntriesCreateNothing) {
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock directory = StoredEntry("emptydir", Bytes());
  directory.attributes = 0x10;
  layout.blocks.push_back(directory);
  ArchiveBlock label = StoredEntry("LABEL", Bytes());
  label.attributes = 0x08;
  layout.blocks.push_back(label);
  ArchiveBlock with_data = StoredEntry("dir_with_data", TextBytes("data of a directory"));
  with_data.attributes = 0x10;
  layout.blocks.push_back(with_data);
  layout.blocks.push_back(StoredEntry("sub/file.txt", TextBytes("file")));
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_EQ((std::vector<std::string>{"sub"}), ListDirectory(target_));
  EXPECT_EQ(TextBytes("file"), ReadFileBytes(TargetFile("sub/file.txt")));
}

// The run makes an entry's folder only when it is not the one of the file
// before; every entry must still find its own, also where the names of two
// folders begin alike.
TEST_F(ExtractFilesTest, EntriesGoingFromFolderToFolderFindTheirOwn) {
  const char* const names[] = {"a\\1.txt",   "ab\\2.txt",  "a\\b\\3.txt", "a\\4.txt",
                               "a\\b\\5.txt", "ab\\c\\6.txt", "7.txt",     "a\\8.txt"};
  ArchiveLayout layout = DefaultArchive();
  for (const char* name : names) layout.blocks.push_back(StoredEntry(name, TextBytes(name)));
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(record_.messages.empty());
  for (const char* name : names) EXPECT_EQ(TextBytes(name), ReadFileBytes(TargetFile(name))) << name;
}

TEST_F(ExtractFilesTest, VerifyOnlyChecksEveryEntryAndCreatesNothing) {
  // Selection and the settings-file rule do not apply: an unselected
  // language file and a settings file already present are checked too.
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", PatternBytes(3000, 1), 0));
  ArchiveBlock bad_language = PackedEntry(&model_, "QZPX_DE.HLP", TextBytes("deutsche Hilfe"), 1);
  bad_language.data_crc ^= 0x100;
  layout.blocks.push_back(bad_language);
  ArchiveBlock bad_settings = PackedEntry(&model_, "POLAPAK.SET", TextBytes("settings"), 1);
  bad_settings.data_crc ^= 0x100;
  layout.blocks.push_back(bad_settings);
  layout.blocks.push_back(PackedEntry(&model_, "QZPX_US.HLP", TextBytes("English help"), 1));
  ArchiveBlock bad_stored = StoredEntry("last.txt", TextBytes("last"));
  bad_stored.data_crc = 0;
  layout.blocks.push_back(bad_stored);
  WriteArchive(layout);
  WriteFileBytes(TargetFile("POLAPAK.SET"), TextBytes("user settings"));
  WriteFileBytes(TargetFile("QZPX_DE.HLP"), TextBytes("old German help"));
  SelectLanguageRows(0, 1, 1);
  EXPECT_EQ(3, Run("", 1));
  ASSERT_EQ(3u, record_.messages.size()) << "the run goes on after a failure";
  EXPECT_EQ("QZPX_DE.HLP", record_.messages[0].second);
  EXPECT_EQ("POLAPAK.SET", record_.messages[1].second);
  EXPECT_EQ("last.txt", record_.messages[2].second);
  EXPECT_EQ((std::vector<std::string>{"POLAPAK.SET", "QZPX_DE.HLP"}), ListDirectory(target_));
  EXPECT_EQ(TextBytes("user settings"), ReadFileBytes(TargetFile("POLAPAK.SET")));
  EXPECT_EQ(TextBytes("old German help"), ReadFileBytes(TargetFile("QZPX_DE.HLP")))
      << "nothing is deleted either";
}

TEST_F(ExtractFilesTest, VerifyOnlyOfAGoodArchiveGivesZero) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", PatternBytes(3000, 1), 0));
  layout.blocks.push_back(StoredEntry("b.txt", TextBytes("b")));
  WriteArchive(layout);
  EXPECT_EQ(0, Run("", 1));
  EXPECT_TRUE(ListDirectory(target_).empty());
}

TEST_F(ExtractFilesTest, EncryptedEntriesNeedThePassword) {
  const char* password = "Pl4x3n0r";
  Bytes first = PatternBytes(40000, 3);
  for (size_t i = 0; i < first.size(); i += 3) first[i] = 'z';
  Bytes second = TextBytes("second encrypted entry, solid with the first one");
  Bytes stored = PatternBytes(1000, 4);
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", first, 0));
  layout.blocks.push_back(PackedEntry(&model_, "QZPX_US.HLP", second, 1));
  layout.blocks.push_back(StoredEntry("stored.bin", stored));
  layout.blocks.push_back(StoredEntry("plain.txt", TextBytes("not encrypted")));
  for (int i = 0; i < 3; ++i) EncryptEntry(&layout.blocks[i], password);
  WriteArchive(layout, 0x19000);

  EXPECT_EQ(0, Run(password));
  EXPECT_EQ(first, ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_EQ(second, ReadFileBytes(TargetFile("QZPX_US.HLP")));
  EXPECT_EQ(stored, ReadFileBytes(TargetFile("stored.bin")));
  EXPECT_EQ(TextBytes("not encrypted"), ReadFileBytes(TargetFile("plain.txt")));

  for (const char* wrong : {"Pl4x3n0R", ""}) {
    TearDown();
    SetUp();
    WriteArchive(layout, 0x19000);
    record_ = HostRecord();
    EXPECT_EQ(3, Run(wrong)) << "password '" << wrong << "'";
    EXPECT_FALSE(PathExists(TargetFile("QZPX.EXE")));
  }
}

TEST_F(ExtractFilesTest, EncryptedVersionFifteenEntriesAreNotDeciphered) {
  // Such an entry's data reaches the stored copy as it stands, so an entry
  // that was never really enciphered comes out right.
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock entry = StoredEntry("old.txt", TextBytes("stored as it is"));
  entry.version = 15;
  entry.flags |= 0x0004;
  layout.blocks.push_back(entry);
  WriteArchive(layout);
  EXPECT_EQ(0, Run("Pl4x3n0r"));
  EXPECT_EQ(TextBytes("stored as it is"), ReadFileBytes(TargetFile("old.txt")));
}

}  // namespace
