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
// The main loop reads the same bits through the wide reader further down,
// which holds them in a 64-bit register and keeps to the same limits.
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

// The code length and symbol of a 16-bit window by the limits (at most four
// comparisons); the path of codes longer than kQuickBits.
uint32_t LookUpByLimits(const HuffmanTable* table, uint32_t window, uint32_t* length);

// The symbol of a 16-bit window and the length of its code, without touching
// the reader: what TakeSymbol decodes there.
inline uint32_t SymbolOfWindow(const HuffmanTable* table, uint32_t window, uint32_t* length) {
  uint32_t entry = table->quick[window >> (16 - kQuickBits)];
  *length = entry >> kQuickLengthShift;
  if (*length != 0) return entry & kQuickSymbolMask;
  return LookUpByLimits(table, window, length);
}

// ---- The main loop's wide reader ---------------------------------------------

// The main loop keeps up to 64 bits of the stream in a register: `bits` holds
// the stream from the reader on with its first bit on top, `valid` of them
// loaded from the buffer, and `position` is the reader's place counted in bits
// from input_buffer[0] (input_pos * 8 + input_bit). Before each peek the loop
// makes sure that 16 bits are loaded, so every window it takes is the window
// PeekBits would give there; the bits below `valid` are zero and never seen.
//
// Entry conditions of a reload: it reads eight bytes at position / 8. One
// pass of the main loop starts with input_pos at most kMainLoopRefill and
// reloads only before its first kMaxReloadOffset bits are consumed (the
// literal-code symbol), so the load ends by byte 8171, inside the buffer.
// A fill or a table set moves or reads the buffer behind the register's back;
// the loop drops what it holds (valid = 0) after either.
enum { kStepLoadBytes = 8, kMaxReloadOffset = 15 };
static_assert(static_cast<int>(kMainLoopRefill) + (7 + kMaxReloadOffset) / 8 + kStepLoadBytes <=
                  static_cast<int>(kInputBufferSize),
              "a reload stays in the buffer");

struct WideReader {
  uint64_t bits;
  uint32_t valid;
  uint32_t position;
};

// Eight bytes as a big-endian number: one load and a byte swap where the
// compiler offers the swap, else byte by byte.
inline uint64_t LoadBig64(const unsigned char* p) {
#if defined(__GNUC__)
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  word = __builtin_bswap64(word);
#endif
  return word;
#else
  uint64_t word = 0;
  for (int i = 0; i < 8; i++) word = (word << 8) | p[i];
  return word;
#endif
}

// Makes at least `count` bits (at most 57) available.
inline void WideEnsure(WideReader* reader, const unsigned char* input_buffer, uint32_t count) {
  if (reader->valid >= count) return;
  const uint32_t bit = reader->position & 7;
  reader->bits = LoadBig64(input_buffer + (reader->position >> 3)) << bit;
  reader->valid = 64 - bit;
}

// The 16 bits at the reader, as PeekBits gives them (16 must be loaded).
inline uint32_t WidePeek(const WideReader* reader) {
  return static_cast<uint32_t>(reader->bits >> 48);
}

inline void WideSkip(WideReader* reader, uint32_t n) {
  reader->bits <<= n;
  reader->valid -= n;
  reader->position += n;
}

// Reads k = 0..16 bits as a number, as ReadBits does; *window is what its
// PeekBits would leave in bit_window (unchanged for k = 0, which peeks nothing).
inline uint32_t WideReadBits(WideReader* reader, uint32_t k, uint32_t* window) {
  if (k == 0) return 0;
  *window = WidePeek(reader);
  WideSkip(reader, k);
  return *window >> (16 - k);
}

// TakeSymbol on the wide reader; *window receives the peeked bits.
inline uint32_t WideTakeSymbol(WideReader* reader, const HuffmanTable* table, uint32_t* window) {
  *window = WidePeek(reader);
  uint32_t length;
  uint32_t symbol = SymbolOfWindow(table, *window, &length);
  WideSkip(reader, length);
  return symbol;
}

#endif  // QZ_DECODE_BIT_INPUT_H
