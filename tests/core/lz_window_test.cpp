// LZ window decoding: every kind of literal-code symbol, the length
// adjustments, the recent-distance ring, window wrap and the flush rule.
// Expected bytes come from the stream writer's reference model.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/lz_window.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

namespace {

const TableSetOptions kFreshSet = {0, 1, nullptr};

class LzWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = NewContext();
    window_.assign(kWindowSize, 0);
    ResetLzModel(&model_);
  }

  // Decodes one entry's stream into pieces_ (replacing what was there).
  void Decode(const EntryStream& stream, int solid, uint32_t unpacked_size) {
    Bytes packed = stream.bits.bytes;
    FILE* input = StreamOf(packed);
    pieces_.clear();
    FILE* output = OpenPieceRecorder(&pieces_);
    PrepareEntryTransfer(context_.get(), input, static_cast<int32_t>(packed.size()),
                         static_cast<int32_t>(unpacked_size));
    context_->output_stream = output;
    DecodeEntry(context_.get(), window_.data(), solid);
    std::fclose(output);
    std::fclose(input);
    context_->output_stream = nullptr;
    context_->archive_stream = nullptr;
    context_->input_stream = nullptr;
  }

  // A fresh entry that only loads the flat codes and produces nothing.
  void LoadFlatCodes() {
    EntryStream stream;
    StartEntry(&model_, &stream, 0);
    WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
    Decode(stream, 0, 0);
  }

  ContextHolder context_;
  std::vector<uint8_t> window_;
  LzModel model_;
  std::vector<Bytes> pieces_;
};

TEST_F(LzWindowTest, EmptyEntryReadsItsTablesAndWritesNothing) {
  EntryStream stream;
  StartEntry(&model_, &stream, 0);
  WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
  Decode(stream, 0, 0);
  EXPECT_TRUE(JoinPieces(pieces_).empty());
  EXPECT_EQ(0u, context_->write_pos);
  EXPECT_EQ(stream.bits.bit_count, uint64_t{context_->input_pos} * 8 + context_->input_bit);
}

TEST_F(LzWindowTest, EverySymbolKindDecodesAsTheModelSays) {
  EntryStream stream;
  StartEntry(&model_, &stream, 0);
  WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
  for (const char* c = "abracadabra, "; *c; ++c) EmitLiteral(&model_, &stream, static_cast<uint8_t>(*c));
  EmitMatch(&model_, &stream, 11, 13);    // 270.. with a distance code
  EmitNear(&model_, &stream, 4);          // 261
  EmitNear(&model_, &stream, 200);        // 268
  EmitRepeatLast(&model_, &stream);       // 256
  EmitRecent(&model_, &stream, 2, 7);     // 258
  EmitRecent(&model_, &stream, 4, 30);    // 260
  EmitRecent(&model_, &stream, 1, 257);   // 257, longest repeat-code length
  EmitMatch(&model_, &stream, 258, 2);    // longest plain length
  EmitMatch(&model_, &stream, 260, 0x40000);  // longest match: 258 + 2
  EmitRecent(&model_, &stream, 1, 260);   // 257 + 3 adjustments
  EmitLiteral(&model_, &stream, '!');
  Decode(stream, 0, static_cast<uint32_t>(stream.output.size()));
  EXPECT_EQ(stream.output, JoinPieces(pieces_));
  EXPECT_EQ(260u, context_->prev_match_length);
}

TEST_F(LzWindowTest, DistanceOneRepeatsTheLastByte) {
  EntryStream stream;
  StartEntry(&model_, &stream, 0);
  WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
  EmitLiteral(&model_, &stream, 'X');
  EmitMatch(&model_, &stream, 5, 1);
  ASSERT_EQ(TextBytes("XXXXXX"), stream.output);
  Decode(stream, 0, 6);
  EXPECT_EQ(TextBytes("XXXXXX"), JoinPieces(pieces_));
}

struct RunCase {
  uint32_t distance;  // the run's period: the bytes written before the match
  uint32_t length;
};

