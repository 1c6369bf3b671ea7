// The results of whole extraction runs: every code that input can provoke,
// in the order of the run's steps, and what each leaves in the target.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "setup/product.h"
#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

// Builds archives block by block, extracts them and checks the result code, the target directory
// and what the run recorded. Most tests take a valid layout, change one field of it and write it
// through the fixture before the run; a few alter the finished bytes instead. Compressed entries
// share one model, so they have to be packed in the order in which they stand in the archive.
// Tests that loop over cases rebuild the fixture for each case where leftover files or records
// would blur the result.
class ExtractResultTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    // SetUp also runs again inside the looping tests, so the model has to be reset here for each
    // case to pack from a clean state.
    ResetLzModel(&model_);
  }
  LzModel model_;
};

TEST_F(ExtractResultTest, AGoodArchiveGivesZero) {
  ArchiveLayout layout = DefaultArchive();
  layout.main_header_size = 20;  // the run skips what lies behind the 13 bytes
  Bytes program = PatternBytes(20000, 1);
  Bytes text = TextBytes("Polaxenor Polaxenor Polaxenor help text, help text.");
  layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", program, 0));
  layout.blocks.push_back(SubBlock(TextBytes("archive comment")));
  // The final 1 makes the entry solid: it is packed against the history that the program before it
  // left in the model, so the run has to keep its decoder state from one entry to the next.
  layout.blocks.push_back(PackedEntry(&model_, "QZPX_US.HLP", text, 1));
  layout.blocks.back().extra_header_bytes = 9;  // bytes behind the name
  layout.blocks.push_back(StoredEntry("UnInst.exe", PatternBytes(5000, 2)));
  // Stored entries leave the decoder alone: the next solid entry still
  // reaches back into the help text.
  EntryStream after_stored;
  StartEntry(&model_, &after_stored, 1);
  // The match copies 20 bytes from as far back as the help text is long. That text has 51 bytes
  // and was the last thing packed, so distance 51 lands on its first byte and the entry unpacks to
  // "Polaxenor Polaxenor ", which is checked below as the first 20 bytes of text.
  EmitMatch(&model_, &after_stored, 20, static_cast<uint32_t>(text.size()));
  layout.blocks.push_back(CompressedEntry("QZPX.INI", after_stored.bits.bytes, after_stored.output, 1));
  layout.blocks.push_back(PackedEntry(&model_, "QZPX", Bytes(), 1));
  layout.blocks.push_back(ClosingBlock());
  WriteArchive(layout, 0x19000);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(program, ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_EQ(text, ReadFileBytes(TargetFile("QZPX_US.HLP")));
  EXPECT_EQ(PatternBytes(5000, 2), ReadFileBytes(TargetFile("UnInst.exe")));
  EXPECT_EQ(Bytes(text.begin(), text.begin() + 20), ReadFileBytes(TargetFile("QZPX.INI")));
  EXPECT_TRUE(PathExists(TargetFile("QZPX")));
  EXPECT_TRUE(ReadFileBytes(TargetFile("QZPX")).empty());
  EXPECT_TRUE(record_.messages.empty());
  // One status is recorded per file entry, in archive order; the sub-block and the closing block
  // add none.
  EXPECT_EQ((std::vector<std::string>{"QZPX.EXE", "QZPX_US.HLP", "UnInst.exe", "QZPX.INI", "QZPX"}),
            record_.statuses);
}

// An archive without an end-of-archive block, as older writers make it (the
// shipped payload's form), is whole when its closing block (0x79) ends the
// file; ending anywhere else it cannot be told from a copy cut short.
TEST_F(ExtractResultTest, WithoutAnEndBlockOnlyAClosingBlockAtTheFilesEndIsAnEnd) {
  const struct {
    const char* what;
    bool closing;
    Bytes behind;
    ExtractResult result;
  } cases[] = {
      {"the closing block ends the file", true, {}, 0},
      {"the last entry ends the file", false, {}, 2},
      {"a byte behind the closing block", true, {0x00}, 2},
      {"a sub-block behind the closing block", true, BlocksOnly([] {
         ArchiveLayout sub = DefaultArchive();
         sub.blocks.push_back(SubBlock(TextBytes("comment")));
         sub.without_end_block = 1;
         return sub;
       }()), 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest has already called SetUp once and calls TearDown once more after the body, so
    // tearing down first keeps the calls paired. Each case then starts with an empty target and an
    // empty record.
    TearDown();
    SetUp();
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", PatternBytes(3000, 1), 0));
    layout.blocks.push_back(StoredEntry("README.TXT", TextBytes("read me")));
    if (c.closing) layout.blocks.push_back(ClosingBlock());
    layout.without_end_block = 1;
    // The file is put together by hand because WriteArchive has no way to add bytes behind the
    // archive.
    WriteFileBytes(archive_path_, Concat(Concat(MakeStub(0x19000, 0), BuildArchive(layout)), c.behind));
    EXPECT_EQ(c.result, Run());
    // The statuses are the same for result 2, so the missing end is not reported before both
    // entries have been walked.
    EXPECT_EQ((std::vector<std::string>{"QZPX.EXE", "README.TXT"}), record_.statuses) << "both entries walked";
    EXPECT_TRUE(record_.messages.empty());
  }
}

TEST_F(ExtractResultTest, NoFileOrNoArchiveGivesTwo) {
  EXPECT_EQ(2, Run()) << "the archive file does not exist";
  WriteFileBytes(archive_path_, MakeStub(0x19000, 0));
  EXPECT_EQ(2, Run()) << "no archive in the file";
  WriteFileBytes(archive_path_, Bytes());
  EXPECT_EQ(2, Run()) << "empty file";
  // The three runs share one target, so a single look at the end covers them all.
  EXPECT_TRUE(ListDirectory(target_).empty());
  EXPECT_TRUE(record_.messages.empty());
}

// A main header that says it is shorter than its own 13 fixed bytes is no
// main header: following its size would lead back into it.
TEST_F(ExtractResultTest, MainHeaderSizeBelowThirteenGivesTwo) {
  // 12 is the largest size still below the 13 fixed bytes, and 0 would not move the walk forward
  // at all.
  for (uint16_t size : {0, 7, 12}) {
    // The header is tried both at the very start of the file and behind a stub.
    for (size_t stub : {size_t{0}, size_t{0x19000}}) {
      SCOPED_TRACE("header_size " + std::to_string(size) + ", stub " + std::to_string(stub));
      ArchiveLayout layout = DefaultArchive();
      layout.main_header_size = size;
      layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("program")));
      WriteArchive(layout, stub);
      EXPECT_EQ(2, Run());
      EXPECT_TRUE(ListDirectory(target_).empty());
      // No status means that the run stopped before it reached the file entry.
      EXPECT_TRUE(record_.statuses.empty());
    }
  }
}

