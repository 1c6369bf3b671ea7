// Damaged copies of a real setup file, as a broken download or a bad disk
// leaves them: cut short at many places (block boundaries among them), one
// bit flipped in a name, a size field, a header checksum, a flag or the
// last entry's data, a few bytes spliced in or out. None may pass for a
// whole setup file: setup-unpack test and extract and the installer's own run
// (ExtractArchive) never give 0, and list gives 0 only for damage in entry
// data, which it does not read. Each run goes over a target that holds an
// older install of the product.
//
// The path of setup-unpack is the first argument of this test program.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "setup/languages.h"
#include "tests/pack/pack_test_support.h"
#include "tests/support/test_files.h"

namespace {

std::string SetupUnpackProgram;

// A product of a few small files: compressed and stored entries, a folder,
// language files and the main program, and its older release, which holds
// the same names with other bytes.
std::vector<SourceEntry> Product(const std::string& release) {
  return {
      {"QZPX.EXE", TextLikeBytes(20000, release == "3.85" ? 1 : 2)},
      {"QZPX_DE.HLP", TextBytes("QZ Polaxenor " + release + " Hilfe: Messreihen, Kalibrierung, Export")},
      {"QZPX_US.HLP", TextBytes("QZ Polaxenor " + release + " help: measurement series, calibration")},
      {"README.TXT", TextBytes("QZ Polaxenor " + release + "\r\nRead me first.\r\n")},
      {"samples/data.csv", TextLikeBytes(6000, release == "3.85" ? 3 : 4)},
      {"UnInst.exe", RandomBytes(3000, release == "3.85" ? 5 : 6)},
  };
}

// What a folder holds: each file's path below it ('/') and its bytes.
typedef std::map<std::string, Bytes> FolderState;

FolderState ReadFolder(const std::string& folder) {
  FolderState state;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
    if (!item.is_regular_file()) continue;
    state[std::filesystem::relative(item.path(), folder).string()] = ReadFileBytes(item.path().string());
  }
  return state;
}

