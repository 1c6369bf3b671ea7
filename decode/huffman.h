// The lookup record of one canonical prefix code, as the decoder keeps it.
#ifndef QZ_DECODE_HUFFMAN_H
#define QZ_DECODE_HUFFMAN_H

#include <cstdint>

#include "decode/stream_format.h"

enum {
  // Codes this short decode with one lookup; longer ones are rare in real
  // streams. The table is 4 KiB, 12 KiB for the three codes of the main loop,
  // and every table set fills four of them: at 12 bits the filling took a
  // twentieth of the 32-bit build's decoding time on the benchmark's corpus
  // (a table set every 60 KB of output), and one bit less decodes as fast.
  kQuickBits = 11,
};

// limit[n] is the left-aligned 16-bit code value just past the last code of
// length n or less (capped at 0xFFFF); start[n] the index in `symbols` of the
// first symbol of length n. `symbols` lists the coded symbols by length, and
// within a length by symbol number. Every table of the decoder has room for
// the largest alphabet; only the first symbol_count slots are ever read.
//
// quick[] is derived from the rest when the table is built: for every value
// of the first 11 bits whose code length is 11 or less it holds that length
// and the symbol that the limits give (the layout below); 0 where the code is
// longer. Every limit of lengths up to 11 is a multiple of 2^5 (or the cap
// 0xFFFF, above every window), so the first 11 bits alone decide such a
// code, and the lookup gives exactly what the limits give.
struct HuffmanTable {
  uint32_t symbol_count;
  uint32_t limit[16];
  uint32_t start[16];
  uint32_t symbols[kLiteralSymbols];
  uint16_t quick[1 << kQuickBits];
};

// A quick[] entry, and the code entries the limits give in the same form:
//   bits 0..5   the code's length, 1..15 (0: quick[] does not decide it)
//   bits 6..14  the symbol
// The length sits at the bottom so that the reader skips a code by shifting
// by the entry itself: x86 shifts take the count modulo the register's width
// (64 or 32), and a length below 16 leaves bits 4 and 5 clear, so masking the
// entry to 6 or 5 bits, which the compiler then leaves to the shift, gives
// the length in either width. The symbol needs one shift to come out, off the
// chain from one code to the next.
enum {
  kQuickLengthMask = 0x3F,
  kQuickSymbolShift = 6,
};
static_assert(kMaxCodeLength < 16 && kQuickLengthMask == 63, "a length fits below bit 4, in a field that a 64-bit shift reads whole");
static_assert(((kLiteralSymbols - 1) << kQuickSymbolShift) <= 0xFFFF, "the largest symbol fits in a quick[] entry");
static_assert(static_cast<int>(kQuickBits) <= static_cast<int>(kMaxCodeLength), "a quick length fits the field");

inline uint32_t QuickEntry(uint32_t symbol, uint32_t length) { return (symbol << kQuickSymbolShift) | length; }
inline uint32_t QuickEntrySymbol(uint32_t entry) { return entry >> kQuickSymbolShift; }
inline uint32_t QuickEntryLength(uint32_t entry) { return entry & kQuickLengthMask; }

#endif  // QZ_DECODE_HUFFMAN_H
