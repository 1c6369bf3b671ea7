// LZ decoding of compressed entries through the 1 MiB window.
#include "decode/lz_window.h"

#include <cstdint>
#include <cstring>

#include "decode/bit_input.h"
#include "decode/code_tables.h"

// Length classes of symbols 270..297 and of the repeat code: base and extra
// bits, the classes of the RAR 2.0 format. Lengths after symbols 270..297 are
// base + kMatchLengthMin, after the recent-distance symbols base +
// kRecentLengthMin, before the distance bonus. The largest value is 224 + 31
// = kMaxClassValue.
const ValueClass LengthClasses[kLengthClassCount] = {
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},
    {8, 1},   {10, 1},  {12, 1},  {14, 1},  {16, 2},  {20, 2},  {24, 2},  {28, 2},
    {32, 3},  {40, 3},  {48, 3},  {56, 3},  {64, 4},  {80, 4},  {96, 4},  {112, 4},
    {128, 5}, {160, 5}, {192, 5}, {224, 5}};

// Distance classes of the distance code: classes 4 + 2j and 5 + 2j have j + 1
// extra bits up to 15, the last fourteen 16; each base is the previous base
// plus 2^(previous extra bits), so distances base + 1 + extra cover
// 1..1,048,576 without gaps.
const ValueClass DistanceClasses[kDistanceClassCount] = {
    {0, 0},       {1, 0},       {2, 0},       {3, 0},       {4, 1},       {6, 1},
    {8, 2},       {12, 2},      {16, 3},      {24, 3},      {32, 4},      {48, 4},
    {64, 5},      {96, 5},      {128, 6},     {192, 6},     {256, 7},     {384, 7},
    {512, 8},     {768, 8},     {1024, 9},    {1536, 9},    {2048, 10},   {3072, 10},
    {4096, 11},   {6144, 11},   {8192, 12},   {12288, 12},  {16384, 13},  {24576, 13},
    {32768, 14},  {49152, 14},  {65536, 15},  {98304, 15},  {131072, 16}, {196608, 16},
    {262144, 16}, {327680, 16}, {393216, 16}, {458752, 16}, {524288, 16}, {589824, 16},
    {655360, 16}, {720896, 16}, {786432, 16}, {851968, 16}, {917504, 16}, {983040, 16}};

// Near distances of symbols 261..268: distance base + 1 + extra, length
// kNearMatchLength; the farthest is 192 + 1 + 63 = kMaxNearDistance.
const ValueClass NearDistanceClasses[kNearClassCount] = {
    {0, 2}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6}};

void ResetDecoderState(ExtractContext* context, int solid) {
  context->input_bit = 0;
  context->input_pos = 0;
  if (solid) return;
  context->current_channel = 0;
  std::memset(context->recent_distances, 0, sizeof context->recent_distances);
  context->recent_count = 0;
  context->prev_match_length = 0;
  context->prev_match_distance = 0;
  std::memset(context->window, 0, kWindowSize);
  std::memset(context->previous_lengths, 0, kPreviousLengthsSize);
  context->flushed_pos = 0;
  context->write_pos = 0;
}

// Eight bytes from `from` to `to` (read whole before written).
static inline void CopyEight(unsigned char* to, const unsigned char* from) {
  uint64_t word;
  std::memcpy(&word, from, sizeof word);
  std::memcpy(to, &word, sizeof word);
}

// Eight bytes of the sequence that repeats the `period` bytes at source
// (period 1, 2 or 4), in memory order whatever the host's byte order.
static inline uint64_t RepeatedWord(const unsigned char* source, uint32_t period) {
  if (period == 1) return source[0] * 0x0101010101010101ull;
  if (period == 2) {
    uint16_t unit;
    std::memcpy(&unit, source, sizeof unit);
    return unit * 0x0001000100010001ull;
  }
  uint32_t unit;
  std::memcpy(&unit, source, sizeof unit);
  return unit * 0x0000000100000001ull;
}

