// Table sets: the keep flag, the run codes, audio sets, and the check for a
// table set behind an entry's last symbol.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode/lz_window.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

namespace {

// Every prelude symbol 5 bits long: a code with room for all 19.
const uint8_t kFlatPrelude[19] = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};

class TableSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = NewContext();
    prelude_ = MakeCanonicalCode(std::vector<uint8_t>(kFlatPrelude, kFlatPrelude + 19));
  }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  // Puts the written bits into the input buffer the way an entry starts.
  void Load(const BitWriter& writer) {
    Bytes packed = writer.bytes;
    packed.resize(packed.size() + 16, 0);  // room for the look-ahead
    stream_ = StreamOf(packed);
    PrepareEntryTransfer(context_.get(), stream_, static_cast<int32_t>(packed.size()), 1);
    ResetDecoderState(context_.get(), 1);  // the reader back to bit 0, as an entry starts
    FillInput(context_.get(), 1);
  }
  uint64_t BitsConsumed() const {
    return uint64_t{context_->input_pos} * 8 + context_->input_bit;
  }
  // A set spelled out symbol by symbol with the flat prelude code.
  void WriteHeader(BitWriter* writer, int audio, int keep, int channels) {
    WriteTableSetFlags(writer, audio, keep, channels);
    WritePreludeLengths(writer, kFlatPrelude);
  }
  void WritePrelude(BitWriter* writer, uint32_t symbol, uint32_t extra = 0, uint32_t bits = 0) {
    WriteSymbol(writer, prelude_, symbol);
    WriteBits(writer, extra, bits);
  }

  ContextHolder context_;
  PrefixCode prelude_;
  FILE* stream_ = nullptr;
};

TEST_F(TableSetTest, KeepFlagZeroClearsThePreviousLengthsFirst) {
  std::memset(context_->previous_lengths, 5, sizeof context_->previous_lengths);
  BitWriter writer = {};
  WriteHeader(&writer, 0, 0, 1);
  uint8_t expected[374];
  for (int i = 0; i < 374; ++i) {
    expected[i] = static_cast<uint8_t>(i < 298 ? 9 : (i < 346 ? 6 : 5));
    WritePrelude(&writer, expected[i]);  // symbol = length, since the base is 0
  }
  Load(writer);
  LoadTableSet(context_.get());
  EXPECT_EQ(0, std::memcmp(expected, context_->previous_lengths, 374));
  EXPECT_EQ(writer.bit_count, BitsConsumed());
  EXPECT_EQ(298u, context_->literal_code.symbol_count);
  EXPECT_EQ(48u, context_->distance_code.symbol_count);
  EXPECT_EQ(28u, context_->repeat_code.symbol_count);
  EXPECT_EQ(0, context_->audio_flag);
}

TEST_F(TableSetTest, KeepFlagOneAddsDifferencesModSixteen) {
  uint8_t previous[374];
  for (int i = 0; i < 374; ++i) previous[i] = static_cast<uint8_t>((i * 7) % 16);
  previous[0] = 5;
  std::memcpy(context_->previous_lengths, previous, sizeof previous);
  BitWriter writer = {};
  WriteHeader(&writer, 0, 1, 1);
  uint8_t expected[374];
  for (int i = 0; i < 374; ++i) {
    uint32_t symbol = (i == 0) ? 12 : (i % 3 == 0 ? 0 : (i % 16));
    expected[i] = static_cast<uint8_t>((previous[i] + symbol) % 16);
    WritePrelude(&writer, symbol);
  }
  Load(writer);
  LoadTableSet(context_.get());
  EXPECT_EQ(1, context_->previous_lengths[0]) << "previous 5 + symbol 12 = 17 mod 16";
  EXPECT_EQ(previous[3], context_->previous_lengths[3]) << "symbol 0 keeps the length";
  EXPECT_EQ(0, std::memcmp(expected, context_->previous_lengths, 374));
}

