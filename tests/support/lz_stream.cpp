// Test support: table-set and symbol writer for RAR 2.0 compressed entries,
// with the reference model of the LZ window that gives the expected bytes.
#include "tests/support/lz_stream.h"

#include <cstring>

// ---- The format's class tables (this writer's own copies) ---------------------

struct ClassRow {
  // The lowest value of the class, counted from 0. Callers of FindClass add the real minimum as an
  // offset: 3 for match lengths, 2 for recent lengths, 1 for distances.
  uint32_t base;
  uint32_t extra_bits;
};

// Length classes: eight of 0 extra bits, then four each of 1..5 bits.
static const ClassRow kLengthRows[28] = {
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},
    {7, 0},   {8, 1},   {10, 1},  {12, 1},  {14, 1},  {16, 2},  {20, 2},
    {24, 2},  {28, 2},  {32, 3},  {40, 3},  {48, 3},  {56, 3},  {64, 4},
    {80, 4},  {96, 4},  {112, 4}, {128, 5}, {160, 5}, {192, 5}, {224, 5}};

// Near distances: symbols 261..268, distance = base + 1 + extra.
static const ClassRow kNearRows[8] = {{0, 2},  {4, 2},  {8, 3},   {16, 4},
                                      {32, 5}, {64, 6}, {128, 6}, {192, 6}};

// Distance classes: 0 extra bits for classes 0..3, then two classes each of
// 1..15 bits, then 16 bits for classes 34..47; each base is the previous base
// plus 2^(previous extra bits).
static const ClassRow* DistanceRows() {
  static ClassRow rows[48];
  static bool built = false;
  if (!built) {
    uint32_t base = 0;
    for (uint32_t c = 0; c < 48; ++c) {
      // Class 4 gets 1 bit and base 4, class 5 base 6, class 6 gets 2 bits and base 8. Class 34
      // starts at 0x20000, and the 14 classes of 16 bits from there end the range at 0x100000.
      uint32_t bits = c < 4 ? 0 : (c < 34 ? (c - 4) / 2 + 1 : 16);
      rows[c] = {base, bits};
      base += 1u << bits;
    }
    built = true;
  }
  return rows;
}

// The class whose range [base + offset, base + offset + 2^bits) holds value.
static uint32_t FindClass(const ClassRow* rows, uint32_t row_count, uint32_t offset,
                          uint32_t value) {
  for (uint32_t c = 0; c < row_count; ++c) {
    uint32_t low = rows[c].base + offset;
    // With the length rows and offset 3, the value 13 misses class 8 (11..12) and falls in class 9
    // (13..14). The caller then writes value - offset - base as the extra bits, here 0.
    if (value >= low && value < low + (1u << rows[c].extra_bits)) return c;
  }
  SupportFail("value outside every class");
}

// ---- Table sets -----------------------------------------------------------------

TableSetLengths FlatLengths() {
  TableSetLengths set;
  for (int i = 0; i < kModelTableSetSize; ++i) {
    // Every symbol gets a code, so any content can be written without counting first: 298 symbols
    // fit in 9 bits (512 codes), 48 in 6 bits (64) and 28 in 5 bits (32).
    set.lengths[i] = i < 298 ? 9 : (i < 346 ? 6 : 5);
  }
  return set;
}

TableSetLengths LengthsFromCounts(const std::vector<uint64_t>& counts) {
  if (counts.size() != kModelTableSetSize) SupportFail("need 374 counts");
  TableSetLengths set;
  // Start and size of the literal, distance and repeat codes, the same split InstallCodes uses.
  // Each is a prefix code of its own, so each slice gets its own Huffman tree. A slice with no
  // counts gets no codes at all.
  const int slices[3][2] = {{0, 298}, {298, 48}, {346, 28}};
  for (const auto& slice : slices) {
    std::vector<uint64_t> part(counts.begin() + slice[0],
                               counts.begin() + slice[0] + slice[1]);
    std::vector<uint8_t> lengths = HuffmanLengths(part, 15);
    for (int i = 0; i < slice[1]; ++i) set.lengths[slice[0] + i] = lengths[i];
  }
  return set;
}

