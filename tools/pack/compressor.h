// The compressor: one solid chain of compressed entries through the 1 MiB
// window. Each entry's data streams through a bounded window buffer (history,
// the entry's bytes read so far, lookahead); the parser of the level turns it
// into items, the block coder into bits, which go straight to the entry's
// packed output. An entry that does not get smaller is taken back: its bytes
// leave the history and every state returns to where the entry began, so the
// caller can store it instead (stored entries never pass the decoder's window).
#ifndef QZ_TOOLS_PACK_COMPRESSOR_H
#define QZ_TOOLS_PACK_COMPRESSOR_H

#include <cstdint>
#include <cstdio>

#include "tools/pack/archive_writer.h"
#include "tools/pack/bit_sink.h"
#include "tools/pack/block_coder.h"
#include "tools/pack/match_hash_chain.h"
#include "tools/pack/match_long_hash.h"
#include "tools/pack/pack_levels.h"
#include "tools/pack/progress.h"

struct OptimalParse;  // scratch of the cost-driven parse (parse_optimal.cpp)

enum {
  kReadPiece = 1 << 20,            // bytes read from a file at a time
  kWindowBufferSize = 3 << 20,     // history (1 MiB) + at least 1 MiB to read ahead
  kLookahead = 2 * kLongestMatch + 8,  // the parse stays this far behind the read end
  kUndoCapacity = kWindowBufferSize,   // insertions one entry may take back
  kNearTableSize = 1 << 16,        // last position of each pair of bytes
  kBlockItemCapacity = 1 << 16,    // above every level's max_block_items
};

struct PackCompressor {
  const PackLevel* level;
  // The window buffer. Bytes [history_begin, data_end) are the chain's data
  // in order, as the decoder's window will hold them; positions are indices
  // into `window`.
  unsigned char* window;
  uint32_t data_end;
  uint32_t history_begin;
  HashChainFinder finder;
  LongHashFinder long_hash;
  uint32_t* near_head;       // pairs of bytes -> last position (verified before use)
  uint32_t near_insert_pos;
  LzState state;
  BlockCoder coder;
  SymbolCosts costs;
  SymbolStats stats;
  BitSink bits;
  int chain_started;          // a compressed entry opened the chain
  // The entry in progress.
  uint32_t entry_begin;
  uint32_t entry_end;
  uint32_t pos;               // next byte to parse
  uint32_t entry_blocks;      // blocks sent for the entry so far
  PackedOutput* output;
  // Saved history for taking back an entry too large for the undo log.
  unsigned char* saved_history;
  OptimalParse* optimal;
  const uint32_t* crc_table;
  ProgressMeter* progress;    // advanced by the bytes read; may be null
};

// 0 on success, 1 without memory.
int InitCompressor(PackCompressor* compressor, const PackLevel* level, const uint32_t* crc_table);
void FreeCompressor(PackCompressor* compressor);

// Results of CompressEntry.
enum {
  kEntryCompressed = 0,   // packed data written; *packed_size set
  kEntryNotSmaller = 1,   // taken back: store the entry (output to rewind)
  kEntryReadFailed = 2,   // the file could not be read
  kEntryChanged = 3,      // the file is not `size` bytes long any more
};

// Compresses `size` bytes (size >= 1) of `input` as the next entry of the
// chain into `output` (begun by the caller). *solid tells whether the entry
// continues the chain (header flag 0x0010); *crc is the standard CRC-32 of the
// bytes read.
int CompressEntry(PackCompressor* compressor, FILE* input, uint32_t size, PackedOutput* output,
                  int encrypted, int* solid, uint32_t* crc, uint64_t* packed_size);

// ---- For the parsers ------------------------------------------------------------

// Longest distance allowed at a position: the history before it, at most 2^20.
inline uint32_t AvailableDistance(const PackCompressor* compressor, uint32_t pos) {
  uint32_t history = pos - compressor->history_begin;
  return history < kHistorySize ? history : static_cast<uint32_t>(kHistorySize);
}

// Longest match allowed at a position: the entry's end and the longest symbol.
inline uint32_t AvailableLength(const PackCompressor* compressor, uint32_t pos) {
  uint32_t left = compressor->entry_end - pos;
  return left < kLongestMatch ? left : static_cast<uint32_t>(kLongestMatch);
}

// Brings the finders up to `pos`: the hash chains including pos (when its
// bytes are there), the pair table and the long-repeat table up to before it.
void InsertPositions(PackCompressor* compressor, uint32_t pos);

// Whether the chain of `pos` may be walked (its hash bytes were there).
inline int ChainReady(const PackCompressor* compressor, uint32_t pos) {
  return pos < compressor->finder.insert_pos;
}

// The long-repeat finder's match at pos: its length (0 when none is longer
// than min_length), and its distance in *distance.
uint32_t LongRepeatAt(const PackCompressor* compressor, uint32_t pos, uint32_t min_length,
                      uint32_t* distance);

// A pair-of-bytes match no more than 256 back, or 0.
uint32_t NearPairDistance(const PackCompressor* compressor, uint32_t pos);

// Adds an item and, at a block end, sends the block.
void TakeLiteral(PackCompressor* compressor, uint32_t pos);
void TakeMatch(PackCompressor* compressor, uint32_t length, uint32_t distance);

// The parsers: each goes from compressor->pos up to `limit` (it may stop a
// match's length past it, never past the entry's end).
void ParseGreedyOrLazy(PackCompressor* compressor, uint32_t limit);
void ParseOptimal(PackCompressor* compressor, uint32_t limit);
int InitOptimalParse(PackCompressor* compressor);
void FreeOptimalParse(PackCompressor* compressor);

#endif  // QZ_TOOLS_PACK_COMPRESSOR_H
