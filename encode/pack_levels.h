// The compression levels of setup-pack: each level's parse strategy and the
// limits that trade speed for size, in one table.
#ifndef QZ_ENCODE_PACK_LEVELS_H
#define QZ_ENCODE_PACK_LEVELS_H

#include <cstdint>

enum ParseStrategy {
  kParseGreedy = 1,   // take the best match at each position
  kParseLazy = 2,     // look one or two positions ahead before taking a match
  kParseOptimal = 3,  // shortest path over real code costs per chunk
};

enum {
  kLevelMin = 1,
  kLevelMax = 9,
  kLevelDefault = 6,
};

struct PackLevel {
  int level;
  int strategy;                 // ParseStrategy
  uint32_t hash_bits;           // size of the hash-chain head table (2^bits)
  uint32_t hash_bytes;          // bytes hashed: 3 finds short matches, 4 or 5 are faster (the
                                // lazy and cost-driven parses add a table of 3-byte matches)
  uint32_t max_chain;           // candidates tried per position
  uint32_t nice_length;         // a match this long ends the search
  uint32_t good_length;         // lazy: a match this long quarters the next search
  uint32_t lazy_lookahead;      // lazy: positions past a match's start looked at (1 or 2)
  uint32_t max_block_items;     // items before a block must end
  int split_blocks;             // end blocks early where the statistics change
  uint32_t optimal_passes;      // optimal: parses of a chunk (later ones use its own costs)
  uint32_t optimal_matches;     // optimal: most candidates kept per position
  uint32_t smallest_segment;    // segments never get smaller than this (a power of two)
};

// Segments read and not yet coded, per parse thread: the bound on what the
// packer holds at once.
enum { kSegmentsInFlightPerThread = 2 };

// The parameters of a level 1..9; other values get the default level.
const PackLevel* LevelParameters(int level);

// Bytes of stream per segment, the unit of parallel work, for a level and the
// bytes of all files to pack: the same whatever the number of threads.
uint32_t SegmentSize(const PackLevel* level, uint64_t input_bytes);

#endif  // QZ_ENCODE_PACK_LEVELS_H
