// The bit reader: 16-bit look-ahead, advancing by bits, and the input fills.
#include <gtest/gtest.h>

#include <cstring>

#include "decode/bit_input.h"
#include "tests/support/test_files.h"

namespace {

// Checks a bit reader whose position is a byte index, input_pos, plus a bit offset of 0 to 7,
// input_bit, and the routine that refills its 8192-byte buffer. The first tests write bytes
// straight into the buffer, so no stream is needed. The fill tests put a stream behind the context
// with Feed and must do so before FillInput. The first fill passes 1 and starts the buffer afresh.
// Later fills pass 0 and keep its last 32 bytes, so the reader's position has to move with them.
struct PeekCase {
  uint32_t input_bit;
  uint32_t expected;  // the 16 bits from bit input_bit of 0xA5 0x3C 0xF0
};

TEST(PeekBits, TakesSixteenBitsFromTheReaderPositionMostSignificantFirst) {
  // 0xA5 0x3C 0xF0 = 10100101 00111100 11110000
  const PeekCase cases[] = {
      {0, 0xA53C},  // the two bytes at input_pos, big-endian
      {3, 0x29E7},
      {5, 0xA79E},
      {7, 0x9E78},  // last bit of the first byte, the second, 7 bits of the third
  };
  ContextHolder context = NewContext();
  context->input_buffer[100] = 0xA5;
  context->input_buffer[101] = 0x3C;
  context->input_buffer[102] = 0xF0;
  // The position is set anew for each case. Byte 100 rather than 0 shows that the window is taken
  // relative to input_pos.
  for (const PeekCase& c : cases) {
    context->input_pos = 100;
    context->input_bit = c.input_bit;
    EXPECT_EQ(c.expected, PeekBits(context.get())) << "input_bit " << c.input_bit;
    EXPECT_EQ(c.expected, context->bit_window);
    EXPECT_EQ(100u, context->input_pos) << "peeking consumes nothing";
    EXPECT_EQ(c.input_bit, context->input_bit);
  }
}

struct SkipCase {
  uint32_t input_bit;
  uint32_t count;
  uint32_t expected_advance;
  uint32_t expected_bit;
};

TEST(SkipBits, AdvancesByteAndBitPositions) {
  // The new offset is input_bit plus count: its multiple of eight moves the byte, the rest is the
  // bit. For 6 and 5 the sum is 11, so one byte on and bit 3.
  const SkipCase cases[] = {
      {3, 16, 2, 3},
      {6, 5, 1, 3},
      {0, 0, 0, 0},
      {7, 1, 1, 0},
      {5, 11, 2, 0},
      {0, 15, 1, 7},
  };
  ContextHolder context = NewContext();
  for (const SkipCase& c : cases) {
    context->input_pos = 40;
    context->input_bit = c.input_bit;
    SkipBits(context.get(), c.count);
    EXPECT_EQ(40 + c.expected_advance, context->input_pos)
        << "bit " << c.input_bit << " skip " << c.count;
    EXPECT_EQ(c.expected_bit, context->input_bit) << "bit " << c.input_bit << " skip " << c.count;
  }
}

TEST(ReadBits, ReadsTheTopBitsAndConsumesThem) {
  ContextHolder context = NewContext();
  context->input_buffer[0] = 0xA5;
  context->input_buffer[1] = 0x3C;
  context->input_buffer[2] = 0xF0;
  EXPECT_EQ(0u, ReadBits(context.get(), 0));
  EXPECT_EQ(0u, context->input_pos);
  EXPECT_EQ(0u, context->input_bit);
  EXPECT_EQ(0x5u, ReadBits(context.get(), 3));   // 101
  EXPECT_EQ(0xA7u, ReadBits(context.get(), 10));  // bits 3..12: 0010100111
  // 3 + 10 = 13 bits are consumed, which is one whole byte and 5 bits.
  EXPECT_EQ(1u, context->input_pos);
  EXPECT_EQ(5u, context->input_bit);
}

// Fills read through ReadPackedInput from the archive stream.
class FillInputTest : public ::testing::Test {
 protected:
  void SetUp() override { context_ = NewContext(); }
  void TearDown() override {
    if (stream_ != nullptr) std::fclose(stream_);
  }
  // Call it once per test, before any fill. TearDown closes the one stream held in stream_.
  void Feed(const Bytes& packed) {
    stream_ = StreamOf(packed);
    PrepareEntryTransfer(context_.get(), stream_, static_cast<int32_t>(packed.size()), 1000000);
  }
  ContextHolder context_;
  FILE* stream_ = nullptr;
};

TEST_F(FillInputTest, FirstFillOfAShortEntryLeavesTheRestOfTheBufferAlone) {
  // The 0xEE filler makes a write past the 100 delivered bytes visible.
  std::memset(context_->input_buffer, 0xEE, sizeof context_->input_buffer);
  Bytes packed = PatternBytes(100, 1);
  Feed(packed);
  // A stale position, so that the reset to 0 by the first fill shows.
  context_->input_pos = 77;
  FillInput(context_.get(), 1);
  EXPECT_EQ(100u, context_->input_fill);
  EXPECT_EQ(0u, context_->input_pos);
  EXPECT_EQ(0, std::memcmp(packed.data(), context_->input_buffer, 100));
  EXPECT_EQ(0xEE, context_->input_buffer[100]);
  EXPECT_EQ(0xEE, context_->input_buffer[8191]);
}

TEST_F(FillInputTest, LaterFillCarriesTheLastThirtyTwoBytes) {
  // Exactly one full first fill of 8192 bytes and one full later fill of 8160, the room left
  // behind the 32 carried bytes.
  Bytes packed = PatternBytes(8192 + 8160, 2);
  Feed(packed);
  FillInput(context_.get(), 1);
  ASSERT_EQ(8192u, context_->input_fill);
  context_->input_pos = 8170;
  context_->input_bit = 5;
  FillInput(context_.get(), 0);
  // Old byte 8160 is now byte 0, so 8170 becomes 10 and the bit offset stays.
  EXPECT_EQ(10u, context_->input_pos);
  EXPECT_EQ(5u, context_->input_bit);
  EXPECT_EQ(8192u, context_->input_fill);
  EXPECT_EQ(0, std::memcmp(packed.data() + 8160, context_->input_buffer, 32))
      << "bytes 0..31 are the former 8160..8191";
  EXPECT_EQ(0, std::memcmp(packed.data() + 8192, context_->input_buffer + 32, 8160));
}

TEST_F(FillInputTest, LaterFillThatGetsNothingMakesTheReaderTheEnd) {
  Bytes packed = PatternBytes(8192, 3);
  Feed(packed);
  FillInput(context_.get(), 1);
  context_->input_pos = 8170;
  context_->input_bit = 5;
  FillInput(context_.get(), 0);
  EXPECT_EQ(10u, context_->input_pos);
  // With no new bytes the fill mark drops to the reader's own position, not to the 32 carried
  // bytes.
  EXPECT_EQ(10u, context_->input_fill);
  EXPECT_EQ(0, std::memcmp(packed.data() + 8160, context_->input_buffer, 32));
  EXPECT_EQ(packed[32], context_->input_buffer[32]) << "undelivered bytes keep their contents";
}

TEST_F(FillInputTest, LaterFillWithAShortRemainderCountsItBehindTheCarry) {
  Bytes packed = PatternBytes(8192 + 50, 4);
  Feed(packed);
  FillInput(context_.get(), 1);
  context_->input_pos = 8163;
  FillInput(context_.get(), 0);
  EXPECT_EQ(3u, context_->input_pos);
  // 32 carried bytes and 50 new ones make 82.
  EXPECT_EQ(82u, context_->input_fill);
  EXPECT_EQ(0, std::memcmp(packed.data() + 8192, context_->input_buffer + 32, 50));
}

}  // namespace
