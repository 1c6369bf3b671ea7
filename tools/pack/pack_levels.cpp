// The level table. Tunables first, each with its reason; the level picks its
// row and nothing else in the packer chooses speed against size.
#include "tools/pack/pack_levels.h"

// Measured on PE files and source text (see bench/): chain length is the
// main cost of the hash-chain finder, so levels mostly differ in it.
static const PackLevel kLevels[kLevelMax] = {
    // Level 1: greedy with a 4-byte hash and a short chain: about twice the
    // speed of level 6 for a few per cent of size; no block splitting, whose
    // statistics cost time and win little on greedy output.
    {1, kParseGreedy, 16, 4, 4, 32, 32, 32768, 0, 0, 0},
    // Level 2: greedy, 3-byte hash, so that short matches count.
    {2, kParseGreedy, 20, 3, 8, 64, 64, 32768, 1, 0, 0},
    // Levels 3-6: lazy parse; the deferred match is worth most on PE code,
    // where a literal often starts a longer match one byte later.
    {3, kParseLazy, 17, 3, 12, 64, 16, 32768, 1, 0, 0},
    {4, kParseLazy, 17, 3, 24, 96, 24, 49152, 1, 0, 0},
    {5, kParseLazy, 17, 3, 48, 128, 32, 65535, 1, 0, 0},
    // Level 6, the default: a chain of 96 keeps it above half the speed of
    // gzip -9 while it reaches far into the 1 MiB window.
    {6, kParseLazy, 18, 3, 64, 160, 48, 65535, 1, 0, 0},
    // Levels 7-9: cost-driven parse over the real code lengths; each pass
    // after the first prices symbols with the codes the previous pass made.
    {7, kParseOptimal, 18, 3, 32, 128, 0, 65535, 1, 1, 8},
    {8, kParseOptimal, 18, 3, 64, 160, 0, 65535, 1, 2, 12},
    {9, kParseOptimal, 18, 3, 128, 258, 0, 65535, 1, 2, 16},
};

const PackLevel* LevelParameters(int level) {
  if (level < kLevelMin || level > kLevelMax) level = kLevelDefault;
  return &kLevels[level - 1];
}