// Fewer than eight bytes between places eight or more apart, which do not
// overlap: two pieces from each end, both read before either is written.
static inline void CopyShortApart(unsigned char* out, const unsigned char* source, uint32_t length) {
  if (length >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, source, 4);
    std::memcpy(&tail, source + length - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + length - 4, &tail, 4);
  } else if (length >= 2) {
    uint16_t head, tail;
    std::memcpy(&head, source, 2);
    std::memcpy(&tail, source + length - 2, 2);
    std::memcpy(out, &head, 2);
    std::memcpy(out + length - 2, &tail, 2);
  } else if (length == 1) {
    out[0] = source[0];
  }
}

// At most 16 bytes between places eight or more apart, with 32 bytes of the
// window from `out` on and 16 from `source`: two whole words, the second
// reading what the first wrote where the source is fewer than 16 bytes
// behind, as the byte-by-byte rule does, and the 16 bytes behind the match's
// end read before and written back after, so that every byte beyond it keeps
// its value (the window's bytes ahead of the writing are the oldest ones,
// which a distance near 2^20 still reaches). One path for every short length:
// the tests of the length that it replaces went the wrong way on about one
// match in three.
static inline void CopyShortKeepingTail(unsigned char* out, const unsigned char* source, uint32_t length) {
  uint64_t keep_low, keep_high;
  std::memcpy(&keep_low, out + length, sizeof keep_low);
  std::memcpy(&keep_high, out + length + 8, sizeof keep_high);
  CopyEight(out, source);
  CopyEight(out + 8, source + 8);
  std::memcpy(out + length, &keep_low, sizeof keep_low);
  std::memcpy(out + length + 8, &keep_high, sizeof keep_high);
}

// The short copy in two whole words, on 64-bit registers only (those of the
// reader's word, bit_input.h, which a build may set to 32 bits). In 32-bit
// registers each of its six 8-byte moves is two, which costs the i686 build
// more than the tests of the length that it saves (the 32-bit decoder of
// setup-unpack ran a twentieth faster on the benchmark's pinned corpus
// without it, with a tenth fewer instructions).
static constexpr bool kShortCopyInTwoWords = kWideWordBits == 64;

// For a distance of 1..7, the smallest multiple of it from 8 on: the output
// repeats itself at that step too, and a step of eight or more lets whole
// words go.
static const unsigned char kWidenedStep[8] = {0, 8, 8, 9, 8, 10, 12, 14};

// The copies CopyWindowBytes does not do in line, with the result of the
// byte-by-byte rule window[to + i] = window[(to + i - distance) mod 2^20]:
// - across the window's end: byte by byte with the modulo;
// - source ahead of the destination by fewer than eight bytes (the distance
//   reaches round the window's end): in words, each reading only bytes that
//   no write has reached;
// - source behind by 1..7: the output repeats the last `distance` bytes. For
//   1, 2 and 4 every word is the same; for the others, after the first bytes
//   taken one by one, it also repeats at a multiple of the distance of eight
//   or more, and goes on in words at that distance;
// - onto itself (distance 0): nothing to do.
static void CopyWindowBytesRest(unsigned char* window, uint32_t to, uint32_t distance, uint32_t length) {
  const uint32_t from = (to - distance) & kWindowMask;
  if (to + length > kWindowSize || from + length > kWindowSize) {
    for (uint32_t i = 0; i < length; i++) window[(to + i) & kWindowMask] = window[(from + i) & kWindowMask];
    return;
  }
  unsigned char* out = window + to;
  unsigned char* const end = out + length;
  if (distance > to) {
    const unsigned char* in = window + from;
    for (; end - out >= 8; out += 8, in += 8) CopyEight(out, in);
    while (out < end) *out++ = *in++;
    return;
  }
  if (distance == 0) return;
  if (distance == 1 || distance == 2 || distance == 4) {
    // Made once in a register instead of read back from the store just made,
    // which waits for that store (a run of 258 bytes took twice as long).
    const uint64_t word = RepeatedWord(out - distance, distance);
    for (; end - out >= 8; out += 8) std::memcpy(out, &word, sizeof word);
    for (; out < end; out++) *out = *(out - distance);
    return;
  }
  const uint32_t step = kWidenedStep[distance];
  unsigned char* const repeated = length < step ? end : out + step;
  for (; out < repeated; out++) *out = *(out - distance);
  for (; end - out >= 8; out += 8) CopyEight(out, out - step);
  // The last word ends at the match's end; its source bytes before `to` are
  // the repeated ones when it starts at most step - distance before them.
  if (out < end && length >= 8 + step - distance) {
    CopyEight(end - 8, end - 8 - step);
    return;
  }
  for (; out < end; out++) *out = *(out - step);
}

