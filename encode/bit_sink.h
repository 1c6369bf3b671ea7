// The packer's bit output: bits go out most significant first, the order in
// which the entry decoder reads them.
#ifndef QZ_ENCODE_BIT_SINK_H
#define QZ_ENCODE_BIT_SINK_H

#include <cstddef>
#include <cstdint>

// Whole bytes collect in `bytes` until the owner takes them; up to seven bits
// of the byte in progress wait in `accumulator`.
struct BitSink {
  unsigned char* bytes;
  size_t size;
  size_t capacity;
  uint64_t accumulator;
  uint32_t pending_bits;  // 0..7 between calls
  uint64_t total_bits;    // every bit put since the sink was set up
};

void InitBitSink(BitSink* sink);
void FreeBitSink(BitSink* sink);

// Appends the low `count` bits of value (count 0..32), top bit first.
void PutBits(BitSink* sink, uint32_t value, uint32_t count);

// Completes the byte in progress with zero bits.
void AlignBitSink(BitSink* sink);

// Forgets the whole bytes collected so far (after the owner used them); the
// byte in progress stays.
void DropWholeBytes(BitSink* sink);

#endif  // QZ_ENCODE_BIT_SINK_H