FolderState StateOf(const std::vector<SourceEntry>& entries) {
  FolderState state;
  for (const SourceEntry& entry : entries) state[entry.name] = entry.content;
  return state;
}

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// setup-unpack with the arguments; its exit status, -1 when it did not exit.
int RunUnpack(const std::vector<std::string>& arguments, const std::string& scratch) {
  std::string command = Quoted(SetupUnpackProgram);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  command += " > " + Quoted(scratch + "/out.txt") + " 2> " + Quoted(scratch + "/errors.txt");
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Where the blocks of the intact setup file lie.
struct SetupLayout {
  ParsedArchive archive;
  size_t main_header;  // offset of the main header
  size_t end_block;    // offset of the end-of-archive block
  size_t size;         // of the whole file
  size_t HeaderAt(size_t entry) const {
    return archive.entries[entry].data_offset - archive.entries[entry].header_size;
  }
  size_t EntryNamed(const std::string& name) const {
    for (size_t i = 0; i < archive.entries.size(); ++i) {
      if (archive.entries[i].name == name) return i;
    }
    ADD_FAILURE() << "no entry " << name;
    return 0;
  }
};

Bytes Cut(const Bytes& setup, size_t size) { return Bytes(setup.begin(), setup.begin() + static_cast<long>(size)); }

Bytes Flip(const Bytes& setup, size_t at, int bit) {
  Bytes damaged = setup;
  damaged[at] ^= static_cast<uint8_t>(1u << bit);
  return damaged;
}

Bytes Splice(const Bytes& setup, size_t at, size_t remove, const Bytes& insert) {
  Bytes damaged(setup.begin(), setup.begin() + static_cast<long>(at));
  damaged.insert(damaged.end(), insert.begin(), insert.end());
  damaged.insert(damaged.end(), setup.begin() + static_cast<long>(at + remove), setup.end());
  return damaged;
}

// One damaged copy and what each way of reading it gives: the statuses of
// setup-unpack list, test and extract, and the result of the installer's run
// (ExtractArchive), whose test run gives what setup-unpack test does.
// setup-unpack walks the headers before it runs and stops at damage there;
// the run meets it where it lies, after the entries in front of it.
struct DamagedSetup {
  std::string what;
  std::function<Bytes(const Bytes& setup, const SetupLayout& layout)> damage;
  int list, test, extract, run;
};

std::vector<DamagedSetup> DamagedSetups() {
  const Bytes spliced = {0x52, 0x61, 0x72};
  return {
      // Cut short.
      {"cut inside the marker block", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.main_header - 3); }, 2, 2, 2, 2},
      {"cut inside the main header", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.main_header + 9); }, 2, 2, 2, 2},
      {"cut behind the main header", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.HeaderAt(0)); }, 2, 2, 2, 2},
      {"cut inside the first file header", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.HeaderAt(0) + 12); }, 2, 2, 2, 2},
      {"cut inside the first name", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.HeaderAt(0) + 34); }, 2, 2, 2, 2},
      {"cut inside the first entry's data",
       [](const Bytes& s, const SetupLayout& l) {
         return Cut(s, l.archive.entries[0].data_offset + l.archive.entries[0].packed_size / 2);
       }, 2, 2, 2, 2},
      {"cut on the boundary behind the first entry", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.HeaderAt(1)); }, 2, 2, 2, 2},
      {"cut on the boundary before the last entry",
       [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.HeaderAt(l.archive.entries.size() - 1)); }, 2, 2, 2, 2},
      {"cut on the boundary before the end block", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.end_block); }, 2, 2, 2, 2},
      {"cut inside the end block", [](const Bytes& s, const SetupLayout& l) { return Cut(s, l.size - 1); }, 2, 2, 2, 2},
      // One bit flipped.
      {"a bit of a name (QZPX_DE.HLP becomes QZPX_DA.HLP)",
       [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.HeaderAt(l.EntryNamed("QZPX_DE.HLP")) + 32 + 6, 2); }, 2, 2, 2, 2},
      {"the top bit of the first entry's packed size",
       [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.HeaderAt(0) + 7 + 3, 7); }, 2, 2, 2, 2},
      {"the low bit of the second entry's packed size",
       [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.HeaderAt(1) + 7, 0); }, 2, 2, 2, 2},
      {"a bit of an unpacked size", [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.HeaderAt(2) + 11, 4); }, 2, 2, 2, 2},
      {"a bit of a header checksum", [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.HeaderAt(3), 3); }, 2, 2, 2, 2},
      {"the data area flag of a file header", [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.HeaderAt(1) + 4, 7); }, 2, 2, 2, 2},
      {"a bit of the main header's flags", [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.main_header + 3, 1); }, 2, 2, 2, 2},
      {"the end block's type", [](const Bytes& s, const SetupLayout& l) { return Flip(s, l.end_block + 2, 0); }, 2, 2, 2, 2},
      {"a bit of the last entry's data",
       [](const Bytes& s, const SetupLayout& l) {
         const ParsedEntry& last = l.archive.entries.back();
         return Flip(s, last.data_offset + last.packed_size / 2, 5);
       }, 0, 3, 3, 3},
      // Bytes spliced in or out.
      {"three bytes spliced into the first entry's data",
       [spliced](const Bytes& s, const SetupLayout& l) {
         return Splice(s, l.archive.entries[0].data_offset + 100, 0, spliced);
       }, 2, 2, 2, 3},
      {"three bytes cut out of the last entry's data",
       [](const Bytes& s, const SetupLayout& l) {
         const ParsedEntry& last = l.archive.entries.back();
         return Splice(s, last.data_offset + last.packed_size / 2, 3, {});
       }, 2, 2, 2, 3},
      {"three bytes spliced in before the end block",
       [spliced](const Bytes& s, const SetupLayout& l) { return Splice(s, l.end_block, 0, spliced); }, 2, 2, 2, 2},
      {"three bytes spliced in between two entries",
       [spliced](const Bytes& s, const SetupLayout& l) { return Splice(s, l.HeaderAt(2), 0, spliced); }, 2, 2, 2, 2},
  };
}

class DamagedSetupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    scratch_ = new PackScratch();
    // The product's older release, installed: the target every run goes over.
    WriteSourceEntries(scratch_->source, Product("3.84"));
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(*scratch_, PackCall(), "old.exe", &report)) << report.message;
    old_install_ = scratch_->root + "/old-install";
    HostRecord record;
    SelectLanguageRows(1, 1, 1);
    ASSERT_EQ(kExtractOk, RunExtraction(scratch_->root + "/old.exe", old_install_, &record));
    ASSERT_TRUE(StateOf(Product("3.84")) == ReadFolder(old_install_));

    // The new release as setup-pack makes it: a stub, then the archive.
    std::filesystem::remove_all(scratch_->source);
    WriteSourceEntries(scratch_->source, Product("3.85"));
    const std::string stub = scratch_->root + "/stub.exe";
    WriteFileBytes(stub, MinimalPe(0x1000));
    PackCall call;
    call.stub_path = stub;
    ASSERT_EQ(kPackOk, PackScratchFolder(*scratch_, call, "setup.exe", &report)) << report.message;
    setup_ = new Bytes(ReadFileBytes(scratch_->root + "/setup.exe"));
    layout_ = new SetupLayout();
    layout_->main_header = 0x1200 + 7;
    layout_->archive = ParseArchive(*setup_, 0x1200);
    layout_->end_block = layout_->archive.end - 7;
    layout_->size = setup_->size();
    ASSERT_EQ(6u, layout_->archive.entries.size());
    ASSERT_EQ(0x7B, layout_->archive.last_block_type);
    ASSERT_EQ(layout_->size, layout_->archive.end) << "the end block ends the file";
  }
  static void TearDownTestSuite() {
    delete layout_;
    delete setup_;
    delete scratch_;
  }

  // A fresh copy of the older install at folder.
  static void InstallOldRelease(const std::string& folder) {
    std::filesystem::remove_all(folder);
    std::filesystem::copy(old_install_, folder, std::filesystem::copy_options::recursive);
  }

  // What a run over the older install may leave: files of the older release
  // or of the new one, each whole, under their own names. Nothing else.
  static void ExpectOnlyWholeFiles(const std::string& folder) {
    const FolderState old_files = StateOf(Product("3.84"));
    const FolderState new_files = StateOf(Product("3.85"));
    for (const auto& [name, bytes] : ReadFolder(folder)) {
      const auto old_file = old_files.find(name);
      const auto new_file = new_files.find(name);
      ASSERT_TRUE(old_file != old_files.end() || new_file != new_files.end()) << "a file of no release: " << name;
      EXPECT_TRUE((old_file != old_files.end() && old_file->second == bytes) ||
                  (new_file != new_files.end() && new_file->second == bytes))
          << name << " holds bytes of neither release";
    }
  }

  static PackScratch* scratch_;
  static std::string old_install_;
  static Bytes* setup_;
  static SetupLayout* layout_;
};

PackScratch* DamagedSetupTest::scratch_ = nullptr;
std::string DamagedSetupTest::old_install_;
Bytes* DamagedSetupTest::setup_ = nullptr;
SetupLayout* DamagedSetupTest::layout_ = nullptr;

TEST_F(DamagedSetupTest, TheIntactSetupFileInstallsOverTheOlderRelease) {
  const std::string path = scratch_->root + "/intact.exe";
  WriteFileBytes(path, *setup_);
  EXPECT_EQ(0, RunUnpack({"list", path}, scratch_->root));
  EXPECT_EQ(0, RunUnpack({"test", path}, scratch_->root));
  const std::string target = scratch_->root + "/intact-target";
  InstallOldRelease(target);
  EXPECT_EQ(0, RunUnpack({"extract", path, target}, scratch_->root));
  EXPECT_TRUE(StateOf(Product("3.85")) == ReadFolder(target)) << "the new release, whole";
}

TEST_F(DamagedSetupTest, NoDamagedCopyPassesForAWholeOne) {
  for (const DamagedSetup& row : DamagedSetups()) {
    SCOPED_TRACE(row.what);
    const Bytes damaged = row.damage(*setup_, *layout_);
    ASSERT_NE(*setup_, damaged);
    const std::string path = scratch_->root + "/damaged.exe";
    WriteFileBytes(path, damaged);

    EXPECT_EQ(row.list, RunUnpack({"list", path}, scratch_->root));
    EXPECT_EQ(row.test, RunUnpack({"test", path}, scratch_->root));
    const std::string tool_target = scratch_->root + "/tool-target";
    InstallOldRelease(tool_target);
    EXPECT_EQ(row.extract, RunUnpack({"extract", path, tool_target}, scratch_->root));
    ExpectOnlyWholeFiles(tool_target);

    const std::string run_target = scratch_->root + "/run-target";
    InstallOldRelease(run_target);
    HostRecord record;
    SelectLanguageRows(1, 1, 1);
    EXPECT_EQ(row.run, RunExtraction(path, run_target, &record));
    ExpectOnlyWholeFiles(run_target);
    HostRecord verify_record;
    EXPECT_EQ(row.test, RunExtraction(path, "unused", &verify_record, "", 1));
  }
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SETUP-UNPACK\n", argv[0]);
    return 64;
  }
  SetupUnpackProgram = argv[1];
  return RUN_ALL_TESTS();
}
