// LZ decoding of compressed entries through the 1 MiB window, which carries
// over from one entry to the next across the solid chain.
//
// Symbols of the literal code:
//   0..255    literal byte
//   256       repeat the last match (length and distance)
//   257..260  recent distance 1..4; length from the repeat code
//   261..268  near distance class 0..7; length 2
//   269       a table set follows
//   270..297  length class 0..27; distance from the distance code
#ifndef QZ_DECODE_LZ_WINDOW_H
#define QZ_DECODE_LZ_WINDOW_H

#include <cstdint>

#include "archive/archive.h"

enum {
  kSymbolRepeatLast = 256,
  kSymbolRecentFirst = 257,
  kSymbolRecentLast = 260,
  kSymbolNearFirst = 261,
  kSymbolNearLast = 268,
  kSymbolTableSet = 269,
  kSymbolLengthFirst = 270,
  kLengthClassCount = 28,
  kNearClassCount = 8,
  kDistanceClassCount = 48,
  kFlushRoom = 270,   // flush when less room than this lies before flushed_pos
  kMaxMatchLength = 260,
  kFarDistance = 0x40000,   // from here matches are 1 longer again
  kMidDistance = 0x2000,    // from here matches are 1 longer
  kNearRecentDistance = 0x101,  // recent distances from here: 1 longer
};

// One row of a class table: a value is base + the number in extra_bits bits.
struct ValueClass {
  uint32_t base;
  uint8_t extra_bits;
};

extern const ValueClass LengthClasses[kLengthClassCount];
extern const ValueClass DistanceClasses[kDistanceClassCount];
extern const ValueClass NearDistanceClasses[kNearClassCount];

// Decodes the current entry (packed_left, unpacked_left, streams set by the
// run) into the window and through WriteOutput. A solid entry continues the
// previous entry's window, codes and match history.
void DecodeEntry(ExtractContext* context, unsigned char* window, int solid);

void ResetDecoderState(ExtractContext* context, int solid);

// Copies match_length bytes from match_distance back and records the match.
void CopyMatch(ExtractContext* context);

// Writes the window from flushed_pos up to write_pos (two pieces after a wrap).
void FlushWindow(ExtractContext* context);

#endif  // QZ_DECODE_LZ_WINDOW_H