// Copies length bytes from distance back to `to`, with the result of the
// byte-by-byte rule. The case of most matches goes in line: nothing across
// the window's end and the source eight or more bytes away, behind or ahead
// (a distance reaching round the window's end). Words then go forwards
// either way: behind, each word reads only final bytes; ahead, none that a
// word wrote, the last word too, which overlaps the one before it by at most
// seven bytes; a copy shorter than a word goes in two pieces. Nearly half the
// symbols of a compressed stream are matches, and on i686 a call costs what
// copying a short match does. The loops run on pointers: with indices the
// 32-bit build kept the match's start and step on the stack and read both
// again for every word.
static inline void CopyWindowBytes(unsigned char* window, uint32_t to, uint32_t distance, uint32_t length) {
  const uint32_t from = (to - distance) & kWindowMask;
  const uint32_t apart = from < to ? to - from : from - to;
  if (apart < 8 || to + length > kWindowSize || from + length > kWindowSize) {
    CopyWindowBytesRest(window, to, distance, length);
    return;
  }
  unsigned char* const out = window + to;
  const unsigned char* const source = window + from;
  if (kShortCopyInTwoWords && length <= 16 && to <= kWindowSize - 32 && from <= kWindowSize - 16) {
    CopyShortKeepingTail(out, source, length);
    return;
  }
  if (length < 8) {
    CopyShortApart(out, source, length);
    return;
  }
  for (uint32_t i = 0; i + 8 < length; i += 8) CopyEight(out + i, source + i);
  CopyEight(out + length - 8, source + length - 8);
}

// The match history of CopyMatch: the ring, the last match, the count down.
static inline void RecordMatch(ExtractContext* context, uint32_t distance, uint32_t length) {
  context->recent_distances[context->recent_count & 3] = distance;
  context->prev_match_distance = distance;
  context->recent_count++;
  context->prev_match_length = length;
}

void CopyMatch(ExtractContext* context) {
  const uint32_t distance = context->match_distance;
  const uint32_t length = context->match_length;
  RecordMatch(context, distance, length);
  context->unpacked_left -= static_cast<int32_t>(length);
  CopyWindowBytes(context->window, context->write_pos, distance, length);
  context->write_pos = (context->write_pos + length) & kWindowMask;
}

void FlushWindow(ExtractContext* context) {
  const unsigned char* window = context->window;
  if (context->write_pos < context->flushed_pos) {
    WriteOutput(context, window + context->flushed_pos, kWindowSize - context->flushed_pos);
    WriteOutput(context, window, context->write_pos);
  } else {
    WriteOutput(context, window + context->flushed_pos, context->write_pos - context->flushed_pos);
  }
  context->flushed_pos = context->write_pos;
}

// ---- The main loop ------------------------------------------------------------

