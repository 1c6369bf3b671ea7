// The encoder's parts against the decoder's: canonical codes read back by the
// decoder's table builder, table sets read back by its table reader, the
// class tables of the encoder against the decoder's, and the guard that keeps
// the trailing check off a table set; the choice of a block's codes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode/lz_window.h"
#include "tests/support/test_files.h"
#include "encode/bit_sink.h"
#include "encode/block_coder.h"
#include "encode/huffman_encode.h"
#include "encode/lz_format.h"
#include "encode/table_set_encode.h"

namespace {

// Puts the sink's bytes (plus zero padding) into the context's input buffer
// as a first fill would.
void LoadInput(ExtractContext* context, const BitSink& sink) {
  ASSERT_LE(sink.size + 1, static_cast<size_t>(kInputBufferSize));
  std::memset(context->input_buffer, 0, kInputBufferSize);
  std::memcpy(context->input_buffer, sink.bytes, sink.size);
  if (sink.pending_bits) {
    context->input_buffer[sink.size] = static_cast<unsigned char>(sink.accumulator << (8 - sink.pending_bits));
  }
  context->input_pos = 0;
  context->input_bit = 0;
  context->input_fill = kInputBufferSize;
}

uint64_t KraftSum(const uint8_t* lengths, int count) {
  uint64_t sum = 0;
  for (int i = 0; i < count; i++) {
    if (lengths[i] != 0) sum += 1ull << (15 - lengths[i]);
  }
  return sum;
}

struct FrequencyCase {
  const char* name;
  std::vector<uint32_t> frequencies;
};

std::vector<FrequencyCase> FrequencyCases() {
  std::vector<FrequencyCase> cases;
  cases.push_back({"single symbol", {0, 0, 0, 9}});
  cases.push_back({"no symbol", {0, 0, 0, 0}});
  cases.push_back({"two symbols", {5, 0, 0, 0, 0, 1}});
  std::vector<uint32_t> fibonacci(40);
  fibonacci[0] = fibonacci[1] = 1;
  for (int i = 2; i < 40; i++) fibonacci[i] = fibonacci[i - 1] + fibonacci[i - 2];
  cases.push_back({"Fibonacci counts need more than 15 bits", fibonacci});
  std::vector<uint32_t> flat(298, 7);
  cases.push_back({"flat literal alphabet", flat});
  std::vector<uint32_t> skewed(298);
  for (int i = 0; i < 298; i++) skewed[i] = (i % 7 == 0) ? 100000u / (i + 1) : (i % 3);
  cases.push_back({"skewed with gaps", skewed});
  return cases;
}

TEST(HuffmanEncode, LengthsAreLimitedCompleteAndDecodeBack) {
  ContextHolder context = NewContext();
  for (const FrequencyCase& c : FrequencyCases()) {
    SCOPED_TRACE(c.name);
    const uint32_t count = static_cast<uint32_t>(c.frequencies.size());
    std::vector<uint8_t> lengths(count);
    BuildLimitedCodeLengths(c.frequencies.data(), count, 15, lengths.data());
    int coded = 0;
    for (uint32_t i = 0; i < count; i++) {
      EXPECT_LE(lengths[i], 15);
      if (c.frequencies[i] != 0) {
        EXPECT_NE(0, lengths[i]) << "symbol " << i;
      }
      coded += lengths[i] != 0;
    }
    EXPECT_GE(coded, 2);
    EXPECT_EQ(1ull << 15, KraftSum(lengths.data(), static_cast<int>(count)));

    // Every coded symbol, written with its canonical code, decodes to itself.
    std::vector<uint32_t> codes(count);
    AssignCanonicalCodes(lengths.data(), count, codes.data());
    BitSink sink;
    InitBitSink(&sink);
    std::vector<uint32_t> sent;
    for (uint32_t i = 0; i < count; i++) {
      if (lengths[i] == 0) continue;
      PutBits(&sink, codes[i], lengths[i]);
      sent.push_back(i);
    }
    LoadInput(context.get(), sink);
    std::vector<unsigned char> table_lengths(lengths.begin(), lengths.end());
    BuildHuffmanTable(table_lengths.data(), &context->literal_code, count);
    for (uint32_t symbol : sent) EXPECT_EQ(symbol, TakeSymbol(context.get(), &context->literal_code));
    FreeBitSink(&sink);
  }
}

// Lengths the way a block has them: many unused symbols, a few long codes.
std::vector<uint8_t> BlockLikeLengths(uint32_t seed, int mostly_zero) {
  std::vector<uint8_t> lengths(kTableSetSize);
  uint32_t state = seed;
  for (int i = 0; i < kTableSetSize; i++) {
    state = state * 1103515245u + 12345u;
    uint32_t r = (state >> 16) % 100;
    lengths[i] = static_cast<uint8_t>((mostly_zero && r < 60) ? 0 : 1 + (state >> 24) % 15);
  }
  return lengths;
}

TEST(TableSetEncode, SetsReadBackThroughTheDecoder) {
  struct Case {
    const char* name;
    std::vector<uint8_t> previous;
    std::vector<uint8_t> lengths;
  };
  std::vector<uint8_t> zeros(kTableSetSize, 0);
  std::vector<uint8_t> runs(kTableSetSize, 0);
  for (int i = 0; i < 40; i++) runs[i] = 8;          // a long run of one length
  for (int i = 200; i < 215; i++) runs[i] = 4;
  std::vector<Case> cases = {
      {"fresh start", zeros, BlockLikeLengths(1, 1)},
      {"against a previous set", BlockLikeLengths(2, 1), BlockLikeLengths(3, 1)},
      {"same as the previous set", BlockLikeLengths(4, 0), BlockLikeLengths(4, 0)},
      {"runs of repeats and zeros", zeros, runs},
      {"everything to zero", BlockLikeLengths(5, 0), zeros},
  };
  ContextHolder context = NewContext();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableSetPlan plan;
    PlanTableSet(c.lengths.data(), c.previous.data(), &plan);
    BitSink sink;
    InitBitSink(&sink);
    WriteTableSetPlan(&sink, &plan);
    EXPECT_EQ(plan.bits, sink.total_bits);
    LoadInput(context.get(), sink);
    std::memset(context->previous_lengths, 0, kPreviousLengthsSize);
    std::memcpy(context->previous_lengths, c.previous.data(), kTableSetSize);
    LoadTableSet(context.get());
    EXPECT_EQ(0, std::memcmp(context->previous_lengths, c.lengths.data(), kTableSetSize));
    EXPECT_EQ((sink.total_bits + 7) / 8, context->input_pos + (context->input_bit ? 1 : 0));
    FreeBitSink(&sink);
  }
}