TEST_F(TableSetTest, RunCodesRepeatAndWriteZeros) {
  std::memset(context_->previous_lengths, 3, sizeof context_->previous_lengths);
  BitWriter writer = {};
  WriteHeader(&writer, 0, 1, 1);  // keep: zero runs must still write zeros
  uint8_t expected[374];
  int i = 0;
  for (; i < 9; ++i) {
    WritePrelude(&writer, 1);  // 3 + 1
    expected[i] = 4;
  }
  WritePrelude(&writer, 4);  // position 9: 3 + 4 = 7
  expected[i++] = 7;
  WritePrelude(&writer, 16, 3, 2);  // repeat 7 six times: positions 10..15
  for (int n = 0; n < 6; ++n) expected[i++] = 7;
  WritePrelude(&writer, 17, 0, 3);  // three zeros: 16..18
  for (int n = 0; n < 3; ++n) expected[i++] = 0;
  WritePrelude(&writer, 17, 7, 3);  // ten zeros: 19..28
  for (int n = 0; n < 10; ++n) expected[i++] = 0;
  WritePrelude(&writer, 18, 0, 7);  // eleven zeros: 29..39
  for (int n = 0; n < 11; ++n) expected[i++] = 0;
  WritePrelude(&writer, 16, 0, 2);  // repeat the last length (0) three times
  for (int n = 0; n < 3; ++n) expected[i++] = 0;
  while (i < 370) {
    WritePrelude(&writer, 2);  // 3 + 2
    expected[i++] = 5;
  }
  WritePrelude(&writer, 18, 127, 7);  // 138 zeros, cut at the table size
  while (i < 374) expected[i++] = 0;
  uint64_t set_end = writer.bit_count;
  WriteBits(&writer, 0x5A5A, 16);  // whatever follows the set
  Load(writer);
  LoadTableSet(context_.get());
  for (int n = 0; n < 374; ++n) ASSERT_EQ(expected[n], context_->previous_lengths[n]) << "position " << n;
  EXPECT_EQ(set_end, BitsConsumed()) << "a cut run reads no further bits";
}

TEST_F(TableSetTest, AudioSetBuildsChannelCodesOnly) {
  // First an ordinary set, so that the literal codes hold something.
  BitWriter writer = {};
  uint8_t previous[1028] = {};
  TableSetLengths flat = FlatLengths();
  TableSetOptions options = {0, 1, nullptr};
  WriteTableSet(&writer, previous, flat, options);
  // Then an audio set of four channels (channel bits 3): 1028 lengths.
  WriteHeader(&writer, 1, 0, 4);
  uint8_t expected[1028];
  for (int i = 0; i < 1028; ++i) {
    expected[i] = static_cast<uint8_t>(i % 257 == 256 ? 0 : 8 + (i / 257) % 2);
    WritePrelude(&writer, expected[i]);
  }
  Load(writer);
  LoadTableSet(context_.get());
  HuffmanTable literal = context_->literal_code;
  HuffmanTable distance = context_->distance_code;
  HuffmanTable repeat = context_->repeat_code;
  LoadTableSet(context_.get());
  EXPECT_NE(0, context_->audio_flag);
  EXPECT_EQ(4, context_->channel_count);
  EXPECT_EQ(0, std::memcmp(expected, context_->previous_lengths, 1028));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(257u, context_->channel_codes[c]->symbol_count) << "channel " << c;
  }
  EXPECT_EQ(0, std::memcmp(&literal, &context_->literal_code, sizeof literal));
  EXPECT_EQ(0, std::memcmp(&distance, &context_->distance_code, sizeof distance));
  EXPECT_EQ(0, std::memcmp(&repeat, &context_->repeat_code, sizeof repeat));
}

struct ChannelCase {
  int32_t current_before;
  int channels;
  int32_t current_after;
};

TEST_F(TableSetTest, CurrentChannelFallsBackWhenTheSetHasFewerChannels) {
  const ChannelCase cases[] = {{3, 2, 0}, {2, 2, 0}, {1, 2, 1}, {2, 3, 2}, {3, 1, 0}, {3, 4, 3}};
  for (const ChannelCase& c : cases) {
    BitWriter writer = {};
    WriteHeader(&writer, 1, 0, c.channels);
    for (int i = 0; i < 257 * c.channels; ++i) WritePrelude(&writer, 9);
    if (stream_ != nullptr) std::fclose(stream_);
    Load(writer);
    context_->current_channel = c.current_before;
    LoadTableSet(context_.get());
    EXPECT_EQ(c.channels, context_->channel_count);
    EXPECT_EQ(c.current_after, context_->current_channel)
        << "current " << c.current_before << ", " << c.channels << " channels";
  }
}

// The trailing check: decodes a symbol only when five bytes lie beyond the
// reader, and reads a set only when that symbol is the table code.
class TrailingTablesTest : public TableSetTest {
 protected:
  // An ordinary flat set, then `symbol`, then a second set with other lengths.
  void WriteSetThenSymbol(uint32_t symbol) {
    uint8_t previous[1028] = {};
    TableSetOptions options = {0, 1, nullptr};
    WriteTableSet(&writer_, previous, FlatLengths(), options);
    PrefixCode literal = MakeCanonicalCode(std::vector<uint8_t>(298, 9));
    WriteSymbol(&writer_, literal, symbol);
    TableSetLengths second = FlatLengths();
    for (int i = 0; i < 256; ++i) second.lengths[i] = 10;  // 256 literals of 10 bits
    second.lengths[256] = 0;
    for (int i = 257; i < 298; ++i) second.lengths[i] = 6;
    second_ = second;
    TableSetOptions keep = {1, 1, nullptr};
    WriteTableSet(&writer_, previous, second, keep);
    Load(writer_);
    LoadTableSet(context_.get());
    after_first_ = BitsConsumed();
  }
  // The entry's delivered data ends `bytes` bytes beyond the reader.
  void DataEndsBeyondReader(uint32_t bytes) {
    context_->input_fill = context_->input_pos + bytes;
    context_->input_end = context_->input_fill;
  }
  BitWriter writer_ = {};
  TableSetLengths second_;
  uint64_t after_first_ = 0;
};