void WriteTableSetFlags(BitWriter* writer, int audio, int keep, int channel_count) {
  WriteBits(writer, audio ? 1 : 0, 1);  // audio flag
  WriteBits(writer, keep ? 1 : 0, 1);   // keep flag (0: previous lengths cleared)
  // Two bits hold the count less one, so channel_count must be 1..4.
  if (audio) WriteBits(writer, static_cast<uint32_t>(channel_count - 1), 2);
}

void WritePreludeLengths(BitWriter* writer, const uint8_t lengths[kModelPreludeSymbols]) {
  for (int j = 0; j < kModelPreludeSymbols; ++j) WriteBits(writer, lengths[j], 4);
}

namespace {
struct PreludeItem {
  // 0..15 is a length difference without extra bits. 16 repeats the length before it, 17 and 18
  // stand for runs of zeros, and for these three the extra bits carry the run length.
  uint32_t symbol;
  uint32_t extra;
  uint32_t extra_bits;
};
}  // namespace

void WriteTableSet(BitWriter* writer, uint8_t previous[kModelPreviousLengths],
                   const TableSetLengths& set, const TableSetOptions& options) {
  uint8_t base[kModelTableSetSize];
  // Differences are taken against these lengths, so previous must equal what the decoder holds at
  // this point in the stream. Without keep the decoder starts from zeros, and the differences are
  // the lengths themselves.
  for (int i = 0; i < kModelTableSetSize; ++i) base[i] = options.keep ? previous[i] : 0;

  // Choose the prelude symbol for every position first, so that the prelude
  // code can be fitted to them.
  std::vector<PreludeItem> items;
  const uint8_t* want = set.lengths;
  int i = 0;
  while (i < kModelTableSetSize) {
    if (options.use_runs && want[i] == 0) {
      int run = 0;
      while (i + run < kModelTableSetSize && want[i + run] == 0 && run < 138) ++run;
      // Symbol 18 covers 11..138 zeros in 7 bits, symbol 17 covers 3..10 in 3 bits. A run of 200
      // zeros becomes 138 (extra 127) and then 62 (extra 51). One or two zeros are written as
      // single differences below.
      if (run >= 11) {
        items.push_back({18, static_cast<uint32_t>(run - 11), 7});
        i += run;
        continue;
      }
      if (run >= 3) {
        items.push_back({17, static_cast<uint32_t>(run - 3), 3});
        i += run;
        continue;
      }
    }
    // The repeat refers to the length just before it in the new set, not to the previous set, so
    // position 0 cannot use it. Runs may cross from one code's slice into the next because all 374
    // lengths form one list. The 298 nines of FlatLengths become one single length, 49 repeats of
    // 6 and one of 3.
    if (options.use_runs && i > 0 && want[i] == want[i - 1]) {
      int run = 0;
      while (i + run < kModelTableSetSize && want[i + run] == want[i - 1] && run < 6) ++run;
      if (run >= 3) {
        items.push_back({16, static_cast<uint32_t>(run - 3), 2});
        i += run;
        continue;
      }
    }
    // The difference is modulo 16, so a length can also go down: from 9 to 6 gives 13, and (9 +
    // 13) & 15 is 6 again.
    items.push_back({static_cast<uint32_t>((want[i] - base[i]) & 15), 0, 0});
    i += 1;
  }

  std::vector<uint8_t> prelude_lengths;
  // Lengths given by the caller are used unchanged and must cover every prelude symbol chosen
  // above. WriteSymbol aborts on one that has length 0.
  if (options.prelude_lengths != nullptr) {
    prelude_lengths.assign(options.prelude_lengths,
                           options.prelude_lengths + kModelPreludeSymbols);
  } else {
    std::vector<uint64_t> counts(kModelPreludeSymbols, 0);
    for (const PreludeItem& item : items) counts[item.symbol] += 1;
    // The limit of 15 is what the 4-bit fields of WritePreludeLengths can hold.
    prelude_lengths = HuffmanLengths(counts, 15);
  }
  PrefixCode prelude = MakeCanonicalCode(prelude_lengths);

  WriteTableSetFlags(writer, 0, options.keep, 1);
  WritePreludeLengths(writer, prelude_lengths.data());
  for (const PreludeItem& item : items) {
    WriteSymbol(writer, prelude, item.symbol);  // prelude-coded length or run code
    WriteBits(writer, item.extra, item.extra_bits);  // run length, when a run
  }
  // The decoder's previous lengths are now this set's (positions past 373 are
  // not modelled; ordinary sets never read them).
  if (!options.keep) std::memset(previous, 0, kModelPreviousLengths);
  std::memcpy(previous, set.lengths, kModelTableSetSize);
}