// A fresh entry that opens with a short run: the first match's distance is
// the write position itself, so it starts copying at window byte 0 and
// reads bytes that it writes itself.
TEST_F(LzWindowTest, AMatchFromTheWindowsFirstByteRepeatsTheRun) {
  const RunCase cases[] = {{1, 8}, {2, 9}, {3, 16}, {7, 8}, {7, 40}};
  for (const RunCase& c : cases) {
    SetUp();
    EntryStream stream;
    StartEntry(&model_, &stream, 0);
    WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
    for (uint32_t i = 0; i < c.distance; ++i) EmitLiteral(&model_, &stream, static_cast<uint8_t>('a' + i));
    EmitMatch(&model_, &stream, c.length, c.distance);
    EmitLiteral(&model_, &stream, '.');
    Decode(stream, 0, static_cast<uint32_t>(stream.output.size()));
    Bytes expected;
    for (uint32_t i = 0; i < c.distance + c.length; ++i) expected.push_back(static_cast<uint8_t>('a' + i % c.distance));
    expected.push_back('.');
    ASSERT_EQ(expected, stream.output) << "the model";
    EXPECT_EQ(expected, JoinPieces(pieces_)) << "distance " << c.distance << ", length " << c.length;
  }
}

TEST_F(LzWindowTest, AMatchRunningPastTheSizeIsCopiedWhole) {
  EntryStream stream;
  StartEntry(&model_, &stream, 0);
  WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
  EmitLiteral(&model_, &stream, 'X');
  EmitMatch(&model_, &stream, 5, 1);
  Decode(stream, 0, 3);
  EXPECT_EQ(TextBytes("XXXXXX"), JoinPieces(pieces_));
}

struct AdjustCase {
  int recent;          // 0: symbols 270..297; 1: symbol 257
  uint32_t distance;
  uint32_t length;     // after the adjustments, for the shortest coded class
};

TEST_F(LzWindowTest, LengthAdjustmentsByDistance) {
  // The shortest class codes 3 after 270.. and 2 after 257..260; the
  // adjustments add 1 from 0x2000, 1 more from 0x40000 and, for recent
  // distances only, 1 from 0x101.
  const AdjustCase cases[] = {
      {0, 0x1FFF, 3},  {0, 0x2000, 4},  {0, 0x3FFFF, 4}, {0, 0x40000, 5},
      {0, 0x100000, 5}, {0, 0x100, 3},  {0, 0x101, 3},
      {1, 0x100, 2},   {1, 0x101, 3},   {1, 0x1FFF, 3},  {1, 0x2000, 4},
      {1, 0x3FFFF, 4}, {1, 0x40000, 5}, {1, 1, 2},
  };
  for (const AdjustCase& c : cases) {
    SetUp();
    EntryStream stream;
    StartEntry(&model_, &stream, 0);
    WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
    for (int i = 0; i < 40; ++i) EmitLiteral(&model_, &stream, static_cast<uint8_t>('a' + i % 26));
    if (c.recent) {
      EmitMatch(&model_, &stream, 30, c.distance);  // puts the distance in the ring
      EmitRecent(&model_, &stream, 1, c.length);
    } else {
      EmitMatch(&model_, &stream, c.length, c.distance);
    }
    Decode(stream, 0, static_cast<uint32_t>(stream.output.size()));
    EXPECT_EQ(c.length, context_->prev_match_length)
        << (c.recent ? "recent" : "match") << " distance 0x" << std::hex << c.distance;
    EXPECT_EQ(stream.output, JoinPieces(pieces_));
  }
}

TEST_F(LzWindowTest, RecentDistanceRing) {
  EntryStream stream;
  StartEntry(&model_, &stream, 0);
  WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
  for (int i = 0; i < 64; ++i) EmitLiteral(&model_, &stream, static_cast<uint8_t>(i * 37));
  EmitMatch(&model_, &stream, 3, 10);
  EmitMatch(&model_, &stream, 3, 20);
  EmitMatch(&model_, &stream, 3, 30);
  EmitMatch(&model_, &stream, 4, 40);
  EmitRecent(&model_, &stream, 4, 5);  // 260: the fourth most recent, 10
  EmitRecent(&model_, &stream, 1, 6);  // 257: the most recent, 10 again
  EmitRepeatLast(&model_, &stream);    // 256: length 6, distance 10
  Decode(stream, 0, static_cast<uint32_t>(stream.output.size()));
  EXPECT_EQ(stream.output, JoinPieces(pieces_));
  EXPECT_EQ(7u, context_->recent_count);
  EXPECT_EQ(10u, context_->recent_distances[0]);
  EXPECT_EQ(10u, context_->recent_distances[1]);
  EXPECT_EQ(10u, context_->recent_distances[2]) << "256 pushes its distance once more";
  EXPECT_EQ(40u, context_->recent_distances[3]);
  EXPECT_EQ(10u, context_->prev_match_distance);
  EXPECT_EQ(6u, context_->prev_match_length);
}