TEST(TableSetEncode, PicksTheKeepFlagAndRunsWhereTheyPay) {
  std::vector<uint8_t> lengths = BlockLikeLengths(6, 0);
  TableSetPlan same;
  PlanTableSet(lengths.data(), lengths.data(), &same);
  EXPECT_EQ(1, same.keep);
  // Header plus one bit per position: a difference of 0 gets the 1-bit code.
  EXPECT_LE(same.bits, 78u + 374u + 8u);

  std::vector<uint8_t> zeros(kTableSetSize, 0);
  std::vector<uint8_t> sparse(kTableSetSize, 0);
  sparse[0] = 1;
  sparse[373] = 1;
  TableSetPlan fresh;
  PlanTableSet(sparse.data(), BlockLikeLengths(7, 0).data(), &fresh);
  EXPECT_EQ(0, fresh.keep);  // clearing beats 372 differences to zero
  int long_zero_runs = 0;
  for (uint32_t k = 0; k < fresh.token_count; k++) long_zero_runs += fresh.token_symbol[k] == 18;
  EXPECT_GE(long_zero_runs, 3);
}

TEST(LzFormat, ClassesMatchTheDecoderTables) {
  for (uint32_t value = 0; value <= 255; value++) {
    uint32_t c = LengthClassOf(value);
    ASSERT_LT(c, 28u);
    EXPECT_LE(LengthClasses[c].base, value);
    EXPECT_LT(value, LengthClasses[c].base + (1u << LengthClasses[c].extra_bits)) << value;
  }
  for (uint32_t distance = 1; distance <= (1u << 20); distance += (distance < 70000 ? 1 : 97)) {
    uint32_t c = DistanceClassOf(distance);
    ASSERT_LT(c, 48u);
    EXPECT_LE(DistanceClasses[c].base + 1, distance);
    EXPECT_LT(distance, DistanceClasses[c].base + 1 + (1u << DistanceClasses[c].extra_bits)) << distance;
  }
  EXPECT_EQ(47u, DistanceClassOf(1u << 20));
  for (uint32_t distance = 1; distance <= 256; distance++) {
    uint32_t c = NearClassOf(distance);
    EXPECT_LE(NearDistanceClasses[c].base + 1, distance);
    EXPECT_LT(distance, NearDistanceClasses[c].base + 1 + (1u << NearDistanceClasses[c].extra_bits));
  }
  // The adjusted lengths: at 0x2000 and 0x40000 a match needs one byte more,
  // a recent distance from 0x101 one more again.
  EXPECT_EQ(3u, ShortestMatch(0x1FFF));
  EXPECT_EQ(4u, ShortestMatch(0x2000));
  EXPECT_EQ(5u, ShortestMatch(0x40000));
  EXPECT_EQ(2u, ShortestRecent(0x100));
  EXPECT_EQ(3u, ShortestRecent(0x101));
  EXPECT_EQ(260u, LongestMatch(0x40000));
}

