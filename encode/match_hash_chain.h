// Hash-chain match finder over the packer's window buffer: a head table of
// the latest position per hash of the next 3, 4 or 5 bytes, and a chain linking
// each position to the one before it with the same hash.
//
// Positions are indices into the segment's buffer. The chain table is indexed
// by position modulo 2^20 (the longest distance): a slot is overwritten only
// by a position 2^20 later, past which no chain is followed.
#ifndef QZ_ENCODE_MATCH_HASH_CHAIN_H
#define QZ_ENCODE_MATCH_HASH_CHAIN_H

#include <cstddef>
#include <cstdint>

enum : uint32_t { kNoPosition = 0xFFFFFFFFu };

struct HashChainFinder {
  uint32_t* head;          // 2^hash_bits entries
  uint32_t* chain;         // 2^20 entries, by position mod 2^20
  uint32_t hash_bits;
  uint32_t hash_bytes;     // 3, 4 or 5
  uint32_t insert_pos;     // next position to insert
};

// 0 on success, 1 without memory.
int HashChainInit(HashChainFinder* finder, uint32_t hash_bits, uint32_t hash_bytes);
void HashChainFree(HashChainFinder* finder);

// Forgets every position (a fresh segment starts).
void HashChainReset(HashChainFinder* finder, uint32_t insert_pos);

// Inserts the positions from insert_pos up to (not including) end; the caller
// makes sure hash_bytes bytes are readable at each.
void HashChainInsertUpTo(HashChainFinder* finder, const unsigned char* window, uint32_t end);

struct MatchCandidate {
  uint32_t length;
  uint32_t distance;
};

// Walks the chain of `pos` (which must be inserted already) for matches of at
// least `min_length` up to `max_length` bytes, no farther than max_distance
// back. Candidates must be sendable: a match at distance d needs
// 3 + (d >= 0x2000) + (d >= 0x40000) bytes. Writes increasingly long matches
// into `found` (at most found_capacity, the longest last) and returns their
// number. The walk stops at nice_length or after max_chain links.
uint32_t HashChainFind(const HashChainFinder* finder, const unsigned char* window, uint32_t pos,
                       uint32_t min_length, uint32_t max_length, uint32_t max_distance,
                       uint32_t max_chain, uint32_t nice_length, MatchCandidate* found,
                       uint32_t found_capacity);

// Bytes equal at a and b, at most limit.
inline uint32_t MatchLength(const unsigned char* a, const unsigned char* b, uint32_t limit) {
  uint32_t n = 0;
  while (n + 8 <= limit) {
    uint64_t x, y;
    __builtin_memcpy(&x, a + n, 8);
    __builtin_memcpy(&y, b + n, 8);
    uint64_t diff = x ^ y;
    if (diff != 0) return n + static_cast<uint32_t>(__builtin_ctzll(diff) >> 3);
    n += 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

#endif  // QZ_ENCODE_MATCH_HASH_CHAIN_H
