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

// The decoding of a 16-bit window in the form of a quick[] entry (huffman.h),
// by the limits (at most four comparisons): the path of codes longer than
// kQuickBits.
uint32_t CodeEntryByLimits(const HuffmanTable* table, uint32_t window);

// The same by one lookup where the code is short enough. One value instead
// of a symbol and a length through a pointer keeps both in registers.
inline uint32_t CodeEntryOfWindow(const HuffmanTable* table, uint32_t window) {
  uint32_t entry = table->quick[window >> (16 - kQuickBits)];
  if (entry != 0) return entry;
  return CodeEntryByLimits(table, window);
}

// The symbol of a 16-bit window and the length of its code, without touching
// the reader: what TakeSymbol decodes there.
inline uint32_t SymbolOfWindow(const HuffmanTable* table, uint32_t window, uint32_t* length) {
  uint32_t entry = CodeEntryOfWindow(table, window);
  *length = QuickEntryLength(entry);
  return QuickEntrySymbol(entry);
}

// ---- The main loop's fast reader -------------------------------------------------

// The main loop reads the same bits as PeekBits and SkipBits, by a bit
// position instead of input_pos and input_bit: a position counts bits from
// input_buffer[0] (input_pos * 8 + input_bit). Each step of the loop (a symbol
// with its extra bits and, for a match, the codes and bits that follow) calls
// WideRefill at its start, WideRefillForRest after its first code when it is a
// match, and WideRefillInStep after a match's second code (the distance code,
// or the length code after a recent distance), before the extra bits that
// follow it; then it reads them. Every form gives every window that PeekBits
// would give at the same place.
//
// Up to a register's width of the stream sits in `bits`, first bit on top,
// `valid` of them counted. A refill ORs the next word of the buffer in below
// the valid bits, of which the whole bytes count, without a branch: the valid
// bits always end at a byte boundary, `next`, so the bits below them are zero
// or the stream's own, which a refill ORs in again. A peek that way waits only
// for the shifts of the code before it: the refill's load goes to the place
// the previous refill left, while the code before is still being looked up (a
// reader that loads at the position before each peek puts a load and a byte
// swap into every symbol's chain, and one that reloads only when its bits run
// short mispredicts that test on a third of the symbols, the valid count
// varying with every code).
//
// 64-bit registers: a refill leaves at least 56 bits, enough for a whole step
// (kMainLoopStepBits), so only the step's first refill loads.
//
// 32-bit registers: a 64-bit buffer takes two registers and 64-bit shifts, and
// on i686 it pushes the loop's state out to the stack. The buffer is then 32
// bits and a refill leaves at least 24: enough for one code and its extra
// bits, or a length's extra bits and the distance code that follows, so each
// of the three refills of a match step loads.
//
// After a refill every bit of the register is the stream's: the valid ones
// and, below them, the rest of the loaded word. So a peek is exact while no
// more than kWideWordBits - 16 bits have been skipped since the last refill,
// even where fewer than 16 are counted valid.
//
// Where the loads stay: one pass of the main loop starts with input_pos at
// most kMainLoopRefill and reads at most kMainLoopStepBits bits before the next
// refill check. A refill happens only before a read, so at a position at most
// kMainLoopStepBits - 1 bits into the pass; it loads one word at `next`, which
// lies less than a word's width of bits past that position, and so ends at
// byte 8185 at the latest, inside the buffer. (A pass that starts with
// literals may read a few more before a match step: the main loop states its
// own bound for that.) A fill or a table set moves or
// reads the buffer behind the reader's back; the loop takes a fresh reader at
// the context's position after either, once no refill is due, so that a fresh
// reader's first load also stays within the threshold's pass.
//
// The word is the host's register: 64 bits where pointers are, else 32. A
// build with QZ_DECODE_WORD_BITS=32 takes the 32-bit form on any host (and
// with it the 32-bit copies of lz_window.cpp), so that the fuzzers, which
// build only for the host, run the 32-bit installer's loop too.
#if defined(QZ_DECODE_WORD_BITS) && QZ_DECODE_WORD_BITS == 32
typedef uint32_t WideWord;
#elif UINTPTR_MAX > 0xFFFFFFFFu
typedef uint64_t WideWord;
#else
typedef uint32_t WideWord;
#endif
enum {
  kMainLoopStepBits = 51,
  kWideWordBits = sizeof(WideWord) * 8,
  kWideRefillLeast = kWideWordBits - 8,  // the bits a refill leaves at least
  kWideWholeStep = kWideRefillLeast >= kMainLoopStepBits,
};
static_assert(static_cast<int>(kMainLoopRefill) * 8 + 7 + (kMainLoopStepBits - 1) + (kWideWordBits - 1) +
                      kWideWordBits <=
                  static_cast<int>(kInputBufferSize) * 8,
              "a refill's load stays in the buffer");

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

