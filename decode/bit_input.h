// Bit input over the entry's packed data and canonical prefix codes.
//
// The compressed stream is read most significant bit first from the 8192-byte
// input_buffer. The reader is meant to be used like this: a caller checks the
// refill threshold of its own step (input_pos above a fixed value) and calls
// FillInput, then takes at most the bits that threshold allows with PeekBits,
// SkipBits and TakeSymbol. The reader itself never refills.
//
// Thresholds and the most a step reads before the next check:
//   main loop      input_pos > 8162   51 bits (66 with the trailing check)
//   table set      input_pos > 8167   80 bits of header
//   coded length   input_pos > 8187   22 bits
// PeekBits looks at three bytes, so with these no read reaches past byte 8191.
// The main loop reads the same bits through the fast reader further down,
// which keeps to the same limits.
#ifndef QZ_DECODE_BIT_INPUT_H
#define QZ_DECODE_BIT_INPUT_H

#include <cstdint>
#include <cstring>

#include "archive/archive.h"

enum {
  kMainLoopRefill = 8162,
  kTableSetRefill = 8167,
  kCodedLengthRefill = 8187,
  kFirstFillSize = kInputBufferSize,                 // 8192
  kLaterFillSize = kInputBufferSize - kInputCarry,   // 8160
};

// First fill (first_fill non-zero): 8192 bytes from byte 0, input_pos 0.
// Later fill: bytes 8160..8191 move to 0..31, input_pos drops by 8160 and
// 8160 bytes are read from byte 32; when none arrive input_fill becomes
// input_pos.
void FillInput(ExtractContext* context, int first_fill);

// The 16 bits at the reader, first bit in the most significant place; also
// kept in bit_window.
uint32_t PeekBits(ExtractContext* context);

// Consumes n bits, n = 0..16.
void SkipBits(ExtractContext* context, uint32_t n);

// Reads k = 0..16 bits as a number (0 for k = 0).
uint32_t ReadBits(ExtractContext* context, uint32_t k);

// Builds the lookup record of a canonical code from count length bytes (only
// the low four bits of each count). Lengths are not validated.
void BuildHuffmanTable(const unsigned char* lengths, HuffmanTable* table, uint32_t count);

// Decodes one symbol, consumes its bits, keeps it in last_symbol. Codes of up
// to kQuickBits bits take one lookup in quick[]; longer ones the limits.
uint32_t TakeSymbol(ExtractContext* context, const HuffmanTable* table);

// The same decoding by the limits alone, without quick[]: the reference that
// the lookup must agree with.
uint32_t TakeSymbolByLimits(ExtractContext* context, const HuffmanTable* table);

// The decoding of a 16-bit window in the form of a quick[] entry (symbol in
// bits 0..8, code length from bit 9), by the limits (at most four
// comparisons): the path of codes longer than kQuickBits.
uint32_t CodeEntryByLimits(const HuffmanTable* table, uint32_t window);

// The same by one lookup where the code is short enough. One value instead
// of a symbol and a length through a pointer keeps both in registers.
inline uint32_t CodeEntryOfWindow(const HuffmanTable* table, uint32_t window) {
  uint32_t entry = table->quick[window >> (16 - kQuickBits)];
  if ((entry >> kQuickLengthShift) != 0) return entry;
  return CodeEntryByLimits(table, window);
}

// The symbol of a 16-bit window and the length of its code, without touching
// the reader: what TakeSymbol decodes there.
inline uint32_t SymbolOfWindow(const HuffmanTable* table, uint32_t window, uint32_t* length) {
  uint32_t entry = CodeEntryOfWindow(table, window);
  *length = entry >> kQuickLengthShift;
  return entry & kQuickSymbolMask;
}

// ---- The main loop's fast reader -------------------------------------------------

// The main loop reads the same bits as PeekBits and SkipBits, by a bit
// position instead of input_pos and input_bit: a position counts bits from
// input_buffer[0] (input_pos * 8 + input_bit). Each step of the loop (a symbol
// with its extra bits and, for a match, the codes and bits that follow) calls
// WideEnsure at its start with the most bits the step reads, and
// WideRefillInStep after a match's second code (the distance code, or the
// length code after a recent distance), before the extra bits that follow
// it; then it reads them. The reader takes one of two forms by the width of the
// machine's registers; both give every window that PeekBits would give at the
// same place.
//
// 64-bit registers: up to 64 bits of the stream sit in `bits`, first bit on
// top, `valid` of them loaded from the buffer (those below are zero and never
// seen). A reload takes eight bytes at position / 8, at least 57 bits, enough
// for a whole step (kWideEnsureMost); WideRefillInStep does nothing.
//
// 32-bit registers: a 64-bit buffer takes two registers and 64-bit shifts, and
// on i686 it pushes the loop's state out to the stack. The buffer is then 32
// bits, and every ensure refills it without a branch, to at least 24 bits: the
// next four bytes are ORed in below the valid bits, of which the whole bytes
// count. The valid bits always end at a byte boundary, `next`, so the bits
// below them are zero or the stream's own, which a refill ORs in again. A
// peek that way waits only for the shifts of the code before it: the refill's
// load goes to the place the previous refill left, while the code before is
// still being looked up (a reader that loads at the position before each peek
// puts a load and a byte swap into every symbol's chain). 24 bits do for one
// code and its extra bits, or a length's extra bits and the distance code
// that follows; WideRefillInStep refills between them.
//
// Where the loads stay: one pass of the main loop starts with input_pos at
// most kMainLoopRefill and reads at most kMainLoopStepBits bits before the next
// refill check; a load happens only before a read, so it starts within the
// first kMainLoopStepBits - 1 bits of the pass, at most four bytes ahead, and
// ends at byte 8176 at the latest, inside the buffer. A fill or a table set
// moves or reads the buffer behind the reader's back; the loop takes a fresh
// reader at the context's position after either.
enum { kMainLoopStepBits = 51, kWideLoadBytes = 8 };
static_assert(static_cast<int>(kMainLoopRefill) + (7 + kMainLoopStepBits - 1) / 8 + kWideLoadBytes <=
                  static_cast<int>(kInputBufferSize),
              "a load stays in the buffer");