// The fields that every symbol reads and writes, held in locals while the
// loop runs and put back into the context around each call that uses them
// (refill, flush, table set) and at the end. Window bytes are stored through
// unsigned char, which may alias any field of the context, so without the
// locals every field would be read again after every byte. The reader stands
// for input_pos and input_bit. bit_window and last_symbol, which the loop
// only writes, go to the context directly: a store needs no reading again,
// and 32-bit registers are too few to hold them as well.
//
// Each symbol takes from unpacked_left as many bytes as it writes, so one
// count serves for both: unpacked_left is output_end - write_pos (modulo
// 2^32), and write_pos runs on past the window's end until the loop next looks
// at its conditions, which takes it round (the guards send the loop there
// before a symbol starts at or beyond the end). So a symbol writes from a
// write_pos below kWindowSize, and a match's copy goes round the end itself.
struct MainLoopState {
  uint32_t write_pos;
  uint32_t flushed_pos;
  uint32_t output_end;  // where write_pos would stand with unpacked_left 0
  WideReader reader;
};

static inline MainLoopState LoadMainLoopState(const ExtractContext* context) {
  return MainLoopState{context->write_pos, context->flushed_pos,
                       static_cast<uint32_t>(context->unpacked_left) + context->write_pos,
                       WideReaderAt(context->input_buffer, context->input_pos * 8 + context->input_bit)};
}

static inline int32_t UnpackedLeft(const MainLoopState* state) {
  return static_cast<int32_t>(state->output_end - state->write_pos);
}

// write_pos back into the window after a symbol that reached its end.
static inline void WritePosRound(MainLoopState* state) {
  if (state->write_pos >= kWindowSize) {
    state->write_pos -= kWindowSize;
    state->output_end -= kWindowSize;
  }
}

// flushed_pos is not stored: only FlushWindow changes it, in the context.
static inline void StoreMainLoopState(ExtractContext* context, const MainLoopState* state) {
  context->write_pos = state->write_pos & kWindowMask;
  context->unpacked_left = UnpackedLeft(state);
  const uint32_t position = WidePosition(&state->reader);
  context->input_pos = position >> 3;
  context->input_bit = position & 7;
}

// Non-zero once the loop's reader has consumed bits beyond the entry's packed
// data.
static inline int LoopInputOverrun(const ExtractContext* context, const MainLoopState* state) {
  if (!context->input_exhausted) return 0;
  return WidePosition(&state->reader) > context->input_end * 8;
}

// The four conditions the loop looks at before a symbol (the output count
// reached, a refill due, the input overrun, the window to be flushed), and
// write_pos at the window's end, come down to two comparisons with bounds,
// which are set again whenever the loop has looked at all of them. The
// reader's bound is the refill threshold, or the end of the entry's data once
// it is all in the buffer. Between two looks each symbol adds as many bytes to
// the window's unflushed part as it takes from unpacked_left, so their sum
// stays, and the flush is due exactly when unpacked_left has come down to that
// sum minus the unflushed bytes that a flush waits for: at a write_pos that
// the bound of the output names, or earlier at the window's end.
struct LoopGuards {
  WideLimit position;  // the reader beyond this: refill, or the input overrun
  uint32_t output;     // write_pos at or beyond this: the end, a flush, or the window's end
};

// Bounds that send the next symbol through every check (the second alone
// does).
static inline LoopGuards GuardsCheckingAll(const MainLoopState* state) {
  return LoopGuards{WideLimitAt(&state->reader, 0), 0};
}

