// The installer's decoder against the plain model in reference_decoder.cpp:
// the same bytes, the same flush pieces and the same decoder state after every
// entry, for solid chains that setup-pack wrote, for hand-made streams with
// odd codes, for damaged streams and for arbitrary bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decode/bit_input.h"
#include "decode/lz_window.h"
#ifdef QZ_TEST_WITH_PACKER
#include "tests/pack/pack_test_support.h"
#endif
#include "tests/reference/decode_alike.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/bit_writer.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

namespace {

struct ChainEntry {
  Bytes packed;
  uint32_t unpacked_size;
  int solid;
  int intact = 0;      // the stream is as setup-pack wrote it: its bytes must match data_crc
  uint32_t data_crc = 0;
};

// Decodes the chain with both decoders, comparing after every entry.
void ExpectSameDecoding(const std::vector<ChainEntry>& chain) {
  ContextHolder context = NewContext();
  std::vector<uint8_t> window(kWindowSize, 0);
  ReferenceDecoder model;
  InitReferenceDecoder(&model);
  for (size_t e = 0; e < chain.size(); e++) {
    SCOPED_TRACE("entry " + std::to_string(e));
    const ChainEntry& entry = chain[e];
    std::vector<Bytes> real_pieces;
    DecodeWithBoth(context.get(), window.data(), &model, entry.packed, entry.unpacked_size, entry.solid,
                   &real_pieces);
    ASSERT_EQ(PieceSizes(model.pieces), PieceSizes(real_pieces)) << "flush pieces";
    ASSERT_TRUE(JoinPieces(model.pieces) == JoinPieces(real_pieces)) << "decoded bytes";
    if (entry.intact) {
      EXPECT_EQ(entry.data_crc, ReferenceCrc32(JoinPieces(real_pieces))) << "content";
    }
    EXPECT_EQ("", StateDifferences(context.get(), model));
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- Streams setup-pack writes ------------------------------------------------------

// The 32-bit Windows build runs this test under Wine without the packer, whose
// threads need a std::thread that its tool chain (MinGW-w64 with the win32
// thread model) lacks: there the streams setup-pack writes, and the damage
// done to them, are decoded alike by the native build only.
#ifdef QZ_TEST_WITH_PACKER

// The compressed entries of an archive as a chain (stored ones never reach
// the decoder).
std::vector<ChainEntry> CompressedChain(const std::string& archive_path) {
  Bytes file = ReadFileBytes(archive_path);
  ParsedArchive archive = ParseArchive(file, 0);
  std::vector<ChainEntry> chain;
  for (const ParsedEntry& entry : archive.entries) {
    if (entry.method == kMethodStored) continue;
    chain.push_back({EntryData(file, entry, ""), entry.unpacked_size, (entry.flags & kEntrySolid) != 0, 1,
                     entry.data_crc});
  }
  return chain;
}

std::vector<ChainEntry> PackedChain(int level, const std::vector<SourceEntry>& entries) {
  PackScratch scratch;
  WriteSourceEntries(scratch.source, entries);
  PackCall call;
  call.level = level;
  PackReport report;
  EXPECT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
  return CompressedChain(scratch.root + "/out.rar");
}

std::vector<SourceEntry> MixedShapes(uint32_t seed) {
  Bytes text = TextLikeBytes(60000, seed);
  Bytes again = SmallAlphabetBytes(20000, 9, seed + 1);
  again.insert(again.end(), text.begin() + 100, text.begin() + 9000);
  return {
      {"a_text.txt", text},
      {"b_runs", RunBytes(40000, 400, seed + 2)},
      {"c_alphabet", SmallAlphabetBytes(30000, 5, seed + 3)},
      {"d_zeros", Bytes(30000, 0)},
      {"e_again", again},
      {"f_mixed", RandomBytes(3000, seed + 4)},
      {"g_tail.txt", TextLikeBytes(500, seed + 5)},
  };
}

class PackedStreams : public ::testing::TestWithParam<int> {};

TEST_P(PackedStreams, DecodeAlikeAndWhole) {
  std::vector<ChainEntry> chain = PackedChain(GetParam(), MixedShapes(static_cast<uint32_t>(GetParam())));
  ASSERT_GE(chain.size(), 4u);
  ExpectSameDecoding(chain);
}

INSTANTIATE_TEST_SUITE_P(Levels, PackedStreams, ::testing::Values(1, 6, 9));

// More than the window holds: the window wraps, flushes come in pieces close
// to 1 MiB and matches reach across its end.
TEST(PackedStreamsLong, WindowWrapsAlike) {
  Bytes text = TextLikeBytes(1300000, 77);
  std::vector<ChainEntry> chain = PackedChain(1, {{"big.txt", text}, {"next.txt", TextLikeBytes(90000, 78)}});
  ExpectSameDecoding(chain);
}

#endif  // QZ_TEST_WITH_PACKER

// ---- Table sets in the bytes a later fill carries over ----------------------------------

// An entry ending where a later fill finds nothing more (8,192 + 8,160 k
// bytes), its last bytes a table set for the solid entry behind it, and the
// same one byte longer.
TEST(FillBoundaries, CarriedTableSetsDecodeAlikeAndWhole) {
  TableSetLengths next = {};
  next.lengths['x'] = 1;
  next.lengths['y'] = 1;
  for (size_t packed_size : {size_t{8192}, size_t{8192 + 8160}}) {
    for (size_t padding : {0, 1}) {
      SCOPED_TRACE(std::to_string(packed_size) + " + " + std::to_string(padding));
      LzModel writer;
      ResetLzModel(&writer);
      EntryStream first = EntryEndingInTableSet(&writer, packed_size, next, {0, 1, nullptr});
      first.bits.bytes.resize(packed_size + padding, 0);
      EntryStream second;
      StartEntry(&writer, &second, 1);
      for (int i = 0; i < 100; i++) EmitLiteral(&writer, &second, i % 3 == 0 ? 'x' : 'y');
      ExpectSameDecoding({{first.bits.bytes, static_cast<uint32_t>(first.output.size()), 0, 1,
                           ReferenceCrc32(first.output)},
                          {second.bits.bytes, static_cast<uint32_t>(second.output.size()), 1, 1,
                           ReferenceCrc32(second.output)}});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

// ---- Damaged streams ---------------------------------------------------------------------

#ifdef QZ_TEST_WITH_PACKER

std::vector<ChainEntry> DamageSample() {
  static const std::vector<ChainEntry> chain = PackedChain(6, MixedShapes(40));
  return chain;
}

TEST(DamagedStreams, TruncatedEntriesEndAlike) {
  std::vector<ChainEntry> pristine = DamageSample();
  for (size_t victim = 0; victim < pristine.size(); victim++) {
    for (double keep : {0.0, 0.1, 0.5, 0.97}) {
      SCOPED_TRACE("entry " + std::to_string(victim) + " kept " + std::to_string(keep));
      std::vector<ChainEntry> chain = pristine;
      chain[victim].packed.resize(static_cast<size_t>(chain[victim].packed.size() * keep));
      for (size_t later = victim; later < chain.size(); later++) chain[later].intact = 0;
      ExpectSameDecoding(chain);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(DamagedStreams, FlippedBitsDecodeAlike) {
  std::vector<ChainEntry> pristine = DamageSample();
  std::mt19937 random(2026);
  for (int round = 0; round < 24; round++) {
    std::vector<ChainEntry> chain = pristine;
    size_t victim = random() % chain.size();
    for (size_t later = victim; later < chain.size(); later++) chain[later].intact = 0;
    Bytes& packed = chain[victim].packed;
    if (packed.empty()) continue;
    int flips = 1 + static_cast<int>(random() % 4);
    for (int f = 0; f < flips; f++) packed[random() % packed.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameDecoding(chain);
    if (::testing::Test::HasFailure()) return;
  }
}

#endif  // QZ_TEST_WITH_PACKER

// Arbitrary bytes as packed data: table sets of every kind follow from them,
// oversubscribed, incomplete and audio ones included, and the reader runs off
// the data's end.
TEST(DamagedStreams, ArbitraryBytesDecodeAlike) {
  std::mt19937 random(7);
  for (int round = 0; round < 40; round++) {
    std::vector<ChainEntry> chain;
    for (int e = 0; e < 3; e++) {
      Bytes packed(1 + random() % 20000);
      for (uint8_t& byte : packed) byte = static_cast<uint8_t>(random());
      chain.push_back({packed, static_cast<uint32_t>(random() % 120000), e > 0 ? 1 : 0});
    }
    SCOPED_TRACE("round " + std::to_string(round));
    ExpectSameDecoding(chain);
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- Every window of odd codes ----------------------------------------------------------

// Length sets for one alphabet, built one after the other into the same
// records, so that slots a build leaves unwritten carry the earlier ones' symbols:
// a complete code, every symbol one bit (oversubscribed), one lone symbol, all
// zero, sparse random lengths (mostly incomplete), and arbitrary bytes of which
// only the low four bits count.
std::vector<std::vector<uint8_t>> OddLengthSets(uint32_t count, std::mt19937* random) {
  std::vector<std::vector<uint8_t>> sets;
  std::vector<uint64_t> counts(count);
  for (uint64_t& c : counts) c = 1 + (*random)() % 1000;
  sets.push_back(HuffmanLengths(counts, 15));
  sets.push_back(std::vector<uint8_t>(count, 1));
  std::vector<uint8_t> lone(count, 0);
  lone[count / 2] = 1;
  sets.push_back(lone);
  sets.push_back(std::vector<uint8_t>(count, 0));
  std::vector<uint8_t> sparse(count, 0);
  for (uint8_t& length : sparse) length = (*random)() % 4 == 0 ? static_cast<uint8_t>(1 + (*random)() % 15) : 0;
  sets.push_back(sparse);
  std::vector<uint8_t> arbitrary(count);
  for (uint8_t& length : arbitrary) length = static_cast<uint8_t>((*random)());
  sets.push_back(arbitrary);
  return sets;
}

TEST(EveryWindow, OddCodesGiveTheModelsSymbolAndLength) {
  std::mt19937 random(5);
  ContextHolder context = NewContext();
  HuffmanTable* real = &context->literal_code;
  for (uint32_t count : {19u, 28u, 48u, 257u, 298u}) {
    ReferenceCode model;
    model.symbols.assign(count, 0);
    std::memset(real, 0, sizeof *real);
    int set_number = 0;
    for (const std::vector<uint8_t>& lengths : OddLengthSets(count, &random)) {
      BuildHuffmanTable(lengths.data(), real, count);
      ReferenceBuildCode(lengths.data(), &model, count);
      for (uint32_t window = 0; window <= 0xFFFF; window++) {
        uint32_t real_length = 0, model_length = 0;
        uint32_t real_symbol = SymbolOfWindow(real, window, &real_length);
        uint32_t model_symbol = ReferenceSymbolOfWindow(&model, window, &model_length);
        ASSERT_EQ(model_symbol, real_symbol) << "alphabet " << count << " set " << set_number << " window " << window;
        ASSERT_EQ(model_length, real_length) << "alphabet " << count << " set " << set_number << " window " << window;
      }
      set_number++;
    }
  }
}

// ---- Hand-made codes ---------------------------------------------------------------------

// A fresh ordinary table set with the given 374 lengths: flags 0 0, the
// prelude code giving symbols 0..15 four bits each, then each length as its
// prelude symbol (the previous lengths are cleared, so symbol = length).
void WriteTableSet(BitWriter* writer, const std::vector<uint8_t>& lengths) {
  WriteBits(writer, 0, 1);  // not audio
  WriteBits(writer, 0, 1);  // previous lengths cleared
  std::vector<uint8_t> prelude_lengths(19, 0);
  for (int s = 0; s < 16; s++) prelude_lengths[s] = 4;
  for (uint8_t length : prelude_lengths) WriteBits(writer, length, 4);
  PrefixCode prelude = MakeCanonicalCode(prelude_lengths);
  for (uint8_t length : lengths) WriteSymbol(writer, prelude, length);
}

struct OddCodeCase {
  const char* name;
  std::vector<uint8_t> lengths;  // 374: literal, distance, repeat
};

std::vector<OddCodeCase> OddCodes() {
  std::vector<OddCodeCase> cases;
  std::vector<uint8_t> lengths(374, 0);
  cases.push_back({"all zero", lengths});
  lengths[65] = 1;
  cases.push_back({"one literal of one bit", lengths});
  lengths.assign(374, 1);
  cases.push_back({"every symbol one bit", lengths});
  lengths.assign(374, 0);
  lengths[10] = 2, lengths[280] = 2, lengths[300] = 2, lengths[346] = 15;
  cases.push_back({"three quarters used, a lone long repeat code", lengths});
  lengths.assign(374, 15);
  cases.push_back({"every symbol fifteen bits", lengths});
  lengths.assign(374, 0);
  for (int s = 0; s < 298; s++) lengths[s] = static_cast<uint8_t>(1 + s % 15);
  for (int s = 298; s < 346; s++) lengths[s] = static_cast<uint8_t>(13 + s % 3);
  lengths[256] = 0, lengths[269] = 0;
  cases.push_back({"lengths of every size, oversubscribed", lengths});
  return cases;
}

TEST(HandMadeCodes, OddCodesDecodeAlike) {
  std::mt19937 random(99);
  for (const OddCodeCase& odd : OddCodes()) {
    SCOPED_TRACE(odd.name);
    BitWriter writer = {};
    WriteTableSet(&writer, odd.lengths);
    Bytes packed = writer.bytes;
    for (int i = 0; i < 6000; i++) packed.push_back(static_cast<uint8_t>(random()));
    Bytes follow(3000);
    for (uint8_t& byte : follow) byte = static_cast<uint8_t>(random());
    ExpectSameDecoding({{packed, 30000, 0}, {follow, 20000, 1}});
    if (::testing::Test::HasFailure()) return;
  }
}

// ---- A table set across the input buffer's end ---------------------------------------------

// Flat-code symbols up to bit `target` of the stream: 9-bit literals and
// 11-bit near matches, as many nears (0..8) as make the rest a multiple of 9.
void PadWithFlatSymbols(LzModel* model, EntryStream* stream, uint64_t target) {
  uint64_t left = target - stream->bits.bit_count;
  uint32_t nears = 0;
  while ((left - 11 * nears) % 9 != 0) nears++;
  if (left < 11 * nears) SupportFail("no room to pad to the target bit");
  for (uint32_t n = 0; n < nears; n++) EmitNear(model, stream, 1 + n % 4);
  for (uint64_t n = 0; n < (left - 11 * nears) / 9; n++) {
    EmitLiteral(model, stream, static_cast<uint8_t>(stream->output.size() * 37 + 11));
  }
}

// Lengths whose coding mixes every prelude symbol: differences to the flat
// set of every size, repeats (16), short and long zero runs (17, 18), the
// runs early in the set, where its coded lengths cross the buffer's end.
TableSetLengths MixedRunLengths() {
  std::vector<uint64_t> counts(374);
  for (uint32_t s = 0; s < 374; s++) counts[s] = 1 + (s % 13) * (s % 5) + (s % 3 == 0 ? 40 : 0);
  const uint32_t zero_runs[][2] = {{24, 36}, {44, 47}, {52, 64}, {72, 76}, {84, 96}, {256, 269}};
  for (const auto& run : zero_runs) {
    for (uint32_t s = run[0]; s < run[1]; s++) counts[s] = 0;
  }
  for (uint32_t s = 36; s < 44; s++) counts[s] = 7;  // equal lengths: repeats
  for (uint32_t s = 64; s < 72; s++) counts[s] = 3;
  return LengthsFromCounts(counts);
}

// A fresh entry under the flat codes: flat symbols up to bit `at`, there
// symbol 269 and `set`, then `symbols` letters and matches under it. With
// set_end, the byte behind the set.
EntryStream EntryWithMidEntryTableSet(LzModel* model, uint64_t at, const TableSetLengths& set,
                                      const TableSetOptions& options, uint32_t symbols, size_t* set_end) {
  ResetLzModel(model);
  EntryStream stream;
  StartEntry(model, &stream, 0);
  WriteLeadingTables(model, &stream, FlatLengths(), {0, 1, nullptr});
  PadWithFlatSymbols(model, &stream, at);
  EmitTableChange(model, &stream, set, options);
  if (set_end != nullptr) *set_end = (stream.bits.bit_count + 7) / 8;
  for (uint32_t n = 0; n < symbols; n++) {
    if (n % 10 == 9) {
      EmitMatch(model, &stream, 3 + n % 40, 1 + n * 7);
    } else {
      EmitLiteral(model, &stream, static_cast<uint8_t>(97 + n % 30));  // letters have codes
    }
  }
  return stream;
}

// The table reader refills before each coded length once the reader has
// passed byte 8187, so that a coded length (up to 22 bits) never reads past
// byte 8191. A symbol 269 read at the main loop's own threshold (byte 8162)
// or a little before puts the set's coded lengths across bytes 8170..8191.
// Moving it bit by bit over 22 bytes starts coded lengths, run codes among
// them, at every bit from byte 8170 up to the last one the refill rule lets
// a coded length start at (bit 5 of byte 8190), and the longest of them end
// in byte 8191. A reader that went on past the buffer would decode the bytes
// behind it instead of the stream's.
TEST(HandMadeCodes, TableSetAcrossTheBufferEndDecodesAlike) {
  // Prelude codes of 2 to 15 bits: with their extra bits the run codes take
  // 14, 16 and 22 bits, the longest a coded length can be.
  static const uint8_t kLongPrelude[19] = {2, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 8, 9, 10, 12, 13, 15};
  const TableSetOptions keep_with_runs = {1, 1, kLongPrelude};
  const TableSetLengths mixed = MixedRunLengths();
  for (uint64_t at = 8141 * 8; at < 8163 * 8; at++) {
    SCOPED_TRACE("symbol 269 at bit " + std::to_string(at));
    LzModel model;
    EntryStream stream = EntryWithMidEntryTableSet(&model, at, mixed, keep_with_runs, 300, nullptr);
    ExpectSameDecoding({{stream.bits.bytes, static_cast<uint32_t>(stream.output.size()), 0, 1,
                         ReferenceCrc32(stream.output)}});
    if (::testing::Test::HasFailure()) return;
  }
}

// A table set read mid-entry whose coded lengths pass byte 8,187, so that its
// own refill, not the main loop's, reaches the end of an entry cut short; the
// entry declares far more output than its bytes hold. The loop must look at
// the input's end again right after the set and stop where the model stops,
// not decode the zeros behind the data.
TEST(DamagedStreams, TableSetWhoseRefillFindsTheCutEndsAlike) {
  const TableSetOptions keep_with_runs = {1, 1, nullptr};
  const TableSetLengths mixed = MixedRunLengths();
  for (uint64_t at : {8120u * 8, 8141u * 8 + 3, 8155u * 8 + 5, 8162u * 8}) {
    for (size_t after_set : {0, 1, 3, 12, 60}) {
      SCOPED_TRACE("symbol 269 at bit " + std::to_string(at) + ", cut " + std::to_string(after_set) +
                   " bytes behind the set");
      LzModel model;
      size_t set_end = 0;
      EntryStream stream = EntryWithMidEntryTableSet(&model, at, mixed, keep_with_runs, 2000, &set_end);
      ASSERT_GT(set_end, 8188u) << "the set's refill is not reached";
      Bytes packed = stream.bits.bytes;
      ASSERT_GT(packed.size(), set_end + after_set);
      packed.resize(set_end + after_set);
      ExpectSameDecoding({{packed, static_cast<uint32_t>(stream.output.size()), 0}});
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