// sizeof(Word) bytes, 4 or 8, as a big-endian number: one load and a byte
// swap where the compiler offers the swap, else byte by byte.
template <typename Word>
inline Word LoadBig(const unsigned char* p) {
#if defined(__GNUC__)
  Word word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  if constexpr (sizeof word == 8) {
    word = __builtin_bswap64(word);
  } else {
    word = __builtin_bswap32(word);
  }
#endif
  return word;
#else
  Word word = 0;
  for (size_t i = 0; i < sizeof word; i++) word = static_cast<Word>((word << 8) | p[i]);
  return word;
#endif
}

#if UINTPTR_MAX > 0xFFFFFFFFu

// kWideEnsureMost: the bits one ensure makes available; kWideWholeStep: 1
// when they do for a whole step, without refills in between.
enum { kWideEnsureMost = 64 - 7, kWideWholeStep = 1 };

struct WideReader {
  const unsigned char* input;  // the context's input_buffer
  uint64_t bits;
  uint32_t valid;
  uint32_t position;
};

inline WideReader WideReaderAt(const unsigned char* input, uint32_t position) {
  return WideReader{input, 0, 0, position};
}

// Makes `count` bits (at most kWideEnsureMost) available.
inline void WideEnsure(WideReader* reader, uint32_t count) {
  if (reader->valid >= count) return;
  const uint32_t bit = reader->position & 7;
  reader->bits = LoadBig<uint64_t>(reader->input + (reader->position >> 3)) << bit;
  reader->valid = 64 - bit;
}

inline void WideRefillInStep(WideReader* reader) { (void)reader; }

inline uint32_t WidePosition(const WideReader* reader) { return reader->position; }

// A bound for WideBeyond: here the position itself.
typedef uint32_t WideLimit;

inline WideLimit WideLimitAt(const WideReader* reader, uint32_t position) {
  (void)reader;
  return position;
}

// Non-zero when the reader stands beyond the limit's position.
inline int WideBeyond(const WideReader* reader, WideLimit limit) { return reader->position > limit; }

// The 16 bits at the reader, as PeekBits gives them.
inline uint32_t WidePeek(const WideReader* reader) {
  return static_cast<uint32_t>(reader->bits >> 48);
}

inline void WideSkip(WideReader* reader, uint32_t n) {
  reader->bits <<= n;
  reader->valid -= n;
  reader->position += n;
}

#else

enum { kWideEnsureMost = 24, kWideWholeStep = 0 };

struct WideReader {
  const unsigned char* input;  // the context's input_buffer
  const unsigned char* next;   // where the valid bits end
  uint32_t bits;
  uint32_t valid;              // 0..31
};

// Three whole bytes from the position's byte on, less the bits before it.
inline WideReader WideReaderAt(const unsigned char* input, uint32_t position) {
  const unsigned char* at = input + (position >> 3);
  const uint32_t bit = position & 7;
  return WideReader{input, at + 3, LoadBig<uint32_t>(at) << bit, 24 - bit};
}

// Makes 24 bits or more available, whatever the step's `count`: valid | 24
// is valid plus the whole bytes that the four new bytes add below it (three,
// two, one or none).
inline void WideEnsure(WideReader* reader, uint32_t count) {
  (void)count;
  reader->bits |= LoadBig<uint32_t>(reader->next) >> reader->valid;
  reader->next += (31 - reader->valid) >> 3;
  reader->valid |= 24;
}

inline void WideRefillInStep(WideReader* reader) { WideEnsure(reader, kWideEnsureMost); }

inline uint32_t WidePosition(const WideReader* reader) {
  return static_cast<uint32_t>(reader->next - reader->input) * 8 - reader->valid;
}

// A bound for WideBeyond: the byte that holds the limit's position.
typedef const unsigned char* WideLimit;

inline WideLimit WideLimitAt(const WideReader* reader, uint32_t position) {
  return reader->input + (position >> 3);
}

// Non-zero when the reader stands beyond the limit's position, and also up to
// four bytes before it (the reader's end of valid bits has passed the limit's
// byte): a check that this sends to the exact positions finds nothing due.
inline int WideBeyond(const WideReader* reader, WideLimit limit) { return reader->next > limit; }

inline uint32_t WidePeek(const WideReader* reader) { return reader->bits >> 16; }

inline void WideSkip(WideReader* reader, uint32_t n) {
  reader->bits <<= n;
  reader->valid -= n;
}

#endif

// Reads k = 0..16 bits as a number, as ReadBits does; *window is what its
// PeekBits would leave in bit_window (unchanged for k = 0, which peeks nothing).
inline uint32_t WideReadBits(WideReader* reader, uint32_t k, uint32_t* window) {
  if (k == 0) return 0;
  *window = WidePeek(reader);
  WideSkip(reader, k);
  return *window >> (16 - k);
}

// TakeSymbol on the fast reader; *window receives the peeked bits.
inline uint32_t WideTakeSymbol(WideReader* reader, const HuffmanTable* table, uint32_t* window) {
  *window = WidePeek(reader);
  uint32_t entry = CodeEntryOfWindow(table, *window);
  WideSkip(reader, entry >> kQuickLengthShift);
  return entry & kQuickSymbolMask;
}

#endif  // QZ_DECODE_BIT_INPUT_H
