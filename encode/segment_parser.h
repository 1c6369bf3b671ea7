// The parse of one segment, as one thread runs it: the match finders are
// filled with the window before the segment (the whole 1 MiB: those bytes
// are known, only the parser state is not), then the level's parser turns the
// segment into steps. A private block coder prices the symbols as the
// segment goes, with the codes its own blocks would get, and writes no bits.
// The parse depends on the segment's bytes, the window before it and the
// level only, never on the thread that runs it or on other segments' parses,
// so the output is the same whatever the number of threads.
#ifndef QZ_ENCODE_SEGMENT_PARSER_H
#define QZ_ENCODE_SEGMENT_PARSER_H

#include <atomic>
#include <cstdint>

#include "encode/block_coder.h"
#include "encode/match_hash_chain.h"
#include "encode/match_long_hash.h"
#include "encode/pack_levels.h"
#include "encode/segment.h"

struct OptimalParse;  // scratch of the cost-driven parse (parse_optimal.cpp)

enum {
  kNearTableSize = 1 << 16,        // last position of each pair of bytes
  kTripleTableBits = 16,           // last position of each hash of three bytes
  kParseSlice = 1 << 16,           // bytes parsed between looks at the stop flag and the progress
};

struct SegmentParser {
  const PackLevel* level;
  // The segment's buffer: positions are indices into it; the window before
  // the segment starts at 0, so the history of a position is all before it.
  const unsigned char* window;
  uint32_t data_end;
  HashChainFinder finder;
  LongHashFinder long_hash;
  uint32_t* near_head;       // pairs of bytes -> last position (verified before use)
  uint32_t near_insert_pos;
  // With a 4-byte hash chain, the cost-driven parse still wants 3-byte
  // matches close by: the last position of each hash of three bytes (none
  // for the other parsers).
  uint32_t* triple_head;
  uint32_t triple_insert_pos;
  // The parse's own view of the match history and the prices: it starts
  // empty at every segment; the coder has the real one.
  LzState state;
  BlockCoder coder;
  SymbolCosts costs;
  SymbolStats stats;
  uint32_t pos;               // next byte to parse
  uint32_t entry_end;         // end of the piece being parsed: an entry's or the segment's end
  OptimalParse* optimal;
  StreamSegment* segment;     // where the steps go
};

// 0 on success, 1 without memory.
int InitSegmentParser(SegmentParser* parser, const PackLevel* level);
void FreeSegmentParser(SegmentParser* parser);

// Parses the segment into its steps, adding the bytes parsed to `parsed` as
// it goes (any thread may read it); a set `stop` ends the parse early (the
// steps are then incomplete).
void ParseSegment(SegmentParser* parser, StreamSegment* segment, std::atomic<uint64_t>* parsed,
                  const std::atomic<int>* stop);

// ---- For the parsers ------------------------------------------------------------

// Longest distance allowed at a position: the history before it, at most 2^20.
inline uint32_t AvailableDistance(const SegmentParser*, uint32_t pos) {
  return pos < kWindowSize ? pos : static_cast<uint32_t>(kWindowSize);
}

// Longest match allowed at a position: the piece's end and the longest symbol.
inline uint32_t AvailableLength(const SegmentParser* parser, uint32_t pos) {
  uint32_t left = parser->entry_end - pos;
  return left < kMaxMatchLength ? left : static_cast<uint32_t>(kMaxMatchLength);
}

// Brings the finders up to `pos`: the hash chains including pos (when its
// bytes are there), the pair table and the long-repeat table up to before it.
void InsertPositions(SegmentParser* parser, uint32_t pos);

// Whether the chain of `pos` may be walked (its hash bytes were there).
inline int ChainReady(const SegmentParser* parser, uint32_t pos) {
  return pos < parser->finder.insert_pos;
}

// The long-repeat finder's match at pos: its length (0 when none is longer
// than min_length), and its distance in *distance.
uint32_t LongRepeatAt(const SegmentParser* parser, uint32_t pos, uint32_t min_length,
                      uint32_t* distance);

// A pair-of-bytes match no more than 256 back, or 0.
uint32_t NearPairDistance(const SegmentParser* parser, uint32_t pos);

// The last earlier position with the same three bytes, when it is near
// enough that a 3-byte match can be sent: its match length (0 when none, at
// most max_length) and its distance in *distance.
uint32_t NearTripleAt(const SegmentParser* parser, uint32_t pos, uint32_t max_length, uint32_t* distance);

// Adds a step (and the item that prices it) and, at a block end, ends the
// parse's own block.
void TakeLiteral(SegmentParser* parser, uint32_t pos);
void TakeMatch(SegmentParser* parser, uint32_t length, uint32_t distance);

// The parsers: each goes from parser->pos up to `limit` (it may stop a
// match's length past it, never past the piece's end).
void ParseGreedyOrLazy(SegmentParser* parser, uint32_t limit);
void ParseOptimal(SegmentParser* parser, uint32_t limit);
int InitOptimalParse(SegmentParser* parser);
void FreeOptimalParse(SegmentParser* parser);

#endif  // QZ_ENCODE_SEGMENT_PARSER_H
