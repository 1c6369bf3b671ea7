// The block walk: file headers, sub-blocks, passed-over blocks, the ways the
// walk ends, and the normalisation of every file header it returns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace {

// Builds small archives in memory, opens them as streams and steps through their blocks with
// NextBlock, checking what it returns, where it leaves the stream and how the walk ends. Opening
// has a fixed order: the archive is located, then its main header is skipped, then the walk
// begins. A step returns 32 plus the name length for a file header, nonzero for a sub-block and 0
// when the walk is over. After a 0, walk_end tells a sound end from damage. Between steps the
// caller must seek to next_block, as NextBlock does not pass over the data of a block it returns.
class BlockWalkTest : public ::testing::Test {
 protected:
  // Closes just the fixture's own stream. Tests that make a local stream close it themselves.
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  // Opens the archive and stands behind its main header, as the run does.
  void Open(const ArchiveLayout& layout) { OpenBytes(BuildArchive(layout)); }
  // Closes the stream before it first, since the tests that loop over cases open a new archive
  // each round. The context is new as well, so no walk state carries over. A failed ASSERT here
  // leaves this function, not the calling test.
  void OpenBytes(const Bytes& archive) {
    if (stream_ != nullptr) std::fclose(stream_);
    context_ = NewContext();
    stream_ = StreamOf(archive);
    context_->archive_stream = stream_;
    ASSERT_NE(kLocateNone, LocateArchive(context_.get()));
    ASSERT_EQ(0, SkipMainHeader(context_.get()));
  }
  // Every step leaves archive_at where the stream really stands.
  int Next() {
    // The position is compared after every step, including those that return 0, because later
    // seeks and reads rely on archive_at.
    const int count = NextBlock(context_.get(), kEntryOrSubBlock);
    EXPECT_EQ(std::ftell(stream_), context_->archive_at) << "archive_at after NextBlock";
    return count;
  }
  // A file header leaves the stream behind the header and a sub-block leaves it at the block's
  // start, so both need this seek before the next step.
  void SkipToNext() { SeekArchive(context_.get(), context_->next_block); }

  ContextHolder context_;
  FILE* stream_ = nullptr;
};

TEST_F(BlockWalkTest, ReturnsFileHeadersAndSubBlocksAndPassesOverTheRest) {
  ArchiveLayout layout = DefaultArchive();
  // Larger than the default 13 bytes, so the first block is found only if the header's own size
  // field is followed.
  layout.main_header_size = 18;
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("main program")));
  layout.blocks.push_back(SubBlock(TextBytes("comment data")));
  layout.blocks.push_back(ClosingBlock());  // another type (0x79): passed over
  ArchiveBlock second = StoredEntry("help/QZPX_DE.HLP", TextBytes("Hilfe"));
  second.extra_header_bytes = 5;
  layout.blocks.push_back(second);
  layout.blocks.push_back(SubBlock(Bytes()));
  layout.blocks.push_back(ClosingBlock());
  layout.without_end_block = 1;  // as an older writer ends it
  Open(layout);

  // The count is the 32 fixed bytes and the 8 characters of the name.
  EXPECT_EQ(32 + 8, Next());
  EXPECT_EQ(0x74, context_->last_block_type);
  EXPECT_STREQ("QZPX.EXE", context_->name);
  EXPECT_EQ(12u, context_->file_header.packed_size);
  EXPECT_EQ(0x30, context_->file_header.method);
  const int32_t first_start = context_->block_start;
  EXPECT_EQ(7 + 18, first_start);
  // With the block at 25, its 40 header bytes and 12 data bytes put the next one at 77.
  EXPECT_EQ(first_start + 40 + 12, context_->next_block);
  SkipToNext();

  const int32_t sub_start = static_cast<int32_t>(std::ftell(stream_));
  EXPECT_NE(0, Next());
  EXPECT_EQ(0x77, context_->last_block_type);
  EXPECT_EQ(sub_start, context_->block_start);
  EXPECT_EQ(sub_start, std::ftell(stream_)) << "the stream is back at the sub-block";
  // A sub-block's header takes 14 bytes, followed here by 12 bytes of data.
  EXPECT_EQ(sub_start + 14 + 12, context_->next_block);
  EXPECT_EQ(12u, context_->file_header.packed_size) << "file header fields unchanged";
  // The sub-block's type goes to last_block_type alone. The name length 8 and type 0x74 still
  // belong to the entry before it, so a caller can use that entry while handling its sub-blocks.
  EXPECT_EQ(8, context_->file_header.name_length);
  EXPECT_EQ(0x74, context_->file_header.block_type);
  SkipToNext();

  // This one call passes over the closing block and goes on to the second entry. The count leaves
  // out the 5 extra header bytes.
  EXPECT_EQ(32 + 16, Next());
  EXPECT_STREQ("help\\QZPX_DE.HLP", context_->name);
  // The next block does take the extra bytes into account: 48 for fixed fields and name, 5 extra
  // and 5 of data.
  EXPECT_EQ(context_->block_start + 32 + 16 + 5 + 5, context_->next_block);
  SkipToNext();

  EXPECT_NE(0, Next());
  EXPECT_EQ(0x77, context_->last_block_type);
  EXPECT_EQ(context_->block_start + 14, context_->next_block) << "no data area";
  SkipToNext();

  EXPECT_EQ(0, Next()) << "the closing block is passed over and the file ends";
  EXPECT_EQ(kWalkEnded, context_->walk_end);
}

