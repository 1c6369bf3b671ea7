// Writing table sets: the code lengths of the literal, distance and repeat
// codes, told with the prelude code as differences to the previous set (keep
// flag 1) or to zeros (keep flag 0), with runs of repeats (16) and zeros
// (17, 18). The plan picks the flag and the runs that cost the fewest bits.
#ifndef QZ_ENCODE_TABLE_SET_ENCODE_H
#define QZ_ENCODE_TABLE_SET_ENCODE_H

#include <cstdint>

#include "encode/bit_sink.h"

enum {
  kSetPositions = 374,   // 298 literal + 48 distance + 28 repeat
  kPreludeAlphabet = 19,
  kSetHeaderBits = 2 + kPreludeAlphabet * 4,  // flags and prelude lengths
};

struct TableSetPlan {
  int keep;
  uint8_t prelude_lengths[kPreludeAlphabet];
  uint32_t prelude_codes[kPreludeAlphabet];
  uint32_t token_count;
  uint8_t token_symbol[kSetPositions];  // prelude symbol 0..18
  uint8_t token_extra[kSetPositions];   // the run's extra value for 16..18
  uint32_t bits;                        // the whole set, header included
};

// Plans the set that turns `previous` (the decoder's previous_lengths, zeros
// at a fresh start) into `lengths`.
void PlanTableSet(const uint8_t* lengths, const uint8_t* previous, TableSetPlan* plan);

void WriteTableSetPlan(BitSink* sink, const TableSetPlan* plan);

#endif  // QZ_ENCODE_TABLE_SET_ENCODE_H