// The first entry of a run, and a fresh entry behind one that ended in a
// match: either way the last match is forgotten, and 256 copies nothing.
TEST_F(LzWindowTest, RepeatLastStraightAfterTheResetCopiesNothing) {
  for (int entry_before : {0, 1}) {
    SCOPED_TRACE(entry_before ? "behind an entry ending in a match" : "first entry");
    SetUp();
    if (entry_before) {
      EntryStream first;
      StartEntry(&model_, &first, 0);
      WriteLeadingTables(&model_, &first, FlatLengths(), kFreshSet);
      for (const char* c = "abcdefgh"; *c; ++c) EmitLiteral(&model_, &first, static_cast<uint8_t>(*c));
      EmitMatch(&model_, &first, 12, 5);
      Decode(first, 0, static_cast<uint32_t>(first.output.size()));
      ASSERT_EQ(first.output, JoinPieces(pieces_));
    }
    EntryStream stream;
    StartEntry(&model_, &stream, 0);
    WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
    EmitRepeatLast(&model_, &stream);
    EmitLiteral(&model_, &stream, 'A');
    Decode(stream, 0, 1);
    EXPECT_EQ(TextBytes("A"), JoinPieces(pieces_));
    EXPECT_EQ(1u, context_->recent_count);
    EXPECT_EQ(0u, context_->recent_distances[0]);
    EXPECT_EQ(0u, context_->prev_match_length);
  }
}

TEST_F(LzWindowTest, FreshEntryForgetsTheHistoryOfTheOneBefore) {
  EntryStream first;
  StartEntry(&model_, &first, 0);
  WriteLeadingTables(&model_, &first, FlatLengths(), kFreshSet);
  for (int i = 0; i < 20; ++i) EmitLiteral(&model_, &first, 'z');
  EmitMatch(&model_, &first, 9, 7);
  Decode(first, 0, static_cast<uint32_t>(first.output.size()));
  // Not solid: the window is cleared, so a far match copies zeros.
  EntryStream second;
  StartEntry(&model_, &second, 0);
  WriteLeadingTables(&model_, &second, FlatLengths(), kFreshSet);
  EmitLiteral(&model_, &second, 'q');
  EmitMatch(&model_, &second, 8, 5);
  EmitRepeatLast(&model_, &second);
  Decode(second, 0, static_cast<uint32_t>(second.output.size()));
  EXPECT_EQ(second.output, JoinPieces(pieces_));
  EXPECT_EQ(Bytes({'q', 0, 0, 0, 0, 'q', 0, 0, 0, 0, 'q', 0, 0, 0, 0, 'q', 0}),
            JoinPieces(pieces_));
}

TEST_F(LzWindowTest, SolidEntryMatchesReachIntoTheEntryBefore) {
  EntryStream first;
  StartEntry(&model_, &first, 0);
  WriteLeadingTables(&model_, &first, FlatLengths(), kFreshSet);
  for (const char* c = "HELLO"; *c; ++c) EmitLiteral(&model_, &first, static_cast<uint8_t>(*c));
  EmitMatch(&model_, &first, 3, 1);  // history: distance 1
  Decode(first, 0, 8);
  EntryStream second;
  StartEntry(&model_, &second, 1);
  EmitMatch(&model_, &second, 5, 8);
  EmitRecent(&model_, &second, 2, 2);  // distance 1 from the entry before
  Decode(second, 1, 7);
  EXPECT_EQ(TextBytes("HELLOOO"), JoinPieces(pieces_));
  EXPECT_EQ(second.output, JoinPieces(pieces_));
}

TEST_F(LzWindowTest, TableChangeMidEntryAndBehindTheLastSymbol) {
  TableSetLengths skewed = FlatLengths();
  for (int i = 0; i < 298; ++i) skewed.lengths[i] = (i < 128) ? 8 : (i < 256 ? 0 : 7);
  TableSetOptions keep = {1, 1, nullptr};
  EntryStream first;
  StartEntry(&model_, &first, 0);
  WriteLeadingTables(&model_, &first, FlatLengths(), kFreshSet);
  EmitLiteral(&model_, &first, 'a');
  EmitTableChange(&model_, &first, skewed, keep);  // 269 mid-entry
  EmitLiteral(&model_, &first, 'b');
  EmitMatch(&model_, &first, 4, 2);
  EmitTableChange(&model_, &first, FlatLengths(), keep);  // 269 after the last symbol
  Decode(first, 0, static_cast<uint32_t>(first.output.size()));
  EXPECT_EQ(first.output, JoinPieces(pieces_));
  // The next solid entry decodes with the set read by the trailing check.
  EntryStream second;
  StartEntry(&model_, &second, 1);
  EmitLiteral(&model_, &second, 200);  // has no code in the skewed set
  EmitRecent(&model_, &second, 1, 3);
  Decode(second, 1, static_cast<uint32_t>(second.output.size()));
  EXPECT_EQ(second.output, JoinPieces(pieces_));
}

