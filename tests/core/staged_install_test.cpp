// A run over an installed product: a damaged newer setup file changes none
// of its files, and the files a run stages beside their final names (the
// ".qz~" files) never stay, whether a killed run left them, a link stands at
// their name or an entry's name comes twice.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "archive/format.h"
#include "port/port.h"
#include "setup/languages.h"
#include "setup/product.h"
#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

class StagedInstall : public ExtractFixture {
 protected:
  // The product as installed: an older version of every file, the user's
  // settings, a German help file that the newer run deselects.
  void InstallOlderProduct() {
    LzModel model;
    ResetLzModel(&model);
    ArchiveLayout older = DefaultArchive();
    older.blocks.push_back(PackedEntry(&model, "QZPX.EXE", PatternBytes(20000, 7), 0));
    older.blocks.push_back(PackedEntry(&model, "QZPX_DE.HLP", TextBytes("alte deutsche Hilfe"), 1));
    older.blocks.push_back(StoredEntry("samples\\Demo.pxp", TextBytes("old demo")));
    // Writable still: the newer release makes it read-only (a read-only file
    // at an entry's name refuses the run, as a delete of it does).
    older.blocks.push_back(StoredEntry("READONLY.TXT", TextBytes("old read-only notes")));
    older.blocks.push_back(StoredEntry("UnInst.exe", PatternBytes(3000, 8)));
    older.blocks.push_back(ClosingBlock());
    WriteArchive(older);
    ASSERT_EQ(0, Run());
    WriteFileBytes(TargetFile("POLAPAK.SET"), TextBytes("the user's own settings"));
    record_ = HostRecord();
  }

  // The newer product: every file changed, one more, and a settings file.
  ArchiveLayout NewerProduct() {
    LzModel model;
    ResetLzModel(&model);
    ArchiveLayout newer = DefaultArchive();
    newer.blocks.push_back(PackedEntry(&model, "QZPX.EXE", PatternBytes(24000, 9), 0));
    newer.blocks.push_back(PackedEntry(&model, "QZPX_DE.HLP", TextBytes("neue deutsche Hilfe"), 1));
    newer.blocks.push_back(PackedEntry(&model, "POLAPAK.SET", TextBytes("default settings"), 1));
    newer.blocks.push_back(StoredEntry("samples\\Demo.pxp", TextBytes("new demo")));
    newer.blocks.push_back(StoredEntry("samples\\More.pxp", TextBytes("another demo")));
    ArchiveBlock protected_file = StoredEntry("READONLY.TXT", TextBytes("new read-only notes"));
    protected_file.attributes = 0x21;
    newer.blocks.push_back(protected_file);
    newer.blocks.push_back(StoredEntry("extras\\deep\\new.txt", TextBytes("in a new folder")));
    newer.blocks.push_back(StoredEntry("samples\\new\\more.txt", TextBytes("in a new folder below")));
    newer.blocks.push_back(PackedEntry(&model, "UnInst.exe", PatternBytes(5000, 10), 1));
    newer.blocks.push_back(ClosingBlock());
    return newer;
  }
};

// Where a block starts in the archive BuildArchive makes of the layout.
size_t BlockStart(const Bytes& archive, size_t block_index) {
  size_t at = kMarkerSize + Load16(&archive[kMarkerSize + kHeaderSizeAt]);
  for (size_t i = 0; i < block_index; i++) {
    at += Load16(&archive[at + kHeaderSizeAt]) + Load32(&archive[at + kPackedSizeAt]);
  }
  return at;
}

struct Damage {
  const char* what;
  size_t block;        // the entry the damage is in
  int field;           // a header field's offset, or -1: its data
  int data_fraction;   // with -1: where in the data, in eighths
  enum { kFlipBit, kCut, kSplice } kind;
};

void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

// The last entries, UnInst.exe (block 8, compressed) and READONLY.TXT (block
// 5, stored), come after every other file was staged, the new folders too.
const Damage kDamages[] = {
    {"a late data bit", 8, -1, 6, Damage::kFlipBit},
    {"a data bit of a stored entry", 5, -1, 4, Damage::kFlipBit},
    {"the data checksum", 8, kDataCrcAt, 0, Damage::kFlipBit},
    {"the unpacked size", 8, kUnpackedSizeAt, 0, Damage::kFlipBit},
    {"the unpacked size of a stored entry", 5, kUnpackedSizeAt, 0, Damage::kFlipBit},
    {"cut inside the last entry's data", 8, -1, 5, Damage::kCut},
    {"cut inside the first entry's data", 0, -1, 4, Damage::kCut},
    {"bytes spliced into the last entry's data", 8, -1, 2, Damage::kSplice},
    {"a bit of the last entry's name", 8, kFileHeaderSize + 1, 0, Damage::kFlipBit},
    {"the packed size of a stored entry", 5, kPackedSizeAt, 0, Damage::kFlipBit},
    {"the top bit of the first entry's packed size", 0, kPackedSizeAt + 3, 0, Damage::kFlipBit},
    {"cut where the last entry's header begins", 8, 0, 0, Damage::kCut},
};

