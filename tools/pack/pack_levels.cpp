// The level table. Tunables first, each with its reason; the level picks its
// row and nothing else in the packer chooses speed against size.
#include "tools/pack/pack_levels.h"

// Measured with bench/ on its corpus (Wine's PE files and a text set, 97 MB):
// the hash-chain walk is most of the time at every level, so the levels
// differ mainly in how many candidates they try and in the parse.
//
//  level, strategy, hash_bits, hash_bytes, max_chain, nice_length, good_length,
//  max_block_items, split_blocks, optimal_passes, optimal_matches
enum : uint32_t { kSegment = 1 << 20 };

static const PackLevel kLevels[kLevelMax] = {
    // 1: greedy, 4-byte hash, 4 candidates: about twice gzip -9's speed and
    // still a quarter smaller, thanks to the 1 MiB window and the recent
    // distances; no block splitting, whose statistics win little here.
    {1, kParseGreedy, 16, 4, 4, 32, 32, 32768, 0, 0, 0, kSegment},
    // 2: greedy with a 3-byte hash, so that short matches count; the large
    // head table keeps chains short on data with few repeats.
    {2, kParseGreedy, 20, 3, 8, 64, 64, 32768, 1, 0, 0, kSegment},
    // 3-5: lazy parse; the deferred match pays most on PE code, where a
    // literal often starts a longer match one byte later.
    {3, kParseLazy, 17, 3, 12, 64, 16, 32768, 1, 0, 0, kSegment},
    {4, kParseLazy, 17, 3, 24, 96, 24, 49152, 1, 0, 0, kSegment},
    {5, kParseLazy, 17, 3, 48, 128, 32, 65535, 1, 0, 0, kSegment},
    // 6, the default: 64 candidates; 96 bought 0.2% for 50% more time, and
    // this keeps it well above half of gzip -9's speed (0.675 x its size).
    {6, kParseLazy, 18, 3, 64, 160, 48, 65535, 1, 0, 0, kSegment},
    // 7-9: cost-driven parse over the real code lengths; 2 passes price the
    // second with the code the first one's choices make (about 1% more).
    // Level 9 is 5% smaller than the default at a sixth of its speed.
    {7, kParseOptimal, 18, 3, 32, 128, 0, 65535, 1, 1, 8, kSegment},
    {8, kParseOptimal, 18, 3, 64, 160, 0, 65535, 1, 2, 12, kSegment},
    {9, kParseOptimal, 18, 3, 128, 258, 0, 65535, 1, 2, 16, kSegment},
};

const PackLevel* LevelParameters(int level) {
  if (level < kLevelMin || level > kLevelMax) level = kLevelDefault;
  return &kLevels[level - 1];
}