TEST_F(BlockWalkTest, EndsAtTheEndOfArchiveBlock) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("main program")));
  layout.blocks.push_back(EndBlock());
  // Behind the end: nothing here belongs to the archive.
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("appended later")));
  layout.blocks.push_back(SubBlock(TextBytes("appended sub-block")));
  Open(layout);
  ASSERT_EQ(32 + 8, Next());
  SkipToNext();
  const int32_t end_start = static_cast<int32_t>(std::ftell(stream_));
  // The second call must give the same answer as the first. It can, because the stream is put back
  // at the end block and nothing behind it is read as an entry.
  for (int call = 1; call <= 2; ++call) {
    SCOPED_TRACE(call);
    EXPECT_EQ(0, Next());
    EXPECT_EQ(kWalkEnded, context_->walk_end);
    EXPECT_EQ(0x7B, context_->last_block_type);
    EXPECT_EQ(end_start, std::ftell(stream_)) << "the stream is back at the end block";
    EXPECT_EQ(12u, context_->file_header.packed_size) << "file header fields unchanged";
    EXPECT_STREQ("QZPX.EXE", context_->name);
  }
}

TEST_F(BlockWalkTest, EndsOnAHeaderSizeBelowSeven) {
  ArchiveLayout layout = DefaultArchive();
  // The last two bytes are the header size, low byte first: 6, one less than the seven bytes every
  // block header begins with.
  layout.blocks.push_back(RawBlock({0x00, 0x00, 0x74, 0x00, 0x80, 0x06, 0x00}));
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("never reached")));
  Open(layout);
  EXPECT_EQ(0, Next());
  EXPECT_EQ(kWalkDamaged, context_->walk_end);
}

// A block whose sizes put the next one at or before its own start: past 2^31
// the position turns negative; 0xFFFFFFD8 is minus the header's 40 bytes
// ("QZPX.EXE"), so the next block would be this one again, for ever. The walk
// must end rather than hand out any block twice.
TEST_F(BlockWalkTest, EndsWhenTheNextBlockWouldNotLieBehindThisOne) {
  const struct {
    uint32_t packed_size;
    const char* shape;
  } cases[] = {
      {0x7FFFFFF0u, "start + size wraps past 2^31"},
      {0xFFFFFFD8u, "start + header + size wraps to exactly the block's own start"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    ArchiveLayout layout = DefaultArchive();
    ArchiveBlock entry = StoredEntry("QZPX.EXE", TextBytes("x"));
    // The written size field is replaced while the data stays one byte long, so only the
    // arithmetic on the size is tested.
    entry.override_packed_size = 1;
    entry.packed_size = c.packed_size;
    layout.blocks.push_back(entry);
    Open(layout);
    std::vector<int32_t> starts;
    // The limit of four stops the test itself if the walk should loop. It is checked first, so no
    // further step is taken once it is reached.
    while (starts.size() < 4 && Next() > 0) {
      EXPECT_EQ(std::find(starts.begin(), starts.end(), context_->block_start), starts.end())
          << "the block at " << context_->block_start << " came again";
      starts.push_back(context_->block_start);
      SkipToNext();
    }
    EXPECT_LT(starts.size(), 4u) << "the walk does not end";
    EXPECT_EQ(kWalkDamaged, context_->walk_end);
  }
}

TEST_F(BlockWalkTest, EndsOnAHeaderCutOffByTheEndOfTheFile) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("data")));
  // The size field says 0x30, 48 bytes, but only eight are there before the file ends.
  layout.blocks.push_back(RawBlock({0x11, 0x22, 0x74, 0x00, 0x80, 0x30, 0x00, 0x05}));
  layout.without_end_block = 1;
  Open(layout);
  ASSERT_NE(0, Next());
  SkipToNext();
  EXPECT_EQ(0, Next());
  EXPECT_EQ(kWalkDamaged, context_->walk_end);
}

