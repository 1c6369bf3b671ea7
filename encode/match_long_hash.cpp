// Long-repeat finder over sampled positions.
#include "encode/match_long_hash.h"

#include <cstdlib>
#include <cstring>

static inline uint32_t LongHash(const unsigned char* p) {
  uint64_t h = 0;
  for (uint32_t i = 0; i < kLongHashBytes; i += 8) {
    uint64_t v;
    std::memcpy(&v, p + i, 8);
    // Multiply-rotate mixing (the 64-bit golden-ratio constant).
    h = (h ^ v) * 0x9E3779B97F4A7C15ull;
    // Multiplication carries changes only upward, so this folds the high bits back down before the
    // next 8 bytes are mixed in.
    h ^= h >> 29;
  }
  return static_cast<uint32_t>(h >> (64 - kLongHashBits));
}

int LongHashInit(LongHashFinder* finder) {
  finder->table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) << kLongHashBits));
  if (finder->table == nullptr) return 1;
  LongHashReset(finder, 0);
  return 0;
}

void LongHashFree(LongHashFinder* finder) {
  std::free(finder->table);
  finder->table = nullptr;
}

void LongHashReset(LongHashFinder* finder, uint32_t insert_pos) {
  // All-ones bytes make each entry 0xFFFFFFFF, which is below no pos, so LongHashCandidate needs
  // no separate test for empty slots.
  std::memset(finder->table, 0xFF, sizeof(uint32_t) << kLongHashBits);
  finder->insert_pos = insert_pos;
}

void LongHashInsertUpTo(LongHashFinder* finder, const unsigned char* window, uint32_t end) {
  // Rounds up to a sampled position: from 13, (13 + 7) / 8 * 8 = 16.
  uint32_t pos = (finder->insert_pos + kLongHashStep - 1) / kLongHashStep * kLongHashStep;
  for (; pos < end; pos += kLongHashStep) finder->table[LongHash(window + pos)] = pos;
  if (end > finder->insert_pos) finder->insert_pos = end;
}

uint32_t LongHashCandidate(const LongHashFinder* finder, const unsigned char* window, uint32_t pos) {
  uint32_t candidate = finder->table[LongHash(window + pos)];
  // The slot may hold pos itself or a later position if insertion has run ahead; the strict
  // comparison rejects both.
  return candidate < pos ? candidate : 0xFFFFFFFFu;
}