class DamagedNewerSetupFile : public StagedInstall, public ::testing::WithParamInterface<Damage> {};

// Every damage fails the run with a result that is not 0, and the installed
// product is byte for byte, time and mode, what it was: nothing replaced,
// the deselected German help not deleted, the settings file not stamped, no
// staged file left.
TEST_P(DamagedNewerSetupFile, LeavesTheInstalledProductAsItWas) {
  const Damage& damage = GetParam();
  InstallOlderProduct();
  const std::map<std::string, PathState> installed = TreeState(target_);
  Bytes archive = BuildArchive(NewerProduct());
  const size_t start = BlockStart(archive, damage.block);
  const size_t header_size = Load16(&archive[start + kHeaderSizeAt]);
  const size_t packed = Load32(&archive[start + kPackedSizeAt]);
  const size_t at = damage.field >= 0 ? start + static_cast<size_t>(damage.field)
                                      : start + header_size + packed * damage.data_fraction / 8;
  switch (damage.kind) {
    case Damage::kFlipBit: archive[at] ^= damage.field == kPackedSizeAt + 3 ? 0x80 : 0x10; break;
    case Damage::kCut: archive.resize(at); break;
    case Damage::kSplice: archive.insert(archive.begin() + at, {0x5A, 0xA5, 0x3C}); break;
  }
  WriteFileBytes(archive_path_, archive);
  SelectLanguageRows(0, 1, 1);
  EXPECT_NE(0, Run()) << "a damaged setup file never succeeds";
  EXPECT_TRUE(installed == TreeState(target_)) << "the installed product changed";
}

