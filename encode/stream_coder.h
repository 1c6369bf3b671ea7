// The coder: the segments' steps, in stream order, into the bits of each
// entry's packed data, on one thread. It carries the decoder's state across
// segments and entries - the recent distances, the last match and the codes
// in force - so a match that a segment's parse could only send with its
// distance goes out as a recent-distance or repeat symbol where the real
// history allows; block ends and table sets are its own as well.
//
// An entry that does not get smaller is taken back: its bits are dropped and
// every state returns to where the entry began, so the caller can store it
// (stored entries never pass the decoder's window). Its bytes stay in the
// stream the later segments were parsed over, so they count as removed: a
// later match across them gets the shorter distance it has in the decoder's
// window, and one whose source lay in them becomes literals.
#ifndef QZ_ENCODE_STREAM_CODER_H
#define QZ_ENCODE_STREAM_CODER_H

#include <cstdint>
#include <vector>

#include "encode/bit_sink.h"
#include "encode/block_coder.h"
#include "encode/pack_levels.h"
#include "encode/segment.h"

// The entry's packed data as the archive writer takes it
// (archive/archive_writer.h).
struct PackedOutput;

// Everything an entry changes, as it was when the entry began.
struct CoderSnapshot {
  LzState state;
  uint8_t lengths[kTableSetSize];
  uint32_t codes[kTableSetSize];
  uint32_t long_run[kTableSetSize];
  int has_codes;
  SymbolCosts costs;
  SymbolStats stats;
  int chain_started;
};

enum : uint32_t {
  // Items past an entry that its last codes are chosen for as well: what a
  // few dozen small entries send (8,192 won 0.1% less on plain text).
  kLookAheadItems = 16384,
};

// One item of the look past the entry: its symbols and the segment offset
// behind its bytes.
struct AheadItem {
  uint16_t symbol;
  uint16_t second;  // or kNoSecondSymbol
  uint32_t end;
};

// The steps of the segment at hand after the coder's position, as symbols:
// a ring of up to kLookAheadItems items and their counts, and where the walk
// over the steps goes on (with the match history as it would stand there).
struct LookAhead {
  AheadItem* items;
  uint32_t first;
  uint32_t count;
  uint32_t counts[kTableSetSize];
  int valid;
  uint64_t segment;  // its sequence number
  uint32_t step;
  uint32_t run_used;
  uint32_t offset;
  LzState state;
};

// Stream bytes [begin, end) of an entry taken back.
struct RemovedRange {
  uint64_t begin;
  uint64_t end;
};

struct StreamCoder {
  const PackLevel* level;
  LzState state;
  BlockCoder coder;
  SymbolCosts costs;
  SymbolStats stats;
  BitSink bits;
  int chain_started;          // a compressed entry opened the chain
  // The entry in progress.
  PackedOutput* output;
  uint64_t entry_begin;       // its stream position
  uint32_t entry_size;
  uint32_t entry_blocks;      // blocks sent for it so far
  CoderSnapshot snapshot;
  // What the parse's steps after the entry will likely send, for the choice
  // of its last block's codes (LookPastEntry); used once.
  LookAhead look;
  int has_ahead;
  // Entries taken back within the longest distance before the entry.
  std::vector<RemovedRange> removed;
};

// Where the coder stands in a segment: the next step, the bytes of it used
// already (a literal run may be split between entries) and the segment bytes
// coded.
struct SegmentCursor {
  uint32_t step;
  uint32_t run_used;
  uint32_t offset;
};

// 0 on success, 1 without memory.
int InitStreamCoder(StreamCoder* coder, const PackLevel* level);
void FreeStreamCoder(StreamCoder* coder);

// Starts the entry of `size` bytes at stream position `stream_begin`; its
// bits go to `output` (begun by the caller).
void BeginCodedEntry(StreamCoder* coder, PackedOutput* output, uint64_t stream_begin, uint32_t size);

// Codes the segment's steps from the cursor on, at most `bytes` bytes of the
// entry in progress; returns the bytes coded (fewer when the segment ends).
uint32_t CodeSegmentSteps(StreamCoder* coder, const StreamSegment* segment, SegmentCursor* cursor,
                          uint32_t bytes);

// Before FinishCodedEntry, with the segment and cursor where the entry
// ended: counts the symbols of the steps that follow it in the segment (up
// to a bound), priced and named as the history now stands, for the choice of
// the entry's last codes. Without it the entry's own symbols decide alone.
void LookPastEntry(StreamCoder* coder, const StreamSegment* segment, const SegmentCursor* cursor);

// Results of FinishCodedEntry.
enum {
  kEntryCompressed = 0,   // packed data written; *packed_size set
  kEntryNotSmaller = 1,   // taken back: store the entry (output to rewind)
};

// Ends the entry once all its bytes are coded: its last block, the guard for
// an encrypted entry, the last bits. A set `keep` keeps it compressed even
// when it did not get smaller (later entries are known to match it).
int FinishCodedEntry(StreamCoder* coder, int encrypted, int keep, uint64_t* packed_size);

// For the entry last begun, once FinishCodedEntry kept it compressed:
// non-zero when it continues the chain a compressed entry before it opened,
// which its header's solid flag says (the first of a chain starts the
// decoder afresh).
int CodedEntryContinuesChain(const StreamCoder* coder);

#endif  // QZ_ENCODE_STREAM_CODER_H