// Archives whose walk must not end soundly: each would pass for a whole
// archive with fewer entries (or other names) than it was made with. Each
// starts with a sound entry, which the walk returns; the damage follows,
// behind the blocks it returns before it ends.
struct WalkDamageCase {
  const char* what;
  // Appends to a layout that already holds the sound entry. The lambdas capture nothing, which
  // lets them convert to this plain function pointer.
  void (*damage)(ArchiveLayout* layout);
  // Counts the blocks handed out after the sound entry, which is not included.
  int returned;
};

ArchiveBlock SecondEntry() { return StoredEntry("QZPX_US.HLP", TextBytes("help text")); }

// Where the damaged block comes directly behind the sound entry, nothing more is returned. Where
// the fault is that the file stops without a proper end, the block before that point is still
// returned, so the count is 1.
const WalkDamageCase kWalkDamage[] = {
    {"a file header whose checksum does not match",
     [](ArchiveLayout* l) {
       l->blocks.push_back(SecondEntry());
       l->blocks.back().bad_header_crc = 1;
     },
     0},
    {"a file header without the data area flag",
     [](ArchiveLayout* l) {
       l->blocks.push_back(SecondEntry());
       l->blocks.back().without_data_flag = 1;
     },
     0},
    {"a name longer than the header",
     [](ArchiveLayout* l) {
       l->blocks.push_back(SecondEntry());
       l->blocks.back().override_name_length = 1;
       // The name has 11 characters and the header room for no more, so a length of 40 would reach
       // into the data behind it.
       l->blocks.back().name_length = 40;
     },
     0},
    {"a packed size reaching past the end of the file",
     [](ArchiveLayout* l) {
       l->blocks.push_back(SecondEntry());
       l->blocks.back().override_packed_size = 1;
       // One mebibyte, far more than the few bytes that follow. The position does not overflow
       // here, so this is a different check from the wrapping sizes above.
       l->blocks.back().packed_size = 0x00100000u;
     },
     0},
    {"an end-of-archive block whose checksum does not match",
     [](ArchiveLayout* l) {
       // The size field says 7 and seven bytes are present, so the length is sound and only the
       // checksum can give the block away.
       l->blocks.push_back(RawBlock({0x00, 0x00, 0x7B, 0x00, 0x40, 0x07, 0x00}));
       l->without_end_block = 1;
     },
     0},
    {"an end-of-archive block cut off",
     [](ArchiveLayout* l) {
       // Five bytes end before the size field, so the type 0x7B alone must not count as a sound
       // end.
       l->blocks.push_back(RawBlock({0x3D, 0x7B, 0x7B, 0x00, 0x40}));
       l->without_end_block = 1;
     },
     0},
    {"the file ending behind an entry",
     [](ArchiveLayout* l) {
       l->blocks.push_back(SecondEntry());
       l->without_end_block = 1;
     },
     1},
    {"the file ending behind a sub-block",
     [](ArchiveLayout* l) {
       l->blocks.push_back(SubBlock(TextBytes("comment")));
       l->without_end_block = 1;
     },
     1},
    {"a closing block with an entry behind it where the file ends",
     [](ArchiveLayout* l) {
       // A closing block ends the archive soundly only when the file stops right behind it. With
       // an entry after it, the end of the file is damage again.
       l->blocks.push_back(ClosingBlock());
       l->blocks.push_back(SecondEntry());
       l->without_end_block = 1;
     },
     1},
    {"a closing block cut off",
     [](ArchiveLayout* l) {
       // The builder makes a correct closing block first and its last byte is then dropped, so the
       // cut is its only fault.
       Bytes closing = BlocksOnly([] {
         ArchiveLayout only = DefaultArchive();
         only.blocks.push_back(ClosingBlock());
         only.without_end_block = 1;
         return only;
       }());
       closing.resize(closing.size() - 1);
       l->blocks.push_back(RawBlock(closing));
       l->without_end_block = 1;
     },
     0},
};

