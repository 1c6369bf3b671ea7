// The level table and the segment size. Tunables first, each with its
// reason; the level picks its row and nothing else in the packer chooses
// speed against size.
#include "encode/pack_levels.h"

// ---- Segments --------------------------------------------------------------------
//
// The stream is cut every SegmentSize bytes, wherever that falls, in the
// middle of an entry or not: the parse starts afresh at a cut either way, and
// equal sizes keep the threads' shares even. Each segment is parsed on its own with the
// whole 1 MiB window before it in its match finders, but with no parser
// state: no recent distances and, until its first block is done, rough
// prices. That start is what a cut costs; a match that runs over a cut is not
// lost, for its rest starts the next segment's parse at the same distance and
// the coder, which carries the history, sends it as a recent distance or a
// repeat of the last match. Measured on the bench corpus (97 MB, 1,188
// files), size against one parse over the whole stream:
//
//   segment    level 1   level 6   level 9
//   128 KiB    +0.19%    +0.32%    +0.35%
//   256 KiB    +0.15%    +0.20%    +0.23%
//   512 KiB    +0.05%    +0.05%    +0.18%
//   1 MiB      +0.03%    +0.03%    +0.14%
//   2 MiB      +0.02%    +0.04%    +0.10%
//
// and on products of 4 MB and 10 MB (128 and 59 files of the corpus) within
// +0.37% at every size down to 64 KiB. Smaller segments also cost time: each
// fills its finders with the 1 MiB before it, which at level 1 is a fifth of
// the work per byte of the segment itself. Two ways to give a segment's parse
// a better start were tried and left out: first parsing the 64 KiB before it
// for its prices and match history won 0.02% with 1 MiB segments (0.18% at
// level 6 with 256 KiB ones) for up to a quarter more work; ending its first
// block after 2,048 or 8,192 items, so that prices from its own data come
// sooner, lost at level 9.
//
// So segments are 1 MiB (kLargestSegment): 93 of them on the corpus, six for
// each of 16 threads, at a loss well inside 0.5%. Smaller inputs get smaller
// segments, halved until there are kSegmentsWanted of them, down to the
// level's smallest_segment: 64 KiB for the slow levels 7-9, where threads pay
// most and filling the finders costs least; 256 KiB for the lazy levels; and
// 1 MiB for levels 1-2, whose parse is so cheap that the filling would cost
// more than the threads win.
enum : uint32_t {
  kLargestSegment = 1 << 20,
  kSegmentsWanted = 64,  // four for each of 16 threads, so none waits long at the end
};

uint32_t SegmentSize(const PackLevel* level, uint64_t input_bytes) {
  uint32_t size = kLargestSegment;
  while (size > level->smallest_segment && input_bytes / size < kSegmentsWanted) size /= 2;
  return size;
}

// ---- Levels ------------------------------------------------------------------------

// Measured with bench/ on its corpus (Wine's PE files and a text set, 97 MB):
// the hash-chain walk is most of the time at every level, so the levels
// differ mainly in how many candidates they try and in the parse. What each
// costs per MB, in instructions (callgrind, one thread) on 1.7 MB of large C
// headers and on 1.1 MB of man pages (120 small files, where planning the
// table set of every entry weighs more), and in CPU seconds of one thread on
// 20 MB of plain text (man pages and headers) and 27 MB of mixed files
// (libraries, docs, catalogs, Python, fonts, icons), the faster of two runs
// on a shared machine under load (uneven by a fifth):
//
//   level   headers   man pages   plain text   mixed
//   1       0.19e9    0.41e9      0.09 s       0.17 s
//   6       0.44e9    0.67e9      0.33 s       0.45 s
//   9       7.0e9     4.8e9       2.7 s        1.7 s
//
// Level 6's row below (its 5-byte hash costs nothing, its look two
// positions ahead the rest) costs 8% more instructions than the one measured
// above: 0.67e9 -> 0.72e9 per MB on 1.0 MB of the plain text (every 16th
// file), 0.94e9 -> 1.02e9 on 1.3 MB of the mixed files; and a tenth more
// CPU on the bench's plain text (0.50 -> 0.55 s per MB, 16.9 MB) and 6%
// more on its mixed files (0.40 -> 0.43 s, 49.5 MB), user time of `-j 1`
// on a quiet machine. It is what brings the default within 10% of zstd -19
// at the same window on text.
//
//  level, strategy, hash_bits, hash_bytes, max_chain, nice_length, good_length,
//  lazy_lookahead, max_block_items, split_blocks, optimal_passes, optimal_matches,
//  smallest_segment

