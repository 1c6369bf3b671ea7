// The lookup record of one canonical prefix code, as the decoder keeps it.
#ifndef QZ_DECODE_HUFFMAN_H
#define QZ_DECODE_HUFFMAN_H

#include <cstdint>

// Alphabet sizes of the codes of the compressed format.
enum {
  kPreludeSymbols = 19,   // the code of the code lengths
  kLiteralSymbols = 298,  // literals, control symbols, length classes
  kDistanceSymbols = 48,  // distance classes
  kRepeatSymbols = 28,    // length classes after a recent distance
  kChannelSymbols = 257,  // one audio channel
  kTableSetSize = kLiteralSymbols + kDistanceSymbols + kRepeatSymbols,  // 374
  kChannelCount = 4,
  kPreviousLengthsSize = kChannelCount * kChannelSymbols,  // 1028
  kMaxCodeLength = 15,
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
// of the first 11 bits whose code length is 11 or less it holds the symbol
// that the limits give (bits 0..8) and the length (bits 9..12); 0 where the
// code is longer. Every limit of lengths up to 11 is a multiple of 2^5 (or
// the cap 0xFFFF, above every window), so the first 11 bits alone decide
// such a code, and the lookup gives exactly what the limits give.
struct HuffmanTable {
  uint32_t symbol_count;
  uint32_t limit[16];
  uint32_t start[16];
  uint32_t symbols[kLiteralSymbols];
  uint16_t quick[1 << kQuickBits];
};

enum {
  kQuickSymbolMask = 0x1FF,  // bits 0..8 of a quick[] entry
  kQuickLengthShift = 9,     // bits 9..12
};
static_assert(kLiteralSymbols <= kQuickSymbolMask + 1, "a symbol fits in a quick[] entry");
static_assert(kQuickBits < 16 && (kQuickBits << kQuickLengthShift) < (1 << 16), "a length fits beside it");

#endif  // QZ_DECODE_HUFFMAN_H