// Taken right after the loop has looked at all four, none of them holding,
// and with write_pos below kWindowSize: unpacked_left is not negative and
// fewer than kWindowSize - kFlushRoom + 1 bytes are unflushed, so the flush
// bound lies below unpacked_left and the sum cannot overflow. The bound of
// unpacked_left, -1 or more, lies 1 to 2^31 bytes below it, so the output's
// bound lies that far beyond write_pos, without wrapping.
static inline LoopGuards GuardsOf(const ExtractContext* context, const MainLoopState* state) {
  LoopGuards guards;
  uint32_t position = kMainLoopRefill * 8 + 7;  // (position >> 3) > kMainLoopRefill beyond it
  if (context->input_exhausted && context->input_end * 8 < position) position = context->input_end * 8;
  guards.position = WideLimitAt(&state->reader, position);
  const int32_t left = UnpackedLeft(state);
  const int32_t unflushed = static_cast<int32_t>((state->write_pos - state->flushed_pos) & kWindowMask);
  const int32_t flush_at = left + (unflushed - (kWindowSize - kFlushRoom + 1));
  const int32_t left_bound = flush_at > -1 ? flush_at : -1;
  const uint32_t output = state->write_pos + (static_cast<uint32_t>(left) - static_cast<uint32_t>(left_bound));
  guards.output = output < kWindowSize ? output : static_cast<uint32_t>(kWindowSize);
  return guards;
}

// Bits a match symbol's rest may read (see WideReader): a length class's
// extra bits, the distance code and its extra bits; the repeat code and its
// extra bits; a near class's extra bits.
enum {
  kLengthMatchBits = 5 + 15 + 16,
  kRecentMatchBits = 15 + 16,
  kNearMatchBits = 16,
};
static_assert(static_cast<int>(kMaxCodeLength) + kLengthMatchBits <= static_cast<int>(kMainLoopStepBits) &&
                  kRecentMatchBits <= kLengthMatchBits && kNearMatchBits <= kLengthMatchBits,
              "a step reads at most kMainLoopStepBits bits");
static_assert(kWideWholeStep || (static_cast<int>(kMaxCodeLength) <= static_cast<int>(kWideRefillLeast) &&
                                 5 + static_cast<int>(kMaxCodeLength) <= static_cast<int>(kWideRefillLeast) &&
                                 16 <= static_cast<int>(kWideRefillLeast)),
              "one refill per step, or between two refills one code, a length's extra bits and the distance "
              "code's peek, or 16 extra bits");

// A reader for the loop at the context's position, after a fill or a table
// set. A table set may leave the reader past the refill threshold, where a
// reader's first load could reach past the buffer; the next pass would fill
// first anyway (the table code leaves unpacked_left at 0 or more), so the
// fill comes here, before the load.
static inline MainLoopState FreshMainLoopState(ExtractContext* context) {
  if (context->input_pos > kMainLoopRefill) FillInput(context, 0);
  return LoadMainLoopState(context);
}

// The quick entries below this one are literals.
enum { kQuickLiteralEnd = kSymbolRepeatLast << kQuickSymbolShift };

// A literal that the quick lookup decides, the common case, takes one
// unsigned comparison: its entries lie between 1 and kQuickLiteralEnd, and a
// code the lookup does not decide (0) wraps round to above them.
static inline bool IsQuickLiteral(uint32_t entry) { return entry - 1 < kQuickLiteralEnd - 1; }

// Literals that one refill serves. Such a literal takes at most kQuickBits
// bits. A refill leaves every bit of the register the stream's (the valid ones
// and, below them, the rest of the word it loaded), so after k of them the
// register's top kWideWordBits - k * kQuickBits bits still are: the next
// literal's 16-bit window is exact while that is 16 or more, and its skip stays
// within the valid bits while (k + 1) * kQuickBits is at most kWideRefillLeast.
// That gives five literals a refill on 64-bit registers and two on 32-bit ones.
// The later ones need no refill and no test of the valid bits, only the loop's
// two guards again.
enum {
  kLiteralsByWindow = 1 + (kWideWordBits - 16) / kQuickBits,
  kLiteralsBySkip = kWideRefillLeast / kQuickBits,
  kLiteralsPerRefill = kLiteralsByWindow < kLiteralsBySkip ? kLiteralsByWindow : kLiteralsBySkip,
  // The most a pass reads before the refill of a match step that follows
  // its literals.
  kLiteralRunBits = (kLiteralsPerRefill - 1) * kQuickBits,
};
static_assert(kLiteralsPerRefill >= 1 && kWideWordBits - kLiteralRunBits >= 16 &&
                  kLiteralRunBits + kQuickBits <= kWideRefillLeast,
              "every literal of a refill peeks at 16 of the stream's bits and skips valid ones");