TEST_F(ExtractResultTest, FirstEntryContinuedFromAnotherVolumeGivesTwo) {
  ArchiveLayout layout = DefaultArchive();
  layout.main_flags = 0x0001;
  // This makes the continued entry the second block but still the first file entry, so the result
  // shows that the check goes by file entries and not by blocks.
  layout.blocks.push_back(SubBlock(Bytes()));  // sub-blocks are no file entries
  ArchiveBlock first = StoredEntry("QZPX.EXE", TextBytes("tail of a file"));
  first.flags |= 0x0001;
  layout.blocks.push_back(first);
  layout.blocks.push_back(StoredEntry("QZPX_US.HLP", TextBytes("help")));
  WriteArchive(layout);
  EXPECT_EQ(2, Run());
  EXPECT_TRUE(ListDirectory(target_).empty());
}

TEST_F(ExtractResultTest, ALaterEntryContinuedFromAnotherVolumeIsNoFailure) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("a.txt", TextBytes("a")));
  ArchiveBlock second = StoredEntry("b.txt", TextBytes("b"));
  // Bit 0x0001 matters on the first file entry only. Here it is on the second, which is extracted
  // like a whole one.
  second.flags |= 0x0001;
  layout.blocks.push_back(second);
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(TextBytes("b"), ReadFileBytes(TargetFile("b.txt")));
}

