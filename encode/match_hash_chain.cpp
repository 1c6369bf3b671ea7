// Hash-chain match finder.
#include "encode/match_hash_chain.h"

#include <cstdlib>
#include <cstring>

#include "encode/lz_format.h"

enum : uint32_t { kChainMask = kWindowMask };

static inline uint32_t HashAt(const HashChainFinder* finder, const unsigned char* p) {
  if (finder->hash_bytes >= 5) {
    // Five bytes take the 64-bit form of the same hashing (the golden ratio
    // times 2^64), whose top bits mix all of them.
    uint32_t low;
    std::memcpy(&low, p, 4);
    uint64_t v = static_cast<uint64_t>(low) | static_cast<uint64_t>(p[4]) << 32;
    return static_cast<uint32_t>((v * 0x9E3779B97F4A7C15ull) >> (64 - finder->hash_bits));
  }
  uint32_t v;
  if (finder->hash_bytes >= 4) {
    std::memcpy(&v, p, 4);
  } else {
    v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
        (static_cast<uint32_t>(p[2]) << 16);
  }
  // Multiplicative hashing (Knuth's golden-ratio constant): the top bits mix
  // every input byte.
  return (v * 2654435761u) >> (32 - finder->hash_bits);
}

int HashChainInit(HashChainFinder* finder, uint32_t hash_bits, uint32_t hash_bytes) {
  std::memset(finder, 0, sizeof *finder);
  finder->hash_bits = hash_bits;
  finder->hash_bytes = hash_bytes;
  finder->head = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) << hash_bits));
  finder->chain = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kWindowSize));
  if (finder->head == nullptr || finder->chain == nullptr) {
    HashChainFree(finder);
    return 1;
  }
  HashChainReset(finder, 0);
  return 0;
}

void HashChainFree(HashChainFinder* finder) {
  std::free(finder->head);
  std::free(finder->chain);
  std::memset(finder, 0, sizeof *finder);
}

void HashChainReset(HashChainFinder* finder, uint32_t insert_pos) {
  // Chains are reached only through the head table, so clearing it forgets
  // every position; the chain slots are overwritten before they are read.
  std::memset(finder->head, 0xFF, sizeof(uint32_t) << finder->hash_bits);
  finder->insert_pos = insert_pos;
}

void HashChainInsertUpTo(HashChainFinder* finder, const unsigned char* window, uint32_t end) {
  uint32_t pos = finder->insert_pos;
  if (pos >= end) return;
  uint32_t* head = finder->head;
  uint32_t* chain = finder->chain;
  for (; pos < end; pos++) {
    uint32_t h = HashAt(finder, window + pos);
    chain[pos & kChainMask] = head[h];
    head[h] = pos;
  }
  finder->insert_pos = end;
}

uint32_t HashChainFind(const HashChainFinder* finder, const unsigned char* window, uint32_t pos,
                       uint32_t min_length, uint32_t max_length, uint32_t max_distance,
                       uint32_t max_chain, uint32_t nice_length, MatchCandidate* found,
                       uint32_t found_capacity) {
  if (max_length < min_length || max_length < 3) return 0;
  if (nice_length > max_length) nice_length = max_length;
  const unsigned char* here = window + pos;
  uint32_t best = min_length - 1;
  uint32_t count = 0;
  uint32_t candidate = finder->chain[pos & kChainMask];
  for (uint32_t links = 0; links < max_chain && candidate != kNoPosition; links++) {
    uint32_t distance = pos - candidate;
    if (candidate >= pos || distance > max_distance) break;
    const unsigned char* there = window + candidate;
    // The byte just past the best length decides most candidates at once.
    if (there[best] == here[best] && there[0] == here[0]) {
      uint32_t limit = max_length < LongestMatch(distance) ? max_length : LongestMatch(distance);
      uint32_t length = MatchLength(here, there, limit);
      if (length > best && length >= ShortestMatch(distance)) {
        best = length;
        if (count < found_capacity) {
          found[count++] = MatchCandidate{length, distance};
        } else {
          found[found_capacity - 1] = MatchCandidate{length, distance};
        }
        if (length >= nice_length || length == limit) break;  // nothing farther can be better enough
      }
    }
    candidate = finder->chain[candidate & kChainMask];
  }
  return count;
}
