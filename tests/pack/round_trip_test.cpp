// Round trips: what the packer writes, the installer's extraction run gives
// back byte for byte, for data shapes that break compressors, at every level,
// with and without the entry cipher.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "tests/support/test_files.h"

namespace {

// Small shapes, all in one solid chain: each level and cipher setting packs
// them together, so entries also continue one another's window and codes.
std::vector<SourceEntry> SmallShapes() {
  Bytes text = TextLikeBytes(40000, 1);
  Bytes previous = SmallAlphabetBytes(30000, 12, 2);
  Bytes again = previous;  // in the next entry: matches reach back into the one before
  again.insert(again.end(), text.begin(), text.begin() + 5000);
  return {
      {"a_empty", {}},
      {"b_one_byte", {0x5A}},
      {"c_zeros", Bytes(70000, 0)},
      {"d_random", RandomBytes(20000, 3)},
      {"e_text.txt", text},
      {"f_runs", RunBytes(50000, 300, 4)},
      {"g_previous", previous},
      {"h_again", again},
      {"i_two_bytes", {0x00, 0xFF}},
      {"sub/j_text_tail.txt", TextLikeBytes(777, 5)},
  };
}

struct LevelCase {
  int level;
  const char* password;
  uint32_t segment_size;  // 0: the level's (one segment up to level 6, four above)
};

class RoundTripEveryLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(RoundTripEveryLevel, SmallShapesComeBackExactly) {
  PackScratch scratch;
  std::vector<SourceEntry> entries = SmallShapes();
  WriteSourceEntries(scratch.source, entries);
  PackCall call;
  call.level = GetParam().level;
  call.password = GetParam().password;
  call.segment_size = GetParam().segment_size;
  call.threads = 3;
  PackReport report;
  ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
  ExpectExtractsTo(scratch.root + "/out.rar", entries, call.password);
  EXPECT_EQ(entries.size(), report.entries);
  if (GetParam().segment_size != 0) {
    EXPECT_GE(report.segments, 10u);
  }
  // Text, zeros, runs and the repeated entry must shrink a lot.
  EXPECT_LT(report.output_bytes, 40000u + 20000u + 30000u);
}

std::string LevelCaseName(const ::testing::TestParamInfo<LevelCase>& info) {
  return "Level" + std::to_string(info.param.level) + (info.param.password[0] ? "Encrypted" : "Plain");
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTripEveryLevel,
                         ::testing::Values(LevelCase{1, "", 0}, LevelCase{2, "", 0}, LevelCase{3, "", 0},
                                           LevelCase{4, "", 0}, LevelCase{5, "", 0}, LevelCase{6, "", 0},
                                           LevelCase{7, "", 0}, LevelCase{8, "", 0}, LevelCase{9, "", 0},
                                           LevelCase{1, "pw", 0}, LevelCase{3, "Odd-length-pass", 0},
                                           LevelCase{6, "secret12", 0}, LevelCase{9, "0123456789abcdef!", 0}),
                         LevelCaseName);

// The same shapes cut into segments of 16 KiB, parsed on three threads: every
// level's parse starts afresh many times, in mid-entry too, and the coder
// carries the history and codes across.
INSTANTIATE_TEST_SUITE_P(ManySegments, RoundTripEveryLevel,
                         ::testing::Values(LevelCase{1, "", 16384}, LevelCase{2, "", 16384},
                                           LevelCase{3, "", 16384}, LevelCase{4, "", 16384},
                                           LevelCase{5, "", 16384}, LevelCase{6, "", 16384},
                                           LevelCase{7, "", 16384}, LevelCase{8, "", 16384},
                                           LevelCase{9, "", 16384}, LevelCase{1, "pw", 16384},
                                           LevelCase{3, "Odd-length-pass", 16384}, LevelCase{6, "secret12", 16384},
                                           LevelCase{9, "0123456789abcdef!", 16384}),
                         LevelCaseName);

// A 4 KiB block repeated exactly 2^20 bytes later can be matched (the longest
// distance); one byte farther it cannot. Both come back, and the near one
// costs about 4 KiB less.
TEST(RoundTripWindowEdge, RepeatsJustInsideAndJustPastOneMebibyte) {
  const size_t kBlock = 4096;
  Bytes block = RandomBytes(kBlock, 11);
  for (int level : {1, 6, 9}) {
    uint64_t sizes[2];
    for (int past = 0; past <= 1; past++) {
      PackScratch scratch;
      Bytes data = block;
      // 7-bit random bytes: the entry compresses, yet offers no long matches.
      Bytes filler = SmallAlphabetBytes((1u << 20) - kBlock + past, 128, 12);
      data.insert(data.end(), filler.begin(), filler.end());
      data.insert(data.end(), block.begin(), block.end());
      std::vector<SourceEntry> entries = {{"edge.bin", data}};
      WriteSourceEntries(scratch.source, entries);
      PackCall call;
      call.level = level;
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
      ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
      sizes[past] = report.output_bytes;
    }
    EXPECT_LT(sizes[0] + 3500, sizes[1]) << "level " << level;
  }
}

// Matches into the entry before, across an entry boundary that also crosses
// the window buffer's slides: a file larger than the buffer followed by a
// copy of its tail.
TEST(RoundTripWindowEdge, LargeEntryThenCopyOfItsTail) {
  PackScratch scratch;
  Bytes large = SmallAlphabetBytes(4u << 20, 20, 21);
  Bytes tail(large.end() - 300000, large.end());
  std::vector<SourceEntry> entries = {{"1_large.bin", large}, {"2_tail.bin", tail}};
  WriteSourceEntries(scratch.source, entries);
  PackCall call;
  call.level = 1;
  PackReport report;
  ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
  ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
  EXPECT_EQ(0u, report.stored_entries);
}

TEST(RoundTripManyFiles, TinyFilesShareTheirCodes) {
  PackScratch scratch;
  std::vector<SourceEntry> entries;
  for (int i = 0; i < 300; i++) {
    entries.push_back({"tiny/file" + std::to_string(1000 + i) + ".txt", TextLikeBytes(20 + (i * 37) % 90, 100 + i)});
  }
  WriteSourceEntries(scratch.source, entries);
  for (int level : {2, 6, 9}) {
    for (const char* password : {"", "tiny"}) {
      PackCall call;
      call.level = level;
      call.password = password;
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
      ExpectExtractsTo(scratch.root + "/out.rar", entries, password);
      // Most entries go out with the codes already in force.
      EXPECT_LT(report.symbols.table_sets, 60u) << "level " << level;
      EXPECT_GT(report.symbols.reused_codes, 200u) << "level " << level;
    }
  }
}

// Incompressible entries are stored, and the stored entries between
// compressed ones leave the window alone: later entries still match the
// compressed entries before them.
TEST(RoundTripStored, IncompressibleEntriesAreStoredAndLeaveTheWindowAlone) {
  PackScratch scratch;
  Bytes text = TextLikeBytes(60000, 31);
  std::vector<SourceEntry> entries = {
      {"1.txt", text},
      {"2.bin", RandomBytes(50000, 32)},
      {"3.bin", RandomBytes(3u << 20, 33)},  // larger than the window buffer
      {"4.txt", text},
      {"5.bin", RandomBytes(300, 34)},
      {"6.txt", text},
  };
  WriteSourceEntries(scratch.source, entries);
  for (const char* password : {"", "stored"}) {
    PackCall call;
    call.level = 1;
    call.password = password;
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
    ExpectExtractsTo(scratch.root + "/out.rar", entries, password);
    Bytes file = ReadFileBytes(scratch.root + "/out.rar");
    ParsedArchive archive = ParseArchive(file, 0);
    ASSERT_EQ(6u, archive.entries.size());
    const int expect_stored[6] = {0, 1, 1, 0, 1, 0};
    for (int i = 0; i < 6; i++) {
      EXPECT_EQ(expect_stored[i] ? 0x30 : 0x35, archive.entries[i].method) << i;
    }
    EXPECT_LT(archive.entries[3].packed_size, 2000u);  // all of 4.txt is one match into 1.txt
    EXPECT_LT(archive.entries[5].packed_size, 2000u);
  }
}

// The chain's first entry taken back before any history exists, once within
// the window buffer and once too large for it: the next entry opens the chain.
TEST(RoundTripStored, FirstEntryTakenBackOpensNoChain) {
  for (size_t size : {static_cast<size_t>(100000), static_cast<size_t>((3u << 20) + 4096)}) {
    PackScratch scratch;
    std::vector<SourceEntry> entries = {{"1.bin", RandomBytes(size, 35)}, {"2.txt", TextLikeBytes(30000, 36)}};
    WriteSourceEntries(scratch.source, entries);
    PackCall call;
    call.level = 1;
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
    ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
    ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
    ASSERT_EQ(2u, archive.entries.size());
    EXPECT_EQ(0x30, archive.entries[0].method);
    EXPECT_EQ(0x35, archive.entries[1].method);
    EXPECT_EQ(0x8080, archive.entries[1].flags);  // not solid: the chain starts here
  }
}

// An entry stays compressed only when that makes it smaller than storing it:
// one that comes out exactly as large is stored. Small copies of text the
// window holds compress to a few bytes; enciphered, both forms are padded to
// whole 16-byte blocks, so many come out exactly as large as stored.
TEST(RoundTripStored, CompressedEntriesAreSmallerThanStoredOnes) {
  PackScratch scratch;
  const Bytes text = TextLikeBytes(20000, 37);
  std::vector<SourceEntry> entries = {{"0.txt", text}};
  for (size_t size = 1; size <= 40; size++) {
    entries.push_back({"copy" + std::to_string(100 + size) + ".txt",
                       Bytes(text.begin() + static_cast<long>(size * 300), text.begin() + static_cast<long>(size * 301))});
    entries.push_back({"noise" + std::to_string(100 + size) + ".bin", RandomBytes(size, 38 + static_cast<uint32_t>(size))});
  }
  WriteSourceEntries(scratch.source, entries);
  for (const char* password : {"", "equal"}) {
    SCOPED_TRACE(password[0] ? "enciphered" : "plain");
    PackCall call;
    call.password = password;
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
    ExpectExtractsTo(scratch.root + "/out.rar", entries, password);
    ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
    ASSERT_EQ(entries.size(), archive.entries.size());
    EXPECT_EQ(0x35, archive.entries[0].method) << "the text compresses";
    for (const ParsedEntry& entry : archive.entries) {
      const uint32_t stored = password[0] ? (entry.unpacked_size + 15) / 16 * 16 : entry.unpacked_size;
      if (entry.method == 0x35) {
        EXPECT_LT(entry.packed_size, stored) << entry.name;
      }
    }
  }
}

TEST(RoundTripStored, StoreOptionStoresEverything) {
  PackScratch scratch;
  std::vector<SourceEntry> entries = SmallShapes();
  WriteSourceEntries(scratch.source, entries);
  for (const char* password : {"", "stored"}) {
    PackCall call;
    call.store_only = 1;
    call.password = password;
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
    ExpectExtractsTo(scratch.root + "/out.rar", entries, password);
    ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
    for (const ParsedEntry& entry : archive.entries) {
      EXPECT_EQ(0x30, entry.method) << entry.name;
      EXPECT_EQ(password[0] ? (entry.unpacked_size + 15) / 16 * 16 : entry.unpacked_size, entry.packed_size);
    }
  }
}

}  // namespace