struct WideReader {
  const unsigned char* input;  // the context's input_buffer
  const unsigned char* next;   // where the valid bits end
  WideWord bits;
  uint32_t valid;              // 0 .. kWideWordBits - 1
};

// The whole bytes of one word from the position's byte on, less the bits
// before it.
inline WideReader WideReaderAt(const unsigned char* input, uint32_t position) {
  const unsigned char* at = input + (position >> 3);
  const uint32_t bit = position & 7;
  return WideReader{input, at + sizeof(WideWord) - 1, static_cast<WideWord>(LoadBig<WideWord>(at) << bit),
                    kWideRefillLeast - bit};
}

// Makes kWideRefillLeast bits or more available: valid | kWideRefillLeast is
// valid plus the whole bytes that the new word adds below it (none once
// valid is kWideRefillLeast or more).
inline void WideRefill(WideReader* reader) {
  reader->bits |= LoadBig<WideWord>(reader->next) >> reader->valid;
  reader->next += (kWideWordBits - 1 - reader->valid) >> 3;
  reader->valid |= kWideRefillLeast;
}

// After a match step's first code: the bits for the codes and extra bits
// before the step's second code (kLengthMatchBits and the like below).
inline void WideRefillForRest(WideReader* reader) {
  if (!kWideWholeStep) WideRefill(reader);
}

// After a match step's second code, before its extra bits.
inline void WideRefillInStep(WideReader* reader) {
  if (!kWideWholeStep) WideRefill(reader);
}

inline uint32_t WidePosition(const WideReader* reader) {
  return static_cast<uint32_t>(reader->next - reader->input) * 8 - reader->valid;
}

// A bound for WideBeyond: the byte that holds the limit's position.
typedef const unsigned char* WideLimit;

inline WideLimit WideLimitAt(const WideReader* reader, uint32_t position) {
  return reader->input + (position >> 3);
}

// Non-zero when the reader stands beyond the limit's position, and also up to
// a word before it (the reader's end of valid bits has passed the limit's
// byte): a check that this sends to the exact positions finds nothing due.
inline int WideBeyond(const WideReader* reader, WideLimit limit) { return reader->next > limit; }

// The 16 bits at the reader, as PeekBits gives them.
inline uint32_t WidePeek(const WideReader* reader) { return static_cast<uint32_t>(reader->bits >> (kWideWordBits - 16)); }

// The first kQuickBits bits at the reader, straight from the register: the
// quick lookup's index one shift after the bits are there.
inline uint32_t WideQuickIndex(const WideReader* reader) {
  return static_cast<uint32_t>(reader->bits >> (kWideWordBits - kQuickBits));
}

inline void WideSkip(WideReader* reader, uint32_t n) {
  reader->bits <<= n;
  reader->valid -= n;
}

// Reads k = 0..16 bits as a number, as ReadBits does, without a branch on k:
// the bits at the reader shifted down by one more than the register's width
// less k give 0 for k = 0. Whether k is 0 follows from a class table entry and
// changes from one match to the next, so a test of it would be mispredicted
// often. What ReadBits leaves in bit_window is the caller's: WidePeek before
// the read when k is not 0, else unchanged.
inline uint32_t WideReadBits(WideReader* reader, uint32_t k) {
  const uint32_t value = static_cast<uint32_t>((reader->bits >> 1) >> (kWideWordBits - 1 - k));
  WideSkip(reader, k);
  return value;
}

// TakeSymbol on the fast reader, giving the code entry (huffman.h); *window
// receives the peeked bits. From one code to the next the chain is a shift
// for the index, the lookup and the shift by the entry.
inline uint32_t WideTakeEntry(WideReader* reader, const HuffmanTable* table, uint32_t* window) {
  *window = WidePeek(reader);
  uint32_t entry = table->quick[WideQuickIndex(reader)];
  if (entry == 0) entry = CodeEntryByLimits(table, *window);
  WideSkip(reader, QuickEntryLength(entry));
  return entry;
}

inline uint32_t WideTakeSymbol(WideReader* reader, const HuffmanTable* table, uint32_t* window) {
  return QuickEntrySymbol(WideTakeEntry(reader, table, window));
}

#endif  // QZ_DECODE_BIT_INPUT_H