// ---- Reference model --------------------------------------------------------------

void ResetLzModel(LzModel* model) {
  model->window.assign(kModelWindowSize, 0);
  model->write_pos = 0;
  std::memset(model->recent, 0, sizeof model->recent);
  model->recent_count = 0;
  model->prev_length = 0;
  model->prev_distance = 0;
  std::memset(model->previous_lengths, 0, sizeof model->previous_lengths);
  // Forces a table set before the next symbol, since NeedCodes aborts while this is 0.
  model->have_codes = 0;
}

// Splits the set at 298 and 346 into the three codes that the Emit functions write with. It must
// run after the set itself is written, so that the model switches codes at the same point as the
// decoder.
static void InstallCodes(LzModel* model, const TableSetLengths& set) {
  const uint8_t* l = set.lengths;
  model->codes.literal = MakeCanonicalCode(std::vector<uint8_t>(l, l + 298));
  model->codes.distance = MakeCanonicalCode(std::vector<uint8_t>(l + 298, l + 346));
  model->codes.repeat = MakeCanonicalCode(std::vector<uint8_t>(l + 346, l + 374));
  model->have_codes = 1;
}

// What the decoder does for every match: record it, then copy byte by byte
// through the window (a distance below the length repeats the last bytes).
static void ModelCopy(LzModel* model, EntryStream* stream, uint32_t length,
                      uint32_t distance) {
  // recent is a ring of four, and recent_count runs on without wrapping because EmitRecent counts
  // back from it.
  model->recent[model->recent_count % 4] = distance;
  model->recent_count += 1;
  model->prev_distance = distance;
  model->prev_length = length;
  for (uint32_t n = 0; n < length; ++n) {
    // The mask wraps positions around the window, which requires a power-of-two size. Reading
    // after each write lets a copy overlap itself: after "ab", distance 2 and length 5 give
    // "ababa".
    uint8_t copied = model->window[(model->write_pos - distance) & (kModelWindowSize - 1)];
    model->window[model->write_pos] = copied;
    model->write_pos = (model->write_pos + 1) & (kModelWindowSize - 1);
    stream->output.push_back(copied);
  }
}

static void NeedCodes(const LzModel* model) {
  if (!model->have_codes) SupportFail("symbol before any table set");
}

void StartEntry(LzModel* model, EntryStream* stream, int solid) {
  stream->bits = BitWriter();
  stream->output.clear();
  // A solid entry keeps the window, recent distances, previous lengths and codes of the entry
  // before it. Only the bits and the expected output start empty.
  if (!solid) ResetLzModel(model);
}

void WriteLeadingTables(LzModel* model, EntryStream* stream, const TableSetLengths& set,
                        const TableSetOptions& options) {
  WriteTableSet(&stream->bits, model->previous_lengths, set, options);
  InstallCodes(model, set);
}

void EmitTableChange(LzModel* model, EntryStream* stream, const TableSetLengths& set,
                     const TableSetOptions& options) {
  NeedCodes(model);
  // Symbol 269 has to go out in the old literal code, before WriteLeadingTables replaces it. The
  // old set must therefore give 269 a length.
  WriteSymbol(&stream->bits, model->codes.literal, 269);  // a table set follows
  WriteLeadingTables(model, stream, set, options);
}

void EmitLiteral(LzModel* model, EntryStream* stream, uint8_t literal) {
  NeedCodes(model);
  WriteSymbol(&stream->bits, model->codes.literal, literal);
  model->window[model->write_pos] = literal;
  model->write_pos = (model->write_pos + 1) & (kModelWindowSize - 1);
  stream->output.push_back(literal);
}