TEST_F(LzWindowTest, LiteralAtTheWindowEndWrapsToZero) {
  LoadFlatCodes();
  context_->write_pos = kWindowSize - 1;
  context_->flushed_pos = kWindowSize - 1;
  model_.write_pos = kWindowSize - 1;
  EntryStream stream;
  StartEntry(&model_, &stream, 1);
  EmitLiteral(&model_, &stream, 'p');
  EmitLiteral(&model_, &stream, 'q');
  Decode(stream, 1, 2);
  EXPECT_EQ(1u, context_->write_pos);
  EXPECT_EQ('p', window_[kWindowSize - 1]);
  EXPECT_EQ('q', window_[0]);
  EXPECT_EQ(TextBytes("pq"), JoinPieces(pieces_));
  EXPECT_EQ((std::vector<size_t>{1, 1}), PieceSizes(pieces_)) << "a wrapped flush is two pieces";
}

struct FlushCase {
  uint32_t room;  // flushed_pos - write_pos before the symbol
  std::vector<size_t> pieces;
};

TEST_F(LzWindowTest, FlushesBeforeASymbolOnlyWhenLessThan270BytesOfRoomRemain) {
  const uint32_t write_pos = 1000;
  const FlushCase cases[] = {
      {269, {kWindowSize - 1269, 1000, 1}},  // flushed first, then the final flush
      {270, {kWindowSize - 1270, 1001}},     // only the final flush
      {0, {1}},                              // nothing unwritten before
      {1, {kWindowSize - 1001, 1000, 1}},
  };
  for (const FlushCase& c : cases) {
    SetUp();
    LoadFlatCodes();
    for (uint32_t i = 0; i < kWindowSize; ++i) window_[i] = static_cast<uint8_t>(i * 13);
    context_->write_pos = write_pos;
    context_->flushed_pos = (write_pos + c.room) & kWindowMask;
    EntryStream stream;
    StartEntry(&model_, &stream, 1);
    EmitLiteral(&model_, &stream, 'L');
    Decode(stream, 1, 1);
    EXPECT_EQ(c.pieces, PieceSizes(pieces_)) << "room " << c.room;
    Bytes all = JoinPieces(pieces_);
    ASSERT_FALSE(all.empty());
    EXPECT_EQ('L', all.back());
    uint32_t old_flushed = (write_pos + c.room) & kWindowMask;
    if (c.room != 0) {
      EXPECT_EQ(static_cast<uint8_t>(old_flushed * 13), all.front())
          << "output starts at the old flushed_pos";
    }
  }
}

TEST_F(LzWindowTest, FlushWindowAfterAWrapWritesTwoPieces) {
  for (uint32_t i = 0; i < kWindowSize; ++i) window_[i] = static_cast<uint8_t>(i * 7 + 3);
  context_->window = window_.data();
  context_->flushed_pos = kWindowSize - 10;
  context_->write_pos = 5;
  FILE* output = OpenPieceRecorder(&pieces_);
  context_->output_stream = output;
  context_->data_checksum = 0xFFFFFFFFu;
  FlushWindow(context_.get());
  std::fclose(output);
  context_->output_stream = nullptr;
  ASSERT_EQ((std::vector<size_t>{10, 5}), PieceSizes(pieces_));
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(window_[kWindowSize - 10 + i], pieces_[0][i]);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(window_[i], pieces_[1][i]);
  EXPECT_EQ(5u, context_->flushed_pos);
}

TEST_F(LzWindowTest, ExhaustedInputEndsTheEntryLongBeforeItsDeclaredSize) {
  // All-zero packed data: empty codes, every symbol 15 bits of literal 0; the
  // packed data runs out long before the declared size is produced.
  EntryStream stream;
  stream.bits.bytes.assign(100, 0);
  Decode(stream, 0, 0x7FFFFFF0u);
  EXPECT_LT(JoinPieces(pieces_).size(), size_t{1} << 20);
}

TEST_F(LzWindowTest, RepeatedZeroLengthMatchesOnExhaustedInputEnd) {
  // Symbol 256 with no previous match produces nothing; the bytes left in the
  // input buffer after the data ran out decode as more of them, so without
  // the bound on exhausted input the size would never be reached.
  TableSetLengths lengths = FlatLengths();
  for (int i = 0; i < 298; ++i) lengths.lengths[i] = 0;
  lengths.lengths[256] = 1;  // code 0: zero bits are symbol 256
  lengths.lengths[257] = 1;  // code 1, never used
  EntryStream stream;
  StartEntry(&model_, &stream, 0);
  WriteLeadingTables(&model_, &stream, lengths, kFreshSet);
  for (int i = 0; i < 40; ++i) EmitRepeatLast(&model_, &stream);
  Decode(stream, 0, 1000);
  EXPECT_TRUE(JoinPieces(pieces_).empty());
}

}  // namespace