TEST_F(ExtractResultTest, WalkEndingInsideAVolumeSetGivesTwo) {
  ArchiveLayout layout = DefaultArchive();
  // The archive is marked as part of a volume set, and its last file entry says that it goes on
  // elsewhere. a.txt is complete in itself, yet it must not appear in the target either.
  layout.main_flags = 0x0001;
  layout.blocks.push_back(StoredEntry("a.txt", TextBytes("a")));
  ArchiveBlock last = StoredEntry("b.txt", TextBytes("first part"));
  last.flags |= 0x0002;  // continued in the next volume
  layout.blocks.push_back(last);
  WriteArchive(layout);
  EXPECT_EQ(2, Run());
  EXPECT_TRUE(ListDirectory(target_).empty()) << "an incomplete archive installs nothing";
}

TEST_F(ExtractResultTest, AContinuedEntryFollowedByAnotherEndsNormally) {
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock split = StoredEntry("a.txt", TextBytes("a"));
  // b.txt follows without the flag, so the walk does not end on a split entry.
  split.flags |= 0x0002;
  layout.blocks.push_back(split);
  layout.blocks.push_back(StoredEntry("b.txt", TextBytes("b")));
  WriteArchive(layout);
  EXPECT_EQ(0, Run()) << "split_after follows the last file entry";
}

struct VersionCase {
  uint8_t version;
  int result;
};

TEST_F(ExtractResultTest, VersionsOutsideThirteenToTwentyEndTheRunWithOne) {
  // 13 and 20 are the ends of the accepted range, 12 and 21 their nearest neighbours outside it;
  // 29 lies further off.
  const VersionCase cases[] = {{29, 1}, {21, 1}, {12, 1}, {13, 0}, {20, 0}};
  for (const VersionCase& c : cases) {
    TearDown();
    SetUp();
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry("before.txt", TextBytes("before")));
    ArchiveBlock odd = StoredEntry("odd.txt", TextBytes("odd version"));
    odd.version = c.version;
    // 0x21 includes the DOS read-only bit 0x01, so applying the attributes would show in the
    // st_mode compared below.
    odd.attributes = 0x21;
    layout.blocks.push_back(odd);
    layout.blocks.push_back(StoredEntry("after.txt", TextBytes("after")));
    WriteArchive(layout);
    // The old file is in place before the run, and its state is taken before the run too, so any
    // write to it can be noticed afterwards.
    WriteFileBytes(TargetFile("odd.txt"), TextBytes("old"));
    struct stat old_info;
    ASSERT_EQ(0, stat(TargetFile("odd.txt").c_str(), &old_info));
    EXPECT_EQ(c.result, Run()) << "version " << int(c.version);
    // A failed run puts nothing in place, the entries before the odd one
    // neither.
    EXPECT_EQ(c.result == 0, PathExists(TargetFile("before.txt"))) << "version " << int(c.version);
    EXPECT_EQ(c.result == 0, PathExists(TargetFile("after.txt"))) << "version " << int(c.version);
    if (c.result != 0) {
      EXPECT_EQ(TextBytes("old"), ReadFileBytes(TargetFile("odd.txt")))
          << "nothing is written for the entry";
      EXPECT_TRUE(record_.messages.empty());
      struct stat info;
      ASSERT_EQ(0, stat(TargetFile("odd.txt").c_str(), &info));
      EXPECT_EQ(old_info.st_mode, info.st_mode) << "the entry's attributes (read-only) are not set";
      EXPECT_EQ(old_info.st_mtime, info.st_mtime) << "nor its time";
      // The old file is the only thing left, so the failed run leaves no working files in the
      // target either.
      EXPECT_EQ((std::vector<std::string>{"odd.txt"}), ListDirectory(target_));
    }
  }
}