static_assert(static_cast<int>(kMainLoopRefill) * 8 + 7 + kLiteralRunBits + (kMainLoopStepBits - 1) +
                      (kWideWordBits - 1) + kWideWordBits <=
                  static_cast<int>(kInputBufferSize) * 8,
              "a match step's refill after a pass's literals loads within the buffer");

// A literal byte into the window, with what TakeSymbol leaves in the context.
static inline void PutLiteral(ExtractContext* context, MainLoopState* state, unsigned char* window, uint32_t symbol,
                              uint32_t peeked) {
  context->bit_window = peeked;
  context->last_symbol = symbol;
  window[state->write_pos] = static_cast<unsigned char>(symbol);
  state->write_pos++;
}

// Symbols until the entry's output count is reached (or damaged input runs
// past its data), giving every field the value that the symbol-by-symbol
// reading through TakeSymbol and ReadBits gives it.
static void DecodeSymbols(ExtractContext* context) {
  unsigned char* const window = context->window;
  const unsigned char* const input = context->input_buffer;
  MainLoopState state = FreshMainLoopState(context);
  WideReader* const reader = &state.reader;
  LoopGuards guards = GuardsCheckingAll(&state);
  for (;;) {
    if (WideBeyond(reader, guards.position) || state.write_pos >= guards.output) {
      WritePosRound(&state);
      if (UnpackedLeft(&state) < 0) break;
      if ((WidePosition(reader) >> 3) > kMainLoopRefill) {
        StoreMainLoopState(context, &state);
        FillInput(context, 0);
        state.reader = WideReaderAt(input, context->input_pos * 8 + context->input_bit);
      }
      // Damaged input can keep the loop from ever reaching the output count
      // (matches of length 0, table sets): once the reader has run past the
      // entry's last packed byte, what follows is no longer its data.
      if (LoopInputOverrun(context, &state)) break;
      uint32_t room = (state.flushed_pos - state.write_pos) & kWindowMask;
      if (room < kFlushRoom && state.flushed_pos != state.write_pos) {
        StoreMainLoopState(context, &state);
        FlushWindow(context);
        state.flushed_pos = context->flushed_pos;
      }
      guards = GuardsOf(context, &state);
    }

    WideRefill(reader);
    uint32_t literal_window = WidePeek(reader);
    uint32_t entry = context->literal_code.quick[WideQuickIndex(reader)];
    if (IsQuickLiteral(entry)) {
      // Up to kLiteralsPerRefill literals on this refill's bits. Before each
      // later symbol the two guards are tested again as at the top of the
      // loop; the reader's guard now looks at where this refill's bits end,
      // which no literal of the pass reads past. While neither guard holds,
      // none of the conditions does, so the next symbol may follow at once
      // and damaged input ends the loop where it did symbol by symbol. A
      // symbol other than such a literal goes on below after a refill, with
      // every bit of its step. The run is peeled in full (at -O2 too), so
      // that `taken` folds away: kept as a count, the 32-bit build spilled it
      // to the stack.
#pragma GCC unroll 8
      for (int taken = 1; taken <= kLiteralsPerRefill; taken++) {
        WideSkip(reader, QuickEntryLength(entry));
        PutLiteral(context, &state, window, QuickEntrySymbol(entry), literal_window);
        if (taken == kLiteralsPerRefill || WideBeyond(reader, guards.position) ||
            state.write_pos >= guards.output) {
          break;
        }
        literal_window = WidePeek(reader);
        entry = context->literal_code.quick[WideQuickIndex(reader)];
        if (!IsQuickLiteral(entry)) break;
      }
      if (IsQuickLiteral(entry)) continue;
      WideRefill(reader);
    }
    if (entry == 0) entry = CodeEntryByLimits(&context->literal_code, literal_window);
    WideSkip(reader, QuickEntryLength(entry));
    const uint32_t symbol = QuickEntrySymbol(entry);
    if (symbol < kSymbolRepeatLast) {
      PutLiteral(context, &state, window, symbol, literal_window);
      continue;
    }
    // A match step's codes and extra bits peek at the bits several times;
    // what the plain reading leaves in bit_window and last_symbol is the last
    // peek and the last symbol taken, so each is stored once, at the end.
    uint32_t distance, length, window_left, symbol_left;
    if (symbol >= kSymbolLengthFirst) {
      WideRefillForRest(reader);
      const ValueClass* length_class = &LengthClasses[symbol - kSymbolLengthFirst];
      length = length_class->base + WideReadBits(reader, length_class->extra_bits) + kMatchLengthMin;
      uint32_t distance_window;
      symbol_left = WideTakeSymbol(reader, &context->distance_code, &distance_window);
      const ValueClass* distance_class = &DistanceClasses[symbol_left];
      WideRefillInStep(reader);
      const uint32_t extra_bits = distance_class->extra_bits;
      window_left = extra_bits != 0 ? WidePeek(reader) : distance_window;
      distance = distance_class->base + WideReadBits(reader, extra_bits) + 1;
      length += DistanceBonus(distance);
    } else if (symbol == kSymbolTableSet) {
      context->bit_window = literal_window;
      context->last_symbol = symbol;
      StoreMainLoopState(context, &state);
      LoadTableSet(context);
      state = FreshMainLoopState(context);
      guards = GuardsCheckingAll(&state);
      continue;
    } else if (symbol == kSymbolRepeatLast) {
      window_left = literal_window;
      symbol_left = symbol;
      length = context->prev_match_length;
      distance = context->prev_match_distance;
    } else if (symbol <= kSymbolRecentLast) {
      WideRefillForRest(reader);
      uint32_t slot = (context->recent_count - (symbol - kSymbolRepeatLast)) & 3;
      distance = context->recent_distances[slot];
      uint32_t length_window;
      symbol_left = WideTakeSymbol(reader, &context->repeat_code, &length_window);
      const ValueClass* length_class = &LengthClasses[symbol_left];
      WideRefillInStep(reader);
      const uint32_t extra_bits = length_class->extra_bits;
      window_left = extra_bits != 0 ? WidePeek(reader) : length_window;
      length = length_class->base + WideReadBits(reader, extra_bits) + kRecentLengthMin;
      length += RecentBonus(distance);
    } else {
      WideRefillForRest(reader);
      symbol_left = symbol;
      const ValueClass* near_class = &NearDistanceClasses[symbol - kSymbolNearFirst];
      window_left = near_class->extra_bits != 0 ? WidePeek(reader) : literal_window;
      distance = near_class->base + WideReadBits(reader, near_class->extra_bits) + 1;
      length = kNearMatchLength;
    }
    context->bit_window = window_left;
    context->last_symbol = symbol_left;
    context->match_length = length;
    context->match_distance = distance;
    RecordMatch(context, distance, length);
    CopyWindowBytes(window, state.write_pos, distance, length);
    state.write_pos += length;
  }
  StoreMainLoopState(context, &state);
}

void DecodeEntry(ExtractContext* context, unsigned char* window, int solid) {
  context->window = window;
  ResetDecoderState(context, solid);
  FillInput(context, 1);
  if (!solid) LoadTableSet(context);

  // A size from 2^31 up is negative here and produces nothing (such entries
  // are not supported); decrementing the smallest count would overflow.
  if (context->unpacked_left >= 0) context->unpacked_left--;
  DecodeSymbols(context);
  CheckTrailingTables(context);
  FlushWindow(context);
}