TEST_F(BlockWalkTest, DamageIsNotTheEnd) {
  for (const WalkDamageCase& c : kWalkDamage) {
    SCOPED_TRACE(c.what);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("main program")));
    c.damage(&layout);
    Open(layout);
    ASSERT_EQ(32 + 8, Next()) << "the sound entry before the damage";
    SkipToNext();
    int steps = 0;
    // A walk that fails to end stops at 4 steps. No case expects more than 1, so the count below
    // then fails instead of the test hanging.
    while (Next() != 0 && steps < 4) {
      SkipToNext();
      ++steps;
    }
    EXPECT_EQ(c.returned, steps) << "blocks returned behind the sound entry";
    EXPECT_EQ(kWalkDamaged, context_->walk_end);
  }
}

// Where a header holds more than its fixed fields and name, its checksum may
// cover the whole header or end with the fixed fields (main header) or the
// name (file header).
TEST_F(BlockWalkTest, HeaderChecksumsOverTheWholeHeaderOrItsFixedPartAndName) {
  // The first two columns choose how far the checksum reaches, the next two spoil it. A spoilt
  // checksum must be refused whichever reach was used to make it.
  const struct {
    int main_fixed_only, entry_to_name, bad_main, bad_entry;
    bool main_sound, entry_sound;
  } cases[] = {
      {0, 0, 0, 0, true, true},
      {1, 1, 0, 0, true, true},
      {0, 0, 1, 0, false, true},
      {1, 0, 1, 0, false, true},
      {0, 0, 0, 1, true, false},
      {0, 1, 0, 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fixed only " << c.main_fixed_only << ", to name " << c.entry_to_name
                                    << ", bad " << c.bad_main << c.bad_entry);
    ArchiveLayout layout = DefaultArchive();
    // Seven bytes more than the default, so the whole header and its fixed part give different
    // spans to check.
    layout.main_header_size = 20;
    layout.main_header_crc_fixed_only = c.main_fixed_only;
    layout.bad_main_header_crc = c.bad_main;
    ArchiveBlock entry = StoredEntry("QZPX.EXE", TextBytes("main program"));
    // Nine bytes behind the name, so that a checksum ending with the name covers less than the
    // header.
    entry.extra_header_bytes = 9;
    entry.header_crc_to_name = c.entry_to_name;
    entry.bad_header_crc = c.bad_entry;
    layout.blocks.push_back(entry);
    // The fixture's Open is not used, because it demands that SkipMainHeader succeeds and some
    // cases here expect it to fail.
    ContextHolder context = NewContext();
    FILE* stream = StreamOf(BuildArchive(layout));
    context->archive_stream = stream;
    ASSERT_EQ(kLocateAtStart, LocateArchive(context.get()));
    EXPECT_EQ(c.main_sound, SkipMainHeader(context.get()) == 0);
    // The walk may start only behind an accepted main header, so the entry is not looked at in the
    // other cases.
    if (c.main_sound) {
      EXPECT_EQ(c.entry_sound ? 32 + 8 : 0, NextBlock(context.get(), kEntryOrSubBlock));
      EXPECT_EQ(c.entry_sound ? kWalkGoing : kWalkDamaged, context->walk_end);
      if (c.entry_sound) {
        EXPECT_STREQ("QZPX.EXE", context->name);
        // Even when the checksum covers only the part up to the name, the stream must stand behind
        // the 9 extra bytes, where the data begins.
        EXPECT_EQ(context->block_start + 32 + 8 + 9, std::ftell(stream)) << "behind the whole header";
      }
    }
    std::fclose(stream);
  }
}

TEST_F(BlockWalkTest, AMainHeaderReachingPastTheEndIsNoArchive) {
  ArchiveLayout layout = DefaultArchive();
  layout.main_header_size = 40;
  layout.without_end_block = 1;
  Bytes archive = BuildArchive(layout);
  // The main header would reach to 7 + 40 = 47. Cut at 30 the start is still found, so it is
  // SkipMainHeader that has to notice the missing bytes.
  archive.resize(30);
  ContextHolder context = NewContext();
  FILE* stream = StreamOf(archive);
  context->archive_stream = stream;
  ASSERT_EQ(kLocateAtStart, LocateArchive(context.get()));
  EXPECT_NE(0, SkipMainHeader(context.get()));
  std::fclose(stream);
}