TEST_F(ExtractResultTest, AStoredChecksumFailureRemovesTheFileAndGivesThree) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("good.txt", TextBytes("good")));
  ArchiveBlock bad = StoredEntry("bad.txt", TextBytes("bad content"));
  // Flipping one bit of the stored checksum is enough: the data is intact, but its checksum can no
  // longer match.
  bad.data_crc ^= 1;
  layout.blocks.push_back(bad);
  layout.blocks.push_back(StoredEntry("later.txt", TextBytes("later")));
  WriteArchive(layout);
  EXPECT_EQ(3, Run());
  EXPECT_FALSE(PathExists(TargetFile("good.txt"))) << "not put in place before the whole archive checked out";
  EXPECT_FALSE(PathExists(TargetFile("bad.txt")));
  EXPECT_FALSE(PathExists(TargetFile("later.txt"))) << "the run ends after the failed entry";
  ASSERT_EQ(1u, record_.messages.size());
  EXPECT_EQ("Cannot install file.", record_.messages[0].first);
  EXPECT_EQ("bad.txt", record_.messages[0].second) << "the caption is the entry name";
}

TEST_F(ExtractResultTest, MessagesFollowTheInterfaceLanguage) {
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock bad = StoredEntry("sub/bad.txt", TextBytes("bad"));
  bad.data_crc ^= 1;
  layout.blocks.push_back(bad);
  WriteArchive(layout);
  const struct {
    int32_t language;
    const char* text;  // null: no message
  } cases[] = {{2, "Kann nicht die Datei installieren."}, {1, "Cannot install file."}, {0, nullptr}};
  for (const auto& c : cases) {
    // Each language gets a record of its own, so the count of one message below is not raised by
    // the case before.
    HostRecord record;
    ExtractHost host = RecordingHost(&record, "", 0);
    CutFilePrefix();
    UiLanguage = c.language;
    // The run takes a writable buffer. Of the two zero bytes added, one ends the string and the
    // other leaves room for one more character.
    std::vector<char> target(target_.begin(), target_.end());
    target.resize(target.size() + 2, '\0');
    EXPECT_EQ(3, ExtractArchive(&host, archive_path_.c_str(), target.data()));
    // Language 0 silences the message but not the failure: the result is still 3.
    if (c.text == nullptr) {
      EXPECT_TRUE(record.messages.empty());
    } else {
      ASSERT_EQ(1u, record.messages.size());
      EXPECT_EQ(c.text, record.messages[0].first);
      // The entry was named with a slash, but the caption shows it with a backslash.
      EXPECT_EQ("sub\\bad.txt", record.messages[0].second);
    }
  }
}

TEST_F(ExtractResultTest, AnEmptyEntryPassesAgainstZero) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("empty.txt", Bytes()));
  // The CRC-32 of no bytes is 0. Asserting it here makes sure that the run really is tested
  // against a stored zero.
  ASSERT_EQ(0u, layout.blocks[0].data_crc);
  WriteArchive(layout);
  EXPECT_EQ(0, Run());
  EXPECT_TRUE(PathExists(TargetFile("empty.txt")));
}

TEST_F(ExtractResultTest, CompressedEntriesOfVersionFifteenAreNotDecoded) {
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock old = PackedEntry(&model_, "old.txt", TextBytes("compressed long ago"), 0);
  // 15 lies within the accepted 13 to 20, so the run does not end with 1. It fails with 3 instead,
  // since the undecoded entry cannot meet its checksum.
  old.version = 15;
  layout.blocks.push_back(old);
  WriteArchive(layout);
  EXPECT_EQ(3, Run());
  EXPECT_FALSE(PathExists(TargetFile("old.txt")));

  ArchiveLayout empty_spec = DefaultArchive();
  ArchiveBlock empty = PackedEntry(&model_, "empty.txt", Bytes(), 0);
  empty.version = 13;
  empty_spec.blocks.push_back(empty);
  WriteArchive(empty_spec);
  EXPECT_EQ(0, Run()) << "an empty entry with data_crc 0 passes undecoded";
  EXPECT_TRUE(PathExists(TargetFile("empty.txt")));
}

