// Micro benchmarks of the decoder's inner parts, with Google Benchmark:
// CRC-32 against zlib's crc32 on the same buffer, building a prefix code,
// reading a table set, and match copies of typical and awkward shapes.
// Run by bench/run-all.sh; no test runs them.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "archive/crc32_paths.h"
#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode/lz_window.h"
#include "encode/bit_sink.h"
#include "encode/table_set_encode.h"

namespace {

const size_t kCrcBufferSize = 1 << 20;  // one flush of the window

std::vector<unsigned char> SampleBytes(size_t size) {
  std::vector<unsigned char> bytes(size);
  uint32_t state = 12345;
  for (unsigned char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 23);
  }
  return bytes;
}

// A context as the run prepares it, on the heap (it is large).
struct ContextBox {
  ExtractContext* context;
  ContextBox() {
    context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
    InitExtractContext(context, "");
  }
  ~ContextBox() { std::free(context); }
};

// ---- CRC-32 ------------------------------------------------------------------------

// One path of the CRC-32 over the buffer, again and again.
typedef uint32_t (*Crc32Path)(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                              size_t count);

void Crc32Bench(benchmark::State& state, Crc32Path path) {
  std::vector<unsigned char> bytes = SampleBytes(kCrcBufferSize);
  uint32_t table[256];
  BuildCrcTable(table);
  uint32_t running = 0xFFFFFFFFu;
  for (auto _ : state) {
    running = path(table, running, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(running);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

// What the update takes here: the widest carry-less form the processor has.
void BM_Crc32Ours(benchmark::State& state) { Crc32Bench(state, Crc32Update); }
BENCHMARK(BM_Crc32Ours);

// The 128-bit carry-less form, which processors without VPCLMULQDQ take.
void BM_Crc32Carryless128(benchmark::State& state) {
  if (Crc32CarrylessWidth() < 128) {
    state.SkipWithError("no carry-less multiplication here");
    return;
  }
  Crc32Bench(state, Crc32Carryless);
}
BENCHMARK(BM_Crc32Carryless128);

// The table-driven path that processors without carry-less multiplication
// (and the 32-bit installer on them) take.
void BM_Crc32Lanes(benchmark::State& state) { Crc32Bench(state, Crc32Lanes); }
BENCHMARK(BM_Crc32Lanes);

void BM_Crc32Zlib(benchmark::State& state) {
  std::vector<unsigned char> bytes = SampleBytes(kCrcBufferSize);
  uLong running = 0;
  for (auto _ : state) {
    running = crc32(running, bytes.data(), static_cast<uInt>(bytes.size()));
    benchmark::DoNotOptimize(running);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Crc32Zlib);

// ---- Prefix codes and table sets -------------------------------------------------

// Literal-code lengths shaped like those of real streams: short codes for a
// few common bytes, most bytes at 8..11 bits, rare symbols up to 15.
std::vector<unsigned char> LiteralLengths() {
  std::vector<unsigned char> lengths(kTableSetSize, 0);
  for (int s = 0; s < kLiteralSymbols; s++) lengths[s] = static_cast<unsigned char>(s < 4 ? 5 : 8 + (s * 7) % 8);
  for (int s = 0; s < kDistanceSymbols; s++) lengths[kLiteralSymbols + s] = static_cast<unsigned char>(4 + s % 6);
  for (int s = 0; s < kRepeatSymbols; s++) {
    lengths[kLiteralSymbols + kDistanceSymbols + s] = static_cast<unsigned char>(3 + s % 5);
  }
  return lengths;
}

void BM_BuildHuffmanTableLiteral(benchmark::State& state) {
  std::vector<unsigned char> lengths = LiteralLengths();
  ContextBox box;
  for (auto _ : state) {
    BuildHuffmanTable(lengths.data(), &box.context->literal_code, kLiteralSymbols);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BuildHuffmanTableLiteral);

// One ordinary table set, written by the packer's own encoder, read again
// and again from the start of the input buffer.
void BM_LoadTableSet(benchmark::State& state) {
  std::vector<unsigned char> lengths = LiteralLengths();
  std::vector<unsigned char> previous(kTableSetSize, 0);
  TableSetPlan plan;
  PlanTableSet(lengths.data(), previous.data(), &plan);
  BitSink sink;
  InitBitSink(&sink);
  WriteTableSetPlan(&sink, &plan);
  AlignBitSink(&sink);
  ContextBox box;
  std::memcpy(box.context->input_buffer, sink.bytes, sink.size);
  for (auto _ : state) {
    box.context->input_pos = 0;
    box.context->input_bit = 0;
    LoadTableSet(box.context);
    benchmark::ClobberMemory();
  }
  FreeBitSink(&sink);
}
BENCHMARK(BM_LoadTableSet);

// ---- Match copies -------------------------------------------------------------------

// Copies of one shape, distance and length, walking through the window so
// that copies start at every alignment; positions near the window's end
// cross it.
void BM_CopyMatch(benchmark::State& state) {
  const uint32_t distance = static_cast<uint32_t>(state.range(0));
  const uint32_t length = static_cast<uint32_t>(state.range(1));
  std::vector<unsigned char> window = SampleBytes(kWindowSize);
  ContextBox box;
  box.context->window = window.data();
  box.context->write_pos = 4096;
  for (auto _ : state) {
    box.context->match_distance = distance;
    box.context->match_length = length;
    CopyMatch(box.context);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * length));
}
BENCHMARK(BM_CopyMatch)
    ->ArgNames({"distance", "length"})
    ->Args({1, 258})     // runs of one byte
    ->Args({3, 40})      // short repeating pattern
    ->Args({120, 6})     // short match nearby
    ->Args({6000, 24})   // typical text match
    ->Args({300000, 258});  // long match far back

}  // namespace

BENCHMARK_MAIN();