TEST_F(TrailingTablesTest, FourBytesBeyondTheReaderDecodeNothing) {
  WriteSetThenSymbol(269);
  uint8_t lengths[1028];
  std::memcpy(lengths, context_->previous_lengths, sizeof lengths);
  DataEndsBeyondReader(4);
  CheckTrailingTables(context_.get());
  EXPECT_EQ(after_first_, BitsConsumed());
  EXPECT_EQ(0, std::memcmp(lengths, context_->previous_lengths, sizeof lengths));
}

TEST_F(TrailingTablesTest, FiveBytesBeyondTheReaderReadTheTableCodeAndItsSet) {
  WriteSetThenSymbol(269);
  DataEndsBeyondReader(5);
  CheckTrailingTables(context_.get());
  EXPECT_EQ(0, std::memcmp(second_.lengths, context_->previous_lengths, 374));
  EXPECT_EQ(writer_.bit_count, BitsConsumed());
}

TEST_F(TrailingTablesTest, AnotherSymbolIsConsumedButReadsNoSet) {
  WriteSetThenSymbol(65);
  uint8_t lengths[1028];
  std::memcpy(lengths, context_->previous_lengths, sizeof lengths);
  DataEndsBeyondReader(5);
  CheckTrailingTables(context_.get());
  EXPECT_EQ(after_first_ + 9, BitsConsumed()) << "the 9-bit literal is taken";
  EXPECT_EQ(0, std::memcmp(lengths, context_->previous_lengths, sizeof lengths));
}

TEST_F(TrailingTablesTest, AfterAnAudioSetTheTableCodeIs256OfTheCurrentChannel) {
  BitWriter writer = {};
  WriteHeader(&writer, 1, 0, 2);
  for (int i = 0; i < 514; ++i) WritePrelude(&writer, 9);  // two channels, 9 bits each
  PrefixCode channel = MakeCanonicalCode(std::vector<uint8_t>(257, 9));
  WriteSymbol(&writer, channel, 256);
  uint8_t previous[1028] = {};
  TableSetOptions options = {0, 1, nullptr};
  TableSetLengths flat = FlatLengths();
  WriteTableSet(&writer, previous, flat, options);
  Load(writer);
  LoadTableSet(context_.get());
  ASSERT_NE(0, context_->audio_flag);
  DataEndsBeyondReader(5);
  CheckTrailingTables(context_.get());
  EXPECT_EQ(0, context_->audio_flag) << "the ordinary set behind 256 was read";
  EXPECT_EQ(0, std::memcmp(flat.lengths, context_->previous_lengths, 374));
  EXPECT_EQ(writer.bit_count, BitsConsumed());
}

}  // namespace

namespace {

struct WriterCase {
  int keep;
  int use_runs;
  int explicit_prelude;
};

// Sets written by the test support's table-set writer, in every combination
// of its options, read back whole: the lengths come out as written, and the
// reader stops exactly at the end of each set.
TEST_F(TableSetTest, SetsOfEveryWriterOptionReadBack) {
  const WriterCase cases[] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}, {1, 1, 1}};
  for (const WriterCase& c : cases) {
    SetUp();
    // Three sets in a row, each told against the one before.
    TableSetLengths sets[3] = {FlatLengths(), FlatLengths(), FlatLengths()};
    for (int i = 0; i < 298; ++i) sets[1].lengths[i] = (i % 40 < 20) ? 0 : static_cast<uint8_t>(5 + i % 11);
    for (int i = 0; i < 374; ++i) sets[2].lengths[i] = (i > 100 && i < 250) ? 0 : static_cast<uint8_t>(1 + i % 15);
    BitWriter writer = {};
    uint8_t previous[1028] = {};
    std::vector<uint64_t> ends;
    for (const TableSetLengths& set : sets) {
      TableSetOptions options = {c.keep, c.use_runs, c.explicit_prelude ? kFlatPrelude : nullptr};
      WriteTableSet(&writer, previous, set, options);
      ends.push_back(writer.bit_count);
    }
    Load(writer);
    for (int s = 0; s < 3; ++s) {
      LoadTableSet(context_.get());
      EXPECT_EQ(0, std::memcmp(sets[s].lengths, context_->previous_lengths, 374))
          << "set " << s << " keep " << c.keep << " runs " << c.use_runs;
      EXPECT_EQ(ends[s], BitsConsumed()) << "set " << s;
    }
  }
}

}  // namespace