void EmitMatch(LzModel* model, EntryStream* stream, uint32_t length, uint32_t distance) {
  NeedCodes(model);
  if (distance < 1 || distance > kModelWindowSize) SupportFail("match distance");
  // Far matches are coded one shorter for each threshold they reach, which also raises the
  // shortest length they can express. At distance 0x2000 a length of 4 is coded as 3, and a length
  // of 3 is refused.
  uint32_t adjust = (distance >= 0x40000 ? 1 : 0) + (distance >= 0x2000 ? 1 : 0);
  if (length < 3 + adjust || length > 258 + adjust) SupportFail("match length");
  uint32_t coded = length - adjust;
  // Length 20 at distance 100: 20 - 3 = 17 falls in class 12 (base 16), so symbol 282 with extra 1
  // in 2 bits. 100 - 1 = 99 falls in distance class 13 (base 96), with extra 3 in 5 bits.
  uint32_t length_class = FindClass(kLengthRows, 28, 3, coded);
  WriteSymbol(&stream->bits, model->codes.literal, 270 + length_class);
  WriteBits(&stream->bits, coded - 3 - kLengthRows[length_class].base,
            kLengthRows[length_class].extra_bits);  // length extra bits
  const ClassRow* rows = DistanceRows();
  uint32_t distance_class = FindClass(rows, 48, 1, distance);
  WriteSymbol(&stream->bits, model->codes.distance, distance_class);
  WriteBits(&stream->bits, distance - 1 - rows[distance_class].base,
            rows[distance_class].extra_bits);  // distance extra bits
  ModelCopy(model, stream, length, distance);
}

void EmitRepeatLast(LzModel* model, EntryStream* stream) {
  NeedCodes(model);
  WriteSymbol(&stream->bits, model->codes.literal, 256);
  // The repeated match is recorded again, so it takes a new slot among the recent distances.
  // Before any match the length is 0 and no bytes come out.
  ModelCopy(model, stream, model->prev_length, model->prev_distance);
}

void EmitRecent(LzModel* model, EntryStream* stream, uint32_t which, uint32_t length) {
  NeedCodes(model);
  if (which < 1 || which > 4) SupportFail("recent distance number");
  // which = 1 is the newest distance. After six matches, which = 2 reads slot (6 - 2) % 4 = 0,
  // where the fifth match was stored.
  uint32_t distance = model->recent[(model->recent_count - which) % 4];
  // Recent matches have a third threshold at 0x101, and their lengths start at 2 instead of 3. At
  // distance 0x101 the shortest length is therefore 3, coded as 2.
  uint32_t adjust = (distance >= 0x40000 ? 1 : 0) + (distance >= 0x2000 ? 1 : 0) +
                    (distance >= 0x101 ? 1 : 0);
  if (length < 2 + adjust || length > 257 + adjust) SupportFail("recent length");
  uint32_t coded = length - adjust;
  uint32_t length_class = FindClass(kLengthRows, 28, 2, coded);
  WriteSymbol(&stream->bits, model->codes.literal, 256 + which);
  // The length class comes from the repeat code here, not from the literal code that EmitMatch
  // uses for its lengths.
  WriteSymbol(&stream->bits, model->codes.repeat, length_class);
  WriteBits(&stream->bits, coded - 2 - kLengthRows[length_class].base,
            kLengthRows[length_class].extra_bits);  // length extra bits
  ModelCopy(model, stream, length, distance);
}

void EmitNear(LzModel* model, EntryStream* stream, uint32_t distance) {
  NeedCodes(model);
  // The length is fixed at 2, so only the distance is coded, from 1 to 256; FindClass aborts
  // beyond that. Distance 20 falls in class 3 (17..32), giving symbol 264 and extra 3 in 4 bits.
  uint32_t near_class = FindClass(kNearRows, 8, 1, distance);
  WriteSymbol(&stream->bits, model->codes.literal, 261 + near_class);
  WriteBits(&stream->bits, distance - 1 - kNearRows[near_class].base,
            kNearRows[near_class].extra_bits);  // distance extra bits
  ModelCopy(model, stream, 2, distance);
}

// ---- Content compression ------------------------------------------------------------

