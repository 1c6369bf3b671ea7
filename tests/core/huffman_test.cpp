// Canonical prefix codes: the lookup record BuildHuffmanTable makes and the
// symbols TakeSymbol decodes from it.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "decode/bit_input.h"
#include "tests/support/bit_writer.h"
#include "tests/support/test_files.h"

namespace {

// Decodes one symbol from a 16-bit window placed at the reader.
uint32_t DecodeWindow(ExtractContext* context, const HuffmanTable& table, uint32_t window,
                      uint32_t* bits_used) {
  context->input_buffer[0] = static_cast<uint8_t>(window >> 8);
  context->input_buffer[1] = static_cast<uint8_t>(window);
  context->input_buffer[2] = 0;
  context->input_pos = 0;
  context->input_bit = 0;
  uint32_t symbol = TakeSymbol(context, &table);
  *bits_used = context->input_pos * 8 + context->input_bit;
  return symbol;
}

struct WindowCase {
  uint32_t window;
  uint32_t symbol;
  uint32_t bits;
};

TEST(BuildHuffmanTable, TwoOneBitCodesSaturateEveryLimit) {
  const unsigned char lengths[2] = {1, 1};
  HuffmanTable table = {};
  BuildHuffmanTable(lengths, &table, 2);
  EXPECT_EQ(2u, table.symbol_count);
  EXPECT_EQ(0u, table.limit[0]);
  for (int n = 1; n <= 15; ++n) EXPECT_EQ(0xFFFFu, table.limit[n]) << "limit " << n;

  ContextHolder context = NewContext();
  const WindowCase cases[] = {{0x7FFF, 0, 1}, {0x8000, 1, 1}, {0xFFFF, 1, 1}};
  for (const WindowCase& c : cases) {
    uint32_t bits = 0;
    EXPECT_EQ(c.symbol, DecodeWindow(context.get(), table, c.window, &bits)) << std::hex << c.window;
    EXPECT_EQ(c.bits, bits);
    EXPECT_EQ(c.symbol, context->last_symbol);
    EXPECT_EQ(c.window, context->bit_window);
  }
}

TEST(BuildHuffmanTable, LengthsTwoOneThreeThree) {
  // Only the low four bits of a length byte count: 0x12 is length 2.
  const unsigned char plain[4] = {2, 1, 3, 3};
  const unsigned char high_bits[4] = {0x12, 0xF1, 0x23, 0x03};
  for (const unsigned char* lengths : {plain, high_bits}) {
    HuffmanTable table = {};
    BuildHuffmanTable(lengths, &table, 4);
    EXPECT_EQ(0x8000u, table.limit[1]);
    EXPECT_EQ(0xC000u, table.limit[2]);
    EXPECT_EQ(0xFFFFu, table.limit[3]) << "0x10000 is capped";
    EXPECT_EQ(0u, table.start[1]);
    EXPECT_EQ(1u, table.start[2]);
    EXPECT_EQ(2u, table.start[3]);
    EXPECT_EQ(1u, table.symbols[0]);
    EXPECT_EQ(0u, table.symbols[1]);
    EXPECT_EQ(2u, table.symbols[2]);
    EXPECT_EQ(3u, table.symbols[3]);

    ContextHolder context = NewContext();
    const WindowCase cases[] = {
        {0x0000, 1, 1}, {0x7FFF, 1, 1}, {0x8000, 0, 2}, {0xBFFF, 0, 2},
        {0xC000, 2, 3}, {0xDFFF, 2, 3}, {0xE000, 3, 3}, {0xFFFF, 3, 3},
    };
    for (const WindowCase& c : cases) {
      uint32_t bits = 0;
      EXPECT_EQ(c.symbol, DecodeWindow(context.get(), table, c.window, &bits)) << std::hex << c.window;
      EXPECT_EQ(c.bits, bits) << std::hex << c.window;
    }
  }
}

TEST(TakeSymbol, IndexPastTheAlphabetSelectsTheFirstSlot) {
  // One symbol of length 2 among three: windows from 0x4000 up lie in no code;
  // they take length 15 and an index past symbol_count, so symbols[0].
  const unsigned char lengths[3] = {0, 2, 0};
  HuffmanTable table = {};
  BuildHuffmanTable(lengths, &table, 3);
  ContextHolder context = NewContext();
  uint32_t bits = 0;
  EXPECT_EQ(1u, DecodeWindow(context.get(), table, 0x3FFF, &bits));
  EXPECT_EQ(2u, bits);
  EXPECT_EQ(1u, DecodeWindow(context.get(), table, 0xC000, &bits));
  EXPECT_EQ(15u, bits);
}

TEST(TakeSymbol, AnIndexEqualToTheAlphabetSizeIsAlreadyPastIt) {
  // Symbol 0 alone, length 1, of three: a 15-bit window 0x8004 gives index
  // ((0x8004 - 0x8000) >> 1) + 1 = 3, the first index past the alphabet.
  const unsigned char lengths[3] = {1, 0, 0};
  HuffmanTable table = {};
  table.symbols[2] = 77;  // slots the builder does not write keep their values
  table.symbols[3] = 99;
  BuildHuffmanTable(lengths, &table, 3);
  ContextHolder context = NewContext();
  uint32_t bits = 0;
  EXPECT_EQ(0u, DecodeWindow(context.get(), table, 0x8004, &bits));
  EXPECT_EQ(15u, bits);
  EXPECT_EQ(77u, DecodeWindow(context.get(), table, 0x8002, &bits)) << "index 2 is symbols[2]";
}

TEST(TakeSymbol, AllZeroLengthsTakeFifteenBitsAndTheFirstSlot) {
  const unsigned char lengths[19] = {};
  HuffmanTable table = {};
  table.symbols[0] = 7;  // whatever the record held before
  BuildHuffmanTable(lengths, &table, 19);
  for (int n = 0; n <= 15; ++n) EXPECT_EQ(0u, table.limit[n]);
  ContextHolder context = NewContext();
  for (uint32_t window : {0x0000u, 0x1234u, 0xFFFFu}) {
    uint32_t bits = 0;
    EXPECT_EQ(7u, DecodeWindow(context.get(), table, window, &bits));
    EXPECT_EQ(15u, bits);
  }
}

TEST(TakeSymbol, DecodesEveryCodeTheCanonicalWriterEmits) {
  // Codes of every length 1..15 for the literal alphabet, symbols drawn at
  // random: the writer's canonical order must be the builder's.
  std::mt19937 random(7);
  std::vector<uint64_t> counts(298);
  for (size_t i = 0; i < counts.size(); ++i) {
    counts[i] = (i % 5 == 3) ? 0 : (uint64_t{1} << (random() % 20)) + random() % 7;
  }
  std::vector<uint8_t> lengths = HuffmanLengths(counts, 15);
  PrefixCode code = MakeCanonicalCode(lengths);
  HuffmanTable table = {};
  BuildHuffmanTable(lengths.data(), &table, 298);

  std::vector<uint32_t> sent;
  BitWriter writer = {};
  for (int i = 0; i < 3000; ++i) {
    uint32_t symbol;
    do symbol = random() % 298; while (lengths[symbol] == 0);
    sent.push_back(symbol);
    WriteSymbol(&writer, code, symbol);
  }
  ASSERT_LT(writer.bytes.size(), 8000u);
  ContextHolder context = NewContext();
  std::copy(writer.bytes.begin(), writer.bytes.end(), context->input_buffer);
  for (size_t i = 0; i < sent.size(); ++i) {
    ASSERT_EQ(sent[i], TakeSymbol(context.get(), &table)) << "symbol " << i;
  }
  EXPECT_EQ(writer.bit_count, uint64_t{context->input_pos} * 8 + context->input_bit);
}

}  // namespace

