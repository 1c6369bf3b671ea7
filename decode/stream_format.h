// The compressed stream's format, for both directions: the window, the
// symbols and alphabet sizes of its codes, the table set's prelude, the
// classes that carry lengths and distances, and the rules that make longer
// distances carry longer matches. The decoder (decode/) reads by it and the
// compressor (encode/) writes by it, so the two cannot disagree; it needs
// nothing of the archive around the stream.
#ifndef QZ_DECODE_STREAM_FORMAT_H
#define QZ_DECODE_STREAM_FORMAT_H

#include <cstdint>

// The window carries over from one entry to the next across the solid chain;
// its size is the longest distance a match can reach.
enum {
  kWindowSize = 1 << 20,
  kWindowMask = kWindowSize - 1,
};

// ---- Codes and their alphabets ------------------------------------------------

// Symbols of the literal code:
//   0..255    literal byte
//   256       repeat the last match (length and distance)
//   257..260  recent distance 1..4; length from the repeat code
//   261..268  near distance class 0..7; length 2
//   269       a table set follows
//   270..297  length class 0..27; distance from the distance code
// After an audio table set, symbol 256 of a channel's code is the table code.
enum {
  kSymbolRepeatLast = 256,
  kSymbolRecentFirst = 257,
  kSymbolRecentLast = 260,
  kSymbolNearFirst = 261,
  kSymbolNearLast = 268,
  kSymbolTableSet = 269,
  kSymbolLengthFirst = 270,
};

// Alphabet sizes of the codes. The literal code's is the largest.
enum {
  kPreludeSymbols = 19,   // the code of the code lengths
  kLiteralSymbols = 298,  // literals, control symbols, length classes
  kDistanceSymbols = 48,  // distance classes
  kRepeatSymbols = 28,    // length classes after a recent distance
  kChannelSymbols = 257,  // one audio channel
  kChannelCount = 4,
  kMaxCodeLength = 15,
};

// ---- Table sets -----------------------------------------------------------------

// A set is 1 bit audio flag, 1 bit keep flag (0 clears the previous lengths
// first), 2 bits channel count - 1 (audio sets only), kPreludeSymbols x 4 bits
// prelude code lengths, then the lengths of every position coded with the
// prelude code:
//   0..15  previous length + symbol, mod 16
//   16     +2 bits: repeat the length just defined 3..6 times
//   17     +3 bits: 3..10 zero lengths
//   18     +7 bits: 11..138 zero lengths
// An ordinary set has 374 positions: the literal code's lengths, then the
// distance code's, then the repeat code's. An audio set has kChannelSymbols
// per channel. The previous lengths are kept for the largest set.
enum {
  kTableSetSize = kLiteralSymbols + kDistanceSymbols + kRepeatSymbols,  // 374
  kSetDistanceStart = kLiteralSymbols,                     // 298
  kSetRepeatStart = kLiteralSymbols + kDistanceSymbols,    // 346
  kPreviousLengthsSize = kChannelCount * kChannelSymbols,  // 1028
  kSetFlagBits = 2,        // audio flag, keep flag
  kChannelCountBits = 2,   // audio sets: channels - 1
  kPreludeLengthBits = 4,  // each prelude code length
  kLengthDifferenceMask = 15,  // symbols 0..15 add to the length, mod 16
  kPreludeRepeat = 16,
  kPreludeShortZeros = 17,
  kPreludeLongZeros = 18,
  kRepeatRunBits = 2,
  kRepeatRunMin = 3,
  kRepeatRunMax = kRepeatRunMin + (1 << kRepeatRunBits) - 1,        // 6
  kShortZerosBits = 3,
  kShortZerosMin = 3,
  kShortZerosMax = kShortZerosMin + (1 << kShortZerosBits) - 1,     // 10
  kLongZerosBits = 7,
  kLongZerosMin = 11,
  kLongZerosMax = kLongZerosMin + (1 << kLongZerosBits) - 1,        // 138
};
static_assert(kPreludeRepeat == kLengthDifferenceMask + 1 && kPreludeRepeat == 1 << kPreludeLengthBits,
              "the run symbols follow the sixteen differences");
static_assert(kPreludeLongZeros + 1 == kPreludeSymbols, "the long run of zeros is the prelude's last symbol");
static_assert(kPreviousLengthsSize >= kTableSetSize, "the previous lengths hold an ordinary set");

// ---- Lengths and distances ----------------------------------------------------

// One row of a class table: a value is base + the number in extra_bits bits.
// The tables are defined beside the decoder's main loop (decode/lz_window.cpp).
struct ValueClass {
  uint32_t base;
  uint8_t extra_bits;
};

enum {
  kLengthClassCount = 28,    // symbols 270..297, and the repeat code
  kNearClassCount = 8,       // symbols 261..268
  kDistanceClassCount = 48,  // the distance code
  kMaxClassValue = 255,      // the largest value a length class carries
  kMaxNearDistance = 256,    // the farthest a near-distance class reaches
  kMatchLengthMin = 3,       // added to a length class after symbols 270..297
  kRecentLengthMin = 2,      // added to a length class after symbols 257..260
  kNearMatchLength = 2,      // the length of symbols 261..268
  kMidDistance = 0x2000,         // from here matches are 1 longer
  kFarDistance = 0x40000,        // from here matches are 1 longer again
  kNearRecentDistance = 0x101,   // recent distances from here: 1 longer still
  kMaxMatchLength = kMatchLengthMin + kMaxClassValue + 2,  // 260, both bonuses
};
static_assert(static_cast<int>(kLengthClassCount) == kRepeatSymbols &&
                  static_cast<int>(kDistanceClassCount) == kDistanceSymbols,
              "one class per symbol of the length and distance codes");
static_assert(kSymbolLengthFirst + kLengthClassCount == static_cast<int>(kLiteralSymbols) &&
                  kSymbolNearFirst + kNearClassCount == static_cast<int>(kSymbolTableSet),
              "the class symbols fill their ranges of the literal code");

extern const ValueClass LengthClasses[kLengthClassCount];
extern const ValueClass DistanceClasses[kDistanceClassCount];
extern const ValueClass NearDistanceClasses[kNearClassCount];

// Longer distances carry longer minimum lengths, so the coded length leaves
// them out: what a match's length gets back after symbols 270..297.
inline uint32_t DistanceBonus(uint32_t distance) {
  return (distance >= kFarDistance) + (distance >= kMidDistance);
}

// The same after the recent-distance symbols 257..260, one more from
// kNearRecentDistance.
inline uint32_t RecentBonus(uint32_t distance) {
  return DistanceBonus(distance) + (distance >= kNearRecentDistance);
}

#endif  // QZ_DECODE_STREAM_FORMAT_H