// Damage that a compressed entry can suffer; each finishes and leaves no
// file. Damaged data fails its checksum (3, with the file's message); an
// archive cut inside the entry's data area is found by the walk before the
// entry (2, the setup file's own damage, no message).
enum Damage { kTruncatedArchive, kFlippedBits, kGarbageWithHugeSize, kZerosWithHugeSize, kCutStream };

TEST_F(ExtractResultTest, DamagedCompressedDataFailsTheChecksum) {
  for (Damage damage : {kTruncatedArchive, kFlippedBits, kGarbageWithHugeSize, kZerosWithHugeSize, kCutStream}) {
    TearDown();
    SetUp();
    Bytes content = PatternBytes(60000, 5);
    for (size_t i = 0; i < content.size(); i += 7) content[i] = 'a';
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", content, 0));
    // The reference stays valid because no block is added to the vector after this point.
    ArchiveBlock& entry = layout.blocks[0];
    switch (damage) {
      case kTruncatedArchive: break;  // cut below, after building
      case kFlippedBits:
        // Bytes 200, 1197, 2194 and so on are changed, which leaves the start of the stream
        // intact: decoding begins on good data and goes wrong on the way.
        for (size_t i = 200; i < entry.data.size(); i += 997) entry.data[i] ^= 0x5A;
        break;
      case kGarbageWithHugeSize:
        entry.data = PatternBytes(3000, 77);
        // The header now promises 2147483632 bytes, 16 short of 2 GiB, from 3000 bytes of input.
        // The run has to come to an end all the same, and the checksum is still that of the real
        // content.
        entry.unpacked_size = 0x7FFFFFF0u;
        break;
      case kZerosWithHugeSize:
        entry.data.assign(3000, 0);
        entry.unpacked_size = 0x7FFFFFF0u;
        break;
      case kCutStream:
        // The stream is halved before the archive is built, so the walk finds a complete entry and
        // only the checksum gives the loss away.
        entry.data.resize(entry.data.size() / 2);
        break;
    }
    Bytes archive = BuildArchive(layout);
    // The last third is dropped, so of 30000 bytes 20000 would stay. As this happens after
    // building, the entry's header still promises all of its data.
    if (damage == kTruncatedArchive) archive.resize(archive.size() - archive.size() / 3);
    WriteFileBytes(archive_path_, archive);
    const bool cut = damage == kTruncatedArchive;
    EXPECT_EQ(cut ? 2 : 3, Run()) << "damage " << damage;
    EXPECT_FALSE(PathExists(TargetFile("QZPX.EXE"))) << "damage " << damage;
    EXPECT_EQ(cut ? 0u : 1u, record_.messages.size()) << "damage " << damage;
  }
}

TEST_F(ExtractResultTest, OlderFormatUsesTheLegacySum) {
  ArchiveLayout layout = DefaultArchive();
  layout.legacy = 1;
  Bytes content = TextBytes("checked by the 16-bit sum");
  ArchiveBlock entry = StoredEntry("legacy.txt", content);
  // The older format checks entries against a 16-bit sum, so the value set by StoredEntry has to
  // be replaced.
  entry.data_crc = ReferenceLegacySum16(content);
  layout.blocks.push_back(entry);
  WriteArchive(layout, 0x2000);
  EXPECT_EQ(0, Run());
  EXPECT_EQ(content, ReadFileBytes(TargetFile("legacy.txt")));

  // The same entry is written again with only its checksum changed, so the failure can come from
  // nothing else.
  layout.blocks[0].data_crc = ReferenceCrc32(content);
  WriteArchive(layout, 0x2000);
  EXPECT_EQ(3, Run()) << "a CRC-32 is not what the older format stores";
}

}  // namespace