std::string DamageName(const ::testing::TestParamInfo<Damage>& info) {
  std::string name;
  for (const char* c = info.param.what; *c != '\0'; c++) {
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Damages, DamagedNewerSetupFile, ::testing::ValuesIn(kDamages), DamageName);

// An entry that the run decodes without output, the deselected German help,
// is checked as well: one whose bytes do not match its checksum (a header
// that agrees with itself, as a writer's slip or a damaged copy of the
// data would give) fails the run, and nothing changes.
TEST_F(StagedInstall, ADamagedEntryOfADeselectedLanguageFailsTheRun) {
  InstallOlderProduct();
  const std::map<std::string, PathState> installed = TreeState(target_);
  ArchiveLayout newer = NewerProduct();
  ASSERT_EQ("QZPX_DE.HLP", newer.blocks[1].name);
  newer.blocks[1].data_crc ^= 1;
  WriteArchive(newer);
  SelectLanguageRows(0, 1, 1);
  EXPECT_EQ(3, Run());
  EXPECT_TRUE(installed == TreeState(target_)) << "the installed product changed";
}

// The same newer file undamaged does change all of it, so that the table
// above shows the damage and not a run that does nothing.
TEST_F(StagedInstall, TheUndamagedNewerSetupFileUpdatesEverything) {
  InstallOlderProduct();
  WriteArchive(NewerProduct());
  SelectLanguageRows(0, 1, 1);
  ASSERT_EQ(0, Run());
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_EQ((std::vector<std::string>{"POLAPAK.SET", "QZPX.EXE", "READONLY.TXT", "UnInst.exe", "extras",
                                      "samples"}),
            ListDirectory(target_))
      << "the German help deleted, no staged file left";
  EXPECT_EQ(PatternBytes(24000, 9), ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_EQ(TextBytes("in a new folder"), ReadFileBytes(TargetFile("extras/deep/new.txt")));
  EXPECT_EQ(TextBytes("in a new folder below"), ReadFileBytes(TargetFile("samples/new/more.txt")));
  EXPECT_EQ((std::vector<std::string>{"deep"}), ListDirectory(TargetFile("extras")));
  EXPECT_EQ(TextBytes("new read-only notes"), ReadFileBytes(TargetFile("READONLY.TXT")));
  EXPECT_EQ(TextBytes("the user's own settings"), ReadFileBytes(TargetFile("POLAPAK.SET")));
  EXPECT_EQ((std::vector<std::string>{"Demo.pxp", "More.pxp", "new"}), ListDirectory(TargetFile("samples")));
  struct stat info;
  ASSERT_EQ(0, stat(TargetFile("READONLY.TXT").c_str(), &info));
  EXPECT_EQ(0u, info.st_mode & 0222) << "the new file carries the entry's read-only attribute";
  ASSERT_EQ(0, stat(TargetFile("POLAPAK.SET").c_str(), &info));
  const time_t settings_time = info.st_mtime;
  ASSERT_EQ(0, stat(TargetFile("QZPX.EXE").c_str(), &info));
  EXPECT_EQ(info.st_mtime, settings_time) << "the kept settings file is stamped like the others";
}

// What stands at a staged file's name before the run: a killed run's
// leftover (a plain file, also a read-only one) goes; a link or a folder is
// neither followed nor removed, and the entry is a file that cannot be
// created.
TEST_F(StagedInstall, WhatStandsAtAStagedNameBeforeTheRun) {
  const std::string outside = root_ + "/outside.txt";
  const struct {
    const char* what;
    int plant;  // 0 a plain file, 1 a read-only file, 2 a link outside, 3 a folder
    ExtractResult result;
  } cases[] = {
      {"a leftover file", 0, 0},
      {"a read-only leftover file", 1, 0},
      {"a link to a file outside", 2, 1},
      {"a folder", 3, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RemoveTree(target_);
    ASSERT_EQ(0, mkdir(target_.c_str(), 0755));
    record_ = HostRecord();
    WriteFileBytes(outside, TextBytes("not the installer's to change"));
    WriteFileBytes(TargetFile("QZPX.EXE"), TextBytes("installed program"));
    const std::string staged = TargetFile("QZPX.EXE.qz~");
    switch (c.plant) {
      case 0: WriteFileBytes(staged, TextBytes("half a program")); break;
      case 1:
        WriteFileBytes(staged, TextBytes("half a program"));
        chmod(staged.c_str(), 0444);
        break;
      case 2: ASSERT_EQ(0, symlink(outside.c_str(), staged.c_str())); break;
      case 3: ASSERT_EQ(0, mkdir(staged.c_str(), 0755)); break;
    }
    const std::map<std::string, PathState> before = TreeState(target_);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", TextBytes("about")));
    layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("new program")));
    layout.blocks.push_back(ClosingBlock());
    WriteArchive(layout);
    EXPECT_EQ(c.result, Run());
    EXPECT_EQ(TextBytes("not the installer's to change"), ReadFileBytes(outside));
    if (c.result == 0) {
      EXPECT_EQ(TextBytes("new program"), ReadFileBytes(TargetFile("QZPX.EXE")));
      EXPECT_EQ((std::vector<std::string>{"FILE_ID.DIZ", "QZPX.EXE"}), ListDirectory(target_));
    } else {
      ASSERT_EQ(1u, record_.messages.size());
      EXPECT_EQ(OutputPath("QZPX.EXE"), record_.messages[0].second);
      EXPECT_TRUE(before == TreeState(target_)) << "the target changed";
    }
  }
}

// An entry's name twice: the later entry's file is the one installed, and
// the earlier one's staged file does not stay; in the target and in a folder
// the run makes.
TEST_F(StagedInstall, ANameTwiceInstallsTheLaterEntry) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("first")));
  layout.blocks.push_back(StoredEntry("help\\A.TXT", TextBytes("first help")));
  layout.blocks.push_back(StoredEntry("help\\A.TXT", TextBytes("second help")));
  layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", TextBytes("about")));
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("second")));
  layout.blocks.push_back(ClosingBlock());
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_EQ(TextBytes("second"), ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_EQ(TextBytes("second help"), ReadFileBytes(TargetFile("help/A.TXT")));
  EXPECT_EQ((std::vector<std::string>{"FILE_ID.DIZ", "QZPX.EXE", "help"}), ListDirectory(target_));
  EXPECT_EQ((std::vector<std::string>{"A.TXT"}), ListDirectory(TargetFile("help")));
}

// A host that asks the run to stop once the second entry shows: the entry
// at work and the ones before it are staged already, and none stays.
volatile std::sig_atomic_t g_stop = 0;
void StopAtSecondEntry(void* owner, const char* entry_name) {
  static_cast<HostRecord*>(owner)->statuses.push_back(entry_name);
  if (static_cast<HostRecord*>(owner)->statuses.size() == 2) g_stop = 1;
}