namespace {

// Length sets that stress the one-lookup path: complete codes with long and
// short lengths, codes that leave space free, oversubscribed ones (limits
// saturate), empty ones and single codes.
std::vector<unsigned char> LengthSet(std::mt19937* random, uint32_t count, int shape) {
  std::vector<unsigned char> lengths(count, 0);
  std::uniform_int_distribution<int> any_length(0, 15);
  switch (shape) {
    case 0:  // random lengths, mostly oversubscribed
      for (unsigned char& length : lengths) length = static_cast<unsigned char>(any_length(*random));
      break;
    case 1:  // long codes only: nothing decodes by the lookup
      for (unsigned char& length : lengths) length = static_cast<unsigned char>(11 + (*random)() % 5);
      break;
    case 2: {  // a complete code, lengths 1..15 (one more symbol per halving)
      uint32_t used = 0;
      for (uint32_t i = 0; i < count && used < 15; i++) lengths[i] = static_cast<unsigned char>(++used);
      if (used < count) lengths[used] = static_cast<unsigned char>(used);
      break;
    }
    case 3:  // a single code of length 1: half the space is free
      lengths[(*random)() % count] = 1;
      break;
    default:  // sparse mixed lengths with free space
      for (unsigned char& length : lengths) {
        if ((*random)() % 4 == 0) length = static_cast<unsigned char>(4 + (*random)() % 12);
      }
      break;
  }
  return lengths;
}

TEST(TakeSymbol, LookupAgreesWithTheLimitsForEveryWindow) {
  std::mt19937 random(20040223);
  ContextHolder context = NewContext();
  for (uint32_t count : {19u, 28u, 48u, 257u, 298u}) {
    for (int shape = 0; shape < 5; shape++) {
      for (int round = 0; round < 3; round++) {
        std::vector<unsigned char> lengths = LengthSet(&random, count, shape);
        HuffmanTable table;
        std::memset(&table, 0, sizeof table);
        BuildHuffmanTable(lengths.data(), &table, count);
        for (uint32_t window = 0; window <= 0xFFFF; window++) {
          uint32_t quick_bits = 0, plain_bits = 0;
          uint32_t quick = DecodeWindow(context.get(), table, window, &quick_bits);
          context->input_pos = 0;
          context->input_bit = 0;
          uint32_t plain = TakeSymbolByLimits(context.get(), &table);
          plain_bits = context->input_pos * 8 + context->input_bit;
          ASSERT_EQ(plain, quick) << "alphabet " << count << " shape " << shape << " window " << window;
          ASSERT_EQ(plain_bits, quick_bits) << "alphabet " << count << " shape " << shape << " window " << window;
        }
      }
    }
  }
}

}  // namespace