namespace {

// Streams that end exactly at, just before and just behind the input
// buffer's fill boundaries (8192, then every 8160 bytes) decode whole: the
// bound on exhausted input never cuts a valid stream.
TEST_F(LzWindowTest, StreamsEndingAtFillBoundariesAreNotCut) {
  for (size_t target : {8191u, 8192u, 8193u, 8194u, 16351u, 16352u, 16353u, 24512u, 24513u}) {
    bool built = false;
    for (uint32_t nears = 0; nears < 9 && !built; ++nears) {
      SetUp();
      EntryStream stream;
      StartEntry(&model_, &stream, 0);
      WriteLeadingTables(&model_, &stream, FlatLengths(), kFreshSet);
      EmitLiteral(&model_, &stream, 'a');
      for (uint32_t i = 0; i < nears; ++i) EmitNear(&model_, &stream, 1);  // 11 bits each
      while (stream.bits.bytes.size() < target) {
        EmitLiteral(&model_, &stream, static_cast<uint8_t>(stream.output.size() * 31));
      }
      // The last symbol fills the last byte: the reader ends exactly at the end.
      if (stream.bits.bytes.size() != target || stream.bits.bit_count % 8 != 0) continue;
      built = true;
      Decode(stream, 0, static_cast<uint32_t>(stream.output.size()));
      EXPECT_EQ(stream.output.size(), JoinPieces(pieces_).size()) << target << " bytes";
      EXPECT_TRUE(stream.output == JoinPieces(pieces_)) << target << " bytes";
    }
    EXPECT_TRUE(built) << "no stream of " << target << " bytes";
  }
}

// The copy of a match, shape by shape, against the byte-by-byte rule
// window[to + i] = window[(to + i - distance) mod 2^20]: every short distance
// (the word-sized repeats, the widened steps, the first whole-word
// distances), far ones and those reaching round the window's end (the source
// ahead by 300, 9, 8 and 5 bytes, and onto itself), short and long lengths,
// at positions of every alignment, in the middle of the window and across
// its end.
TEST(CopyMatchShapes, GiveTheByteByByteResult) {
  ContextHolder context = NewContext();
  std::vector<uint8_t> window(kWindowSize), expected(kWindowSize);
  for (uint32_t i = 0; i < kWindowSize; i++) window[i] = static_cast<uint8_t>(i * 131 + (i >> 9));
  expected = window;
  context->window = window.data();
  std::vector<uint32_t> distances;
  for (uint32_t d = 1; d <= 33; d++) distances.push_back(d);
  for (uint32_t d : {300u, 70000u, uint32_t{kWindowSize} - 300, uint32_t{kWindowSize} - 9, uint32_t{kWindowSize} - 8,
                     uint32_t{kWindowSize} - 5, uint32_t{kWindowSize}}) {
    distances.push_back(d);
  }
  const uint32_t lengths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40, 258};
  const uint32_t positions[] = {4096, 4097, 4099, 4101, 4103, 2, uint32_t{kWindowSize} - 100, uint32_t{kWindowSize} - 7};
  for (uint32_t distance : distances) {
    for (uint32_t length : lengths) {
      for (uint32_t position : positions) {
        context->write_pos = position;
        context->match_distance = distance;
        context->match_length = length;
        context->unpacked_left = 1000;
        CopyMatch(context.get());
        for (uint32_t i = 0; i < length; i++) {
          expected[(position + i) & kWindowMask] = expected[(position + i - distance) & kWindowMask];
        }
        bool same = true;
        for (uint32_t i = 0; i < length + 16 && same; i++) {
          const uint32_t at = (position - 8 + i) & kWindowMask;
          same = window[at] == expected[at];
        }
        ASSERT_TRUE(same) << "distance " << distance << ", length " << length << ", at " << position;
        EXPECT_EQ((position + length) & kWindowMask, context->write_pos);
        for (uint32_t i = 0; i < length; i++) {  // back to the pattern for the next shape
          const uint32_t at = (position + i) & kWindowMask;
          window[at] = expected[at] = static_cast<uint8_t>(at * 131 + (at >> 9));
        }
      }
    }
  }
}

}  // namespace
