// Long-repeat finder: the last position of each hash of 32 bytes, sampled at
// every 8th position, so that a repeat of 40 bytes or more is found at any
// distance in the window however crowded the hash chains are (duplicated
// files, resources and code linked into several programs). One lookup per
// position; candidates are always checked against the bytes, so a hash
// collision does no harm.
#ifndef QZ_ENCODE_MATCH_LONG_HASH_H
#define QZ_ENCODE_MATCH_LONG_HASH_H

#include <cstdint>

enum : uint32_t {
  kLongHashBytes = 32,   // bytes a hash covers
  kLongHashStep = 8,     // positions sampled
  kLongHashBits = 18,
};

struct LongHashFinder {
  uint32_t* table;       // 2^kLongHashBits last positions
  uint32_t insert_pos;   // next position to consider for insertion
};

int LongHashInit(LongHashFinder* finder);  // 0, or 1 without memory
void LongHashFree(LongHashFinder* finder);
void LongHashReset(LongHashFinder* finder, uint32_t insert_pos);

// Inserts the sampled positions before `end` (each needs 32 readable bytes).
void LongHashInsertUpTo(LongHashFinder* finder, const unsigned char* window, uint32_t end);

// A candidate before pos with the same 32-byte hash, or 0xFFFFFFFF.
uint32_t LongHashCandidate(const LongHashFinder* finder, const unsigned char* window, uint32_t pos);

#endif  // QZ_ENCODE_MATCH_LONG_HASH_H