// A header cut off inside its name by the end of the file: the name is what
// was read, never the rest of the entry before it in the name buffer.
TEST_F(BlockWalkTest, ANameCutOffByTheEndOfTheFileIsOnlyTheBytesRead) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("first-entry.txt", TextBytes("data")));
  layout.blocks.push_back(StoredEntry("B-second-entry.", TextBytes("more")));
  // The terms are the 7 bytes before the main header, the main header of 13, then the first
  // entry's fixed fields, its 15-character name and its 4 data bytes: 71.
  const size_t second_header_at = 7 + 13 + 32 + 15 + 4;
  Bytes archive = BuildArchive(layout);
  archive.resize(second_header_at + 32 + 1);  // the fixed fields and "B"
  OpenBytes(archive);
  ASSERT_EQ(32 + 15, Next());
  ASSERT_STREQ("first-entry.txt", context_->name);
  SkipToNext();
  // The walk takes a cut header as damage and returns no entry.
  EXPECT_EQ(0, Next());
  EXPECT_EQ(kWalkDamaged, context_->walk_end);
}

TEST_F(BlockWalkTest, LongNamesAreCutTo259Bytes) {
  ArchiveLayout layout = DefaultArchive();
  // 300 characters are 41 more than are kept. The different first letter shows that the cut is
  // made at the end of the name.
  std::string name(300, 'n');
  name[0] = 'L';
  layout.blocks.push_back(StoredEntry(name, TextBytes("long")));
  layout.blocks.push_back(StoredEntry("after", TextBytes("next")));
  Open(layout);
  // The count and name_length both report the shortened name, not the length in the archive.
  EXPECT_EQ(32 + 259, Next());
  EXPECT_EQ(259, context_->file_header.name_length);
  EXPECT_EQ(name.substr(0, 259), std::string(context_->name));
  SkipToNext();
  // The next block is found only if next_block counts all 300 name bytes. Using 259 would land 41
  // bytes too early.
  EXPECT_EQ(32 + 5, Next()) << "the data area is found through next_block";
  EXPECT_STREQ("after", context_->name);
}

struct NormaliseCase {
  uint8_t host_system;
  uint16_t flags;
  uint32_t attributes;
  const char* name;
  uint32_t expected_attributes;
  const char* expected_name;
};

TEST(NormaliseEntry, ForeignAttributesAndSeparators) {
  // For host 3 the attributes are replaced: 0x10 if all three bits of 0x00E0 are set in the flags,
  // otherwise 0x20. The row with 0x00C0 has only two of them and so counts as a file. Hosts 0, 1
  // and 2 keep their value, even where the flags hold all three bits.
  const NormaliseCase cases[] = {
      {3, 0x00E0, 0x41ED, "dir", 0x10, "dir"},          // Unix host, directory class
      {3, 0x0080, 0x81A4, "file", 0x20, "file"},        // Unix host, file
      {3, 0x00C0, 0x81A4, "two bits", 0x20, "two bits"},
      {2, 0x00E0, 0x21, "kept", 0x21, "kept"},          // Win32 keeps its own
      {1, 0x0000, 0x01, "os2", 0x01, "os2"},
      {0, 0x0000, 0x10, "dos", 0x10, "dos"},
      {2, 0x0000, 0x20, "a/b/c.txt", 0x20, "a\\b\\c.txt"},
      {2, 0x0000, 0x20, "a/b\\c/d", 0x20, "a\\b\\c\\d"},
  };
  for (const NormaliseCase& c : cases) {
    // The fields are set by hand in a new context, so NormaliseEntry is tested without a stream or
    // a walk.
    ContextHolder context = NewContext();
    context->file_header.host_system = c.host_system;
    context->file_header.flags = c.flags;
    context->file_header.attributes = c.attributes;
    std::strcpy(context->name, c.name);
    NormaliseEntry(context.get());
    EXPECT_EQ(c.expected_attributes, context->file_header.attributes) << c.name;
    EXPECT_STREQ(c.expected_name, context->name);
  }
}

TEST_F(BlockWalkTest, HeadersAreNormalisedAsTheyAreRead) {
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock entry = StoredEntry("sub/dir/file.txt", TextBytes("x"));
  entry.host_system = 3;
  entry.attributes = 0x81A4;
  // The flags name a directory although the attribute value is the one used for a file in the
  // table above. The expected 0x10 shows that the flags decide, and that NextBlock has already
  // applied the rule.
  entry.flags = 0x00E0;
  layout.blocks.push_back(entry);
  Open(layout);
  ASSERT_NE(0, Next());
  EXPECT_STREQ("sub\\dir\\file.txt", context_->name);
  EXPECT_EQ(0x10u, context_->file_header.attributes);
}

}  // namespace