// Lengths under which sixteen zero bits are the table code: 269 has the one
// 1-bit code, so its code is all zeros.
void TableCodeFirst(BlockCoder* coder) {
  ResetBlockCoder(coder);
  coder->lengths[kSymbolTableSet] = 1;
  coder->lengths['A'] = 2;
  coder->lengths['B'] = 2;
  AssignCanonicalCodes(coder->lengths, kLiteralSymbols, coder->codes);
  coder->has_codes = 1;
}

TEST(TrailingGuard, ZeroPaddingBehindTheGuardNeverReadsAsATableSet) {
  BlockCoder coder;
  ASSERT_EQ(0, InitBlockCoder(&coder, 16));
  TableCodeFirst(&coder);
  ContextHolder context = NewContext();
  for (int guarded = 0; guarded <= 1; guarded++) {
    BitSink sink;
    InitBitSink(&sink);
    PutBits(&sink, coder.codes['A'], coder.lengths['A']);  // the entry's last symbol
    if (guarded) SendTrailingGuard(&coder, &sink);
    AlignBitSink(&sink);
    for (int i = 0; i < 15; i++) PutBits(&sink, 0, 8);     // the cipher's padding
    LoadInput(context.get(), sink);
    BuildHuffmanTable(coder.lengths, &context->literal_code, kLiteralSymbols);
    EXPECT_EQ(static_cast<uint32_t>('A'), TakeSymbol(context.get(), &context->literal_code));
    // What the decoder's trailing check reads next:
    uint32_t trailing = TakeSymbol(context.get(), &context->literal_code);
    if (guarded) {
      EXPECT_NE(static_cast<uint32_t>(kSymbolTableSet), trailing);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(kSymbolTableSet), trailing);  // the fault the guard prevents
    }
    FreeBitSink(&sink);
  }
  FreeBlockCoder(&coder);
}

// A small block after a block of other bytes must get codes of its own; told
// what follows it (more of the same text, with letters the block lacks), it
// gets codes that serve that too, instead of codes for its own letters only.
TEST(BlockChoice, CodesOfASmallBlockServeWhatFollows) {
  uint32_t ahead[kTableSetSize] = {};
  for (int c = 'A'; c < 'U'; c++) ahead[c] = 800;
  for (int told = 0; told <= 1; told++) {
    SCOPED_TRACE(told ? "told what follows" : "not told");
    BlockCoder coder;
    ASSERT_EQ(0, InitBlockCoder(&coder, 8192));
    ResetBlockCoder(&coder);
    SymbolStats stats = {};
    for (int i = 0; i < 4000; i++) CodeLiteral(&coder, &stats, static_cast<uint8_t>('a' + (i * 7) % 16));
    SendBlock(&coder, nullptr, &stats, coder.item_count, nullptr);
    for (int i = 0; i < 300; i++) CodeLiteral(&coder, &stats, static_cast<uint8_t>('A' + (i * 3) % 10));
    SendBlock(&coder, nullptr, &stats, coder.item_count, told ? ahead : nullptr);
    EXPECT_EQ(2u, stats.table_sets);
    int coded_ahead = 0;
    for (int c = 'A'; c < 'U'; c++) coded_ahead += coder.lengths[c] != 0;
    EXPECT_EQ(told ? 20 : 10, coded_ahead);
    FreeBlockCoder(&coder);
  }
}

}  // namespace
