// Writing table sets: the code lengths of the literal, distance and repeat
// codes, told with the prelude code as differences to the previous set (keep
// flag 1) or to zeros (keep flag 0), with runs of repeats (kPreludeRepeat)
// and zeros (kPreludeShortZeros, kPreludeLongZeros). The plan picks the flag and the runs that cost the fewest bits.
#ifndef QZ_ENCODE_TABLE_SET_ENCODE_H
#define QZ_ENCODE_TABLE_SET_ENCODE_H

#include <cstdint>

#include "decode/stream_format.h"
#include "encode/bit_sink.h"

enum {
  kSetHeaderBits = kSetFlagBits + kPreludeSymbols * kPreludeLengthBits,  // flags and prelude lengths
};

struct TableSetPlan {
  int keep;
  uint8_t prelude_lengths[kPreludeSymbols];
  uint32_t prelude_codes[kPreludeSymbols];
  uint32_t token_count;
  uint8_t token_symbol[kTableSetSize];  // prelude symbol
  uint8_t token_extra[kTableSetSize];   // the run's extra value for the run symbols
  uint32_t bits;                        // the whole set, header included
};

// Plans the set that turns `previous` (the decoder's previous_lengths, zeros
// at a fresh start) into `lengths`.
void PlanTableSet(const uint8_t* lengths, const uint8_t* previous, TableSetPlan* plan);

void WriteTableSetPlan(BitSink* sink, const TableSetPlan* plan);

#endif  // QZ_ENCODE_TABLE_SET_ENCODE_H