static const PackLevel kLevels[kLevelMax] = {
    // 1: greedy, 4-byte hash, 4 candidates: about twice gzip -9's speed and
    // still a quarter smaller, thanks to the 1 MiB window and the recent
    // distances; no block splitting, whose statistics win little here.
    {1, kParseGreedy, 16, 4, 4, 32, 32, 0, 32768, 0, 0, 0, 1 << 20},
    // 2: greedy with a 3-byte hash, so that short matches count; the large
    // head table keeps chains short on data with few repeats.
    {2, kParseGreedy, 20, 3, 8, 64, 64, 0, 32768, 1, 0, 0, 1 << 20},
    // 3-5: lazy parse; the deferred match pays most on PE code, where a
    // literal often starts a longer match one byte later.
    {3, kParseLazy, 17, 3, 12, 64, 16, 1, 32768, 1, 0, 0, 1 << 18},
    {4, kParseLazy, 17, 3, 24, 96, 24, 1, 49152, 1, 0, 0, 1 << 18},
    {5, kParseLazy, 17, 3, 48, 128, 32, 1, 65535, 1, 0, 0, 1 << 18},
    // 6, the default: a 5-byte hash, whose chains hold only candidates of 5
    // bytes and more (on text far fewer useless links than with 4 bytes);
    // the 3- and 4-byte matches come from a table of the last position of
    // each three bytes. It looks two positions past a match's start, the
    // second with a quarter of the search. On plain text (man pages and headers)
    // against a 4-byte hash and one position: 1.8% smaller (1.0% of it the
    // hash, 0.45% the comparison of choices by their worth, parse_lazy.cpp,
    // 0.3% the second position), 0.1% on mixed files, 0.45% on the bench
    // corpus, for 8% more instructions (the 4-byte hash before it was 1.4%
    // smaller on plain text than a 3-byte one, 0.5% on mixed files). 96
    // candidates win 0.35% more on plain text for a fifth more CPU; 128,
    // 0.55% for a quarter more. The cost-driven parse of level 7 with fewer
    // candidates is too slow here: 16 candidates (4 kept, nice length 32)
    // are 3.1% smaller on plain text for 1.7 to 2 times the CPU and 2.6 times
    // the instructions, 8 candidates only 1.0% smaller for 1.6 times.
    {6, kParseLazy, 18, 5, 64, 160, 48, 2, 65535, 1, 0, 0, 1 << 18},
    // 7-9: cost-driven parse over the real code lengths; 2 passes price the
    // second with the code the first one's choices make (about 1% more; 4
    // passes win 0.02% more). The 5-byte hash with the 3-byte table, as the
    // default level. Against a 4-byte one (which was 1.6-2.1% smaller on plain
    // text at levels 7 and 8 and 1.0% at level 9 than a 3-byte hash): on the
    // bench's plain text 1.33%, 0.91% and 0.57% smaller at levels 7, 8 and 9,
    // on its mixed files 0.04% smaller, the same and 0.10% larger, the pinned
    // corpus the same at level 9, for the same CPU at level 7 and 5-30% less
    // at 8 and 9 (fewer useless links to walk). More candidates at level 9 win little
    // for much time: 256 are 0.5% smaller on plain text (0.1% on mixed
    // files) for 1.5 times the CPU, 512 0.35% more for 1.4 times that again,
    // 4,096 0.2% beyond 512.
    {7, kParseOptimal, 18, 5, 32, 128, 0, 0, 65535, 1, 1, 8, 1 << 16},
    {8, kParseOptimal, 18, 5, 64, 160, 0, 0, 65535, 1, 2, 12, 1 << 16},
    {9, kParseOptimal, 18, 5, 128, 258, 0, 0, 65535, 1, 2, 16, 1 << 16},
};

const PackLevel* LevelParameters(int level) {
  if (level < kLevelMin || level > kLevelMax) level = kLevelDefault;
  return &kLevels[level - 1];
}
