// The up-front guess of incompressible entries: a byte-statistics price, then
// a look for long repeats (the long-repeat finder, over the whole window) and
// for short ones close by.
#include "encode/store_guess.h"

#include <cstdlib>
#include <cstring>

#include "encode/huffman_encode.h"
#include "encode/match_hash_chain.h"
#include "encode/match_long_hash.h"

enum : uint32_t {
  // Below this the byte counts say little (a sample of 300 random bytes
  // prices at 7.5 bits a byte): the coder decides, taking the entry back when
  // it does not get smaller.
  kFewestJudged = 1024,
  // Short repeats: 6 bytes or more within 64 KiB cost about half their
  // literals as a match, so where many of them lie the data compresses
  // however random its bytes look.
  kShortRepeat = 6,
  kShortReach = 1 << 16,
  kShortTableBits = 16,
};

// Bits the bytes cost with a prefix code made for their own counts.
static uint64_t ByteCodeBits(const unsigned char* bytes, uint32_t size) {
  uint32_t counts[256] = {};
  for (uint32_t i = 0; i < size; i++) counts[bytes[i]]++;
  uint8_t lengths[256];
  BuildLimitedCodeLengths(counts, 256, kMaxCodeLength, lengths);
  return CodedBits(counts, lengths, 256);
}

// Bytes of the entry's first bytes covered by repeats that the long-repeat
// finder sees (32 bytes or more) in the window or earlier in them; `joined`
// holds the window and then the bytes.
static uint32_t RepeatedBytes(const unsigned char* joined, uint32_t window_size, uint32_t size,
                              LongHashFinder* finder) {
  LongHashReset(finder, 0);
  uint32_t end = window_size + size;
  uint32_t repeated = 0;
  for (uint32_t p = window_size; p + kLongHashBytes <= end;) {
    LongHashInsertUpTo(finder, joined, p);
    uint32_t candidate = LongHashCandidate(finder, joined, p);
    if (candidate != kNoPosition && std::memcmp(joined + candidate, joined + p, kLongHashBytes) == 0) {
      repeated += kLongHashBytes;
      p += kLongHashBytes;
    } else {
      p++;
    }
  }
  return repeated;
}

static inline uint32_t ShortHash(const unsigned char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kShortTableBits);  // Knuth's multiplicative hashing
}

// Bytes of the entry's first bytes in repeats of kShortRepeat or more that
// lie no more than kShortReach back, by the last position of each hash of
// four bytes; `joined` as above.
static uint32_t ShortRepeatedBytes(const unsigned char* joined, uint32_t window_size, uint32_t size,
                                   uint32_t* table) {
  std::memset(table, 0xFF, sizeof(uint32_t) << kShortTableBits);
  uint32_t end = window_size + size;
  uint32_t from = window_size > kShortReach ? window_size - kShortReach : 0;
  for (uint32_t q = from; q + 4 <= window_size; q++) table[ShortHash(joined + q)] = q;
  uint32_t repeated = 0;
  for (uint32_t p = window_size; p + kShortRepeat <= end;) {
    uint32_t* slot = &table[ShortHash(joined + p)];
    uint32_t candidate = *slot;
    *slot = p;
    uint32_t length = 0;
    if (candidate != kNoPosition && p - candidate <= kShortReach) {
      length = MatchLength(joined + p, joined + candidate, end - p);
    }
    if (length >= kShortRepeat) {
      repeated += length;
      p += length;
    } else {
      p++;
    }
  }
  return repeated;
}

int LooksIncompressible(const unsigned char* bytes, uint32_t size, const unsigned char* window,
                        uint32_t window_size) {
  if (size < kFewestJudged) return 0;
  // Saving 1/64 from the byte counts alone: compressible.
  if (ByteCodeBits(bytes, size) * 64 < static_cast<uint64_t>(size) * 8 * 63) return 0;
  unsigned char* joined = static_cast<unsigned char*>(std::malloc(window_size + size));
  uint32_t* short_table = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) << kShortTableBits));
  LongHashFinder finder = {};
  int ready = joined != nullptr && short_table != nullptr && LongHashInit(&finder) == 0;
  uint64_t repeated = 0;
  if (ready) {
    if (window_size > 0) std::memcpy(joined, window, window_size);
    std::memcpy(joined + window_size, bytes, size);
    repeated = RepeatedBytes(joined, window_size, size, &finder);
    repeated += ShortRepeatedBytes(joined, window_size, size, short_table);
  }
  LongHashFree(&finder);
  std::free(short_table);
  std::free(joined);
  // Without memory there is no judgement: the coder decides.
  return ready && repeated * 32 < size;
}
