// The packer's bit output, most significant bit first.
#include "encode/bit_sink.h"

#include <cstdlib>
#include <cstring>

void InitBitSink(BitSink* sink) { std::memset(sink, 0, sizeof *sink); }

void FreeBitSink(BitSink* sink) {
  std::free(sink->bytes);
  std::memset(sink, 0, sizeof *sink);
}

// One call adds at most 32 bits to fewer than 8 pending ones: 5 bytes.
static void MakeRoom(BitSink* sink) {
  if (sink->size + 8 <= sink->capacity) return;
  size_t capacity = sink->capacity < 65536 ? 65536 : sink->capacity * 2;
  unsigned char* grown = static_cast<unsigned char*>(std::realloc(sink->bytes, capacity));
  if (grown == nullptr) std::abort();  // the packer's buffers are small and bounded
  sink->bytes = grown;
  sink->capacity = capacity;
}

void PutBits(BitSink* sink, uint32_t value, uint32_t count) {
  if (count == 0) return;
  MakeRoom(sink);
  uint64_t mask = (count == 32) ? 0xFFFFFFFFull : ((1ull << count) - 1);
  sink->accumulator = (sink->accumulator << count) | (value & mask);
  sink->pending_bits += count;
  sink->total_bits += count;
  while (sink->pending_bits >= 8) {
    sink->pending_bits -= 8;
    sink->bytes[sink->size++] = static_cast<unsigned char>(sink->accumulator >> sink->pending_bits);
  }
  sink->accumulator &= (1ull << sink->pending_bits) - 1;
}

void AlignBitSink(BitSink* sink) {
  if (sink->pending_bits > 0) PutBits(sink, 0, 8 - sink->pending_bits);
}

void DropWholeBytes(BitSink* sink) { sink->size = 0; }
