// Table sets: the code lengths that define the literal, distance and repeat
// codes (or the audio channel codes) of the compressed stream.
//
// A set is 1 bit audio flag, 1 bit keep flag (0 clears previous_lengths
// first), 2 bits channel count - 1 (audio sets only), 19 x 4 bits prelude code
// lengths, then the lengths of every position coded with the prelude code:
//   0..15  previous length + symbol, mod 16
//   16     +2 bits: repeat the length just defined 3..6 times
//   17     +3 bits: 3..10 zero lengths
//   18     +7 bits: 11..138 zero lengths
// An ordinary set has 374 positions (298 literal, 48 distance, 28 repeat);
// an audio set 257 per channel.
#ifndef QZ_DECODE_CODE_TABLES_H
#define QZ_DECODE_CODE_TABLES_H

#include "archive/archive.h"

enum {
  kPreludeRepeat = 16,
  kPreludeShortZeros = 17,
  kPreludeLongZeros = 18,
};

// Reads one table set and builds its codes.
void LoadTableSet(ExtractContext* context);

// After an entry's last symbol: when five or more bytes of the entry's data
// lie beyond the reader (up to input_end), decodes one symbol and reads a
// table set if it is the table code (269; 256 after an audio set).
void CheckTrailingTables(ExtractContext* context);

#endif  // QZ_DECODE_CODE_TABLES_H