TEST_F(StagedInstall, AStoppedRunRemovesItsStagedFiles) {
  InstallOlderProduct();
  const std::map<std::string, PathState> installed = TreeState(target_);
  WriteArchive(NewerProduct());
  g_stop = 0;
  HostRecord record;
  ExtractHost host = RecordingHost(&record, "", 0);
  host.owner = &record;
  host.show_status = StopAtSecondEntry;
  host.stop_requested = &g_stop;
  PathBuffer target = "";
  ASSERT_EQ(kPortOk, PortSystemPath(target_.c_str(), target, sizeof target - 1));
  EXPECT_EQ(kExtractStopped, ExtractArchive(&host, archive_path_.c_str(), target));
  EXPECT_EQ(2u, record.statuses.size()) << "the run ends behind the entry at work";
  EXPECT_TRUE(record.messages.empty()) << "a stop is no file error";
  EXPECT_TRUE(installed == TreeState(target_)) << "the installed product changed";
}

// A folder the run has to make is made under its staged name and renamed at
// the end. A folder a killed run left at that staged name stays as it is:
// the new folder is then made as it is, and its files staged beside their
// names.
TEST_F(StagedInstall, AFolderLeftAtAStagedNameIsPassedBy) {
  ASSERT_EQ(0, mkdir(TargetFile("help.qz~").c_str(), 0755));
  WriteFileBytes(TargetFile("help.qz~/INDEX.TXT"), TextBytes("left by a killed run"));
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("help\\INDEX.TXT", TextBytes("index")));
  layout.blocks.push_back(StoredEntry("help\\sub\\KEYS.TXT", TextBytes("keys")));
  layout.blocks.push_back(ClosingBlock());
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_EQ(TextBytes("index"), ReadFileBytes(TargetFile("help/INDEX.TXT")));
  EXPECT_EQ(TextBytes("keys"), ReadFileBytes(TargetFile("help/sub/KEYS.TXT")));
  EXPECT_EQ((std::vector<std::string>{"INDEX.TXT", "sub"}), ListDirectory(TargetFile("help")));
  EXPECT_EQ(TextBytes("left by a killed run"), ReadFileBytes(TargetFile("help.qz~/INDEX.TXT")));
}

// Something made at a new folder's name while the run works (here by the
// host, at the last entry): the rename at the end is refused, its message
// gives the folder's full path, the run gives 1 and nothing it staged stays;
// what came before it in the archive is in place.
std::string PlantAt;
void PlantAtLastEntry(void* owner, const char* entry_name) {
  static_cast<HostRecord*>(owner)->statuses.push_back(entry_name);
  if (std::string(entry_name) == "last.txt") WriteFileBytes(PlantAt, TextBytes("planted"));
}

TEST_F(StagedInstall, ARefusedRenameAtTheEndRemovesWhatIsStillStaged) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("first.txt", TextBytes("first")));
  layout.blocks.push_back(StoredEntry("help\\INDEX.TXT", TextBytes("index")));
  layout.blocks.push_back(StoredEntry("help\\sub\\KEYS.TXT", TextBytes("keys")));
  layout.blocks.push_back(StoredEntry("last.txt", TextBytes("last")));
  layout.blocks.push_back(ClosingBlock());
  WriteArchive(layout);
  PlantAt = TargetFile("help");
  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;
  HostRecord record;
  ExtractHost host = RecordingHost(&record, "", 0);
  host.show_status = PlantAtLastEntry;
  PathBuffer target = "";
  ASSERT_EQ(kPortOk, PortSystemPath(target_.c_str(), target, sizeof target - 1));
  EXPECT_EQ(1, ExtractArchive(&host, archive_path_.c_str(), target));
  ASSERT_EQ(1u, record.messages.size());
  EXPECT_EQ(std::string("Cannot install file.\n") + std::strerror(EEXIST), record.messages[0].first);
  EXPECT_EQ(std::string(target) + "help", record.messages[0].second) << "the folder's full path";
  EXPECT_EQ((std::vector<std::string>{"first.txt", "help"}), ListDirectory(target_));
  EXPECT_EQ(TextBytes("planted"), ReadFileBytes(TargetFile("help")));
  EXPECT_EQ(TextBytes("first"), ReadFileBytes(TargetFile("first.txt")));
}

}  // namespace