void EmitContent(LzModel* model, EntryStream* stream, const std::vector<uint8_t>& content) {
  const size_t kHashSize = 1 << 16;
  // Starts empty on each call, so matches found here stay within this content even in a solid
  // entry. Different byte triples can share a hash, which is why the candidate's bytes are
  // compared before use.
  std::vector<int64_t> last(kHashSize, -1);  // last position of each 3-byte hash
  auto hash = [&](size_t i) {
    return ((content[i] << 10) ^ (content[i + 1] << 5) ^ content[i + 2]) & (kHashSize - 1);
  };
  size_t i = 0;
  while (i < content.size()) {
    size_t length = 0, distance = 0;
    if (i + 3 <= content.size()) {
      int64_t candidate = last[hash(i)];
      // Distances below 0x2000 need no length adjustment in EmitMatch, so each length from 3 to
      // 258 can be written.
      if (candidate >= 0 && i - candidate <= 0x1FFF) {
        size_t n = 0;
        while (i + n < content.size() && n < 258 && content[candidate + n] == content[i + n]) ++n;
        if (n >= 3) {
          length = n;
          distance = i - static_cast<size_t>(candidate);
        }
      }
      // Stored only after the lookup, otherwise the position would find itself at distance 0.
      last[hash(i)] = static_cast<int64_t>(i);
    }
    if (length != 0) {
      EmitMatch(model, stream, static_cast<uint32_t>(length), static_cast<uint32_t>(distance));
      // Positions inside the match are entered too, so later matches can start there. k begins at
      // 1 because i itself is already stored.
      for (size_t k = 1; k < length && i + k + 3 <= content.size(); ++k) {
        last[hash(i + k)] = static_cast<int64_t>(i + k);
      }
      i += length;
    } else {
      EmitLiteral(model, stream, content[i]);
      i += 1;
    }
  }
}

EntryStream CompressContent(LzModel* model, const std::vector<uint8_t>& content, int solid) {
  EntryStream stream;
  StartEntry(model, &stream, solid);
  // A solid entry goes on with the codes already installed and writes no tables. For any other
  // entry StartEntry has just cleared have_codes, so it always begins with a flat set.
  if (!solid || !model->have_codes) {
    if (solid) SupportFail("a solid entry needs codes from the entry before");
    TableSetOptions options = {0, 1, nullptr};
    WriteLeadingTables(model, &stream, FlatLengths(), options);
  }
  EmitContent(model, &stream, content);
  return stream;
}

EntryStream EntryEndingInTableSet(LzModel* model, size_t packed_size, const TableSetLengths& next,
                                  const TableSetOptions& options) {
  const TableSetOptions flat_options = {0, 1, nullptr};
  // The bits of symbol 269 and the set, written aside from a model that
  // holds the flat codes.
  EntryStream stream;
  StartEntry(model, &stream, 0);
  WriteLeadingTables(model, &stream, FlatLengths(), flat_options);
  BitWriter trailer = {};
  // The trial set is written against a copy, so measuring it leaves the model's previous lengths
  // alone. Its bit count depends on the flat codes and on next, not on its place in the stream, so
  // one measurement serves all tries.
  uint8_t previous[kModelPreviousLengths];
  std::memcpy(previous, model->previous_lengths, sizeof previous);
  WriteSymbol(&trailer, model->codes.literal, 269);
  WriteTableSet(&trailer, previous, next, options);
  const uint64_t literal_bits = model->codes.literal.lengths['a'];
  auto bytes_with_trailer = [&](uint64_t bits) { return (bits + trailer.bit_count + 7) / 8; };

  // Literals step the length by 9 bits, near matches by 11: some number of
  // near matches brings the trailer's end into the last byte.
  for (uint32_t nears = 0; nears < 8; ++nears) {
    // Each try starts from a reset model, so nothing of a failed one stays in the window or the
    // output.
    StartEntry(model, &stream, 0);
    WriteLeadingTables(model, &stream, FlatLengths(), flat_options);
    // Gives the near matches at distance 1 a written byte to copy.
    EmitLiteral(model, &stream, 'a');
    for (uint32_t i = 0; i < nears; ++i) EmitNear(model, &stream, 1);
    // Looks one literal ahead and stops before the trailer would end past packed_size.
    while (bytes_with_trailer(stream.bits.bit_count + literal_bits) <= packed_size) {
      EmitLiteral(model, &stream, static_cast<uint8_t>('a' + stream.output.size() % 26));
    }
    // Either the literals jumped over the last byte, or packed_size is too small for the tables
    // and trailer.
    if (bytes_with_trailer(stream.bits.bit_count) != packed_size) continue;
    // Writes the measured trailer for real and installs next, so the model is ready for a solid
    // entry coded with that set.
    EmitTableChange(model, &stream, next, options);
    if (stream.bits.bytes.size() != packed_size) SupportFail("trailer length");
    return stream;
  }
  SupportFail("no stream of that size ends in a table set");
}
