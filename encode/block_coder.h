// Blocks of the compressed stream: the parser's decisions as items, the
// prices of symbols under the codes in force, where a block should end, and
// writing a block with a fresh table set (symbol 269) or with the codes that
// are already in force (which carry over into the next solid entry).
#ifndef QZ_ENCODE_BLOCK_CODER_H
#define QZ_ENCODE_BLOCK_CODER_H

#include <cstdint>

#include "encode/bit_sink.h"
#include "encode/lz_format.h"
#include "encode/table_set_encode.h"

// The decoder's match history as the encoder keeps it in step: the ring of
// the last four distances and the last match (for symbol 256).
struct LzState {
  uint32_t recent[4];
  uint32_t recent_count;
  uint32_t last_length;
  uint32_t last_distance;
};

// One decided symbol with its extra bits, in stream order:
// symbol, first extra bits, second symbol (distance or repeat code), second
// extra bits.
enum : uint16_t { kNoSecondSymbol = 0xFFFF };
struct LzItem {
  uint16_t symbol;        // literal-code symbol
  uint16_t second;        // position in the set (298.. distance, 346.. repeat), or none
  uint8_t first_bits;
  uint8_t second_bits;
  uint8_t reserved;       // keeps the layout at 16 bytes
  uint8_t length_group;   // 0 short match, 1 long match (block statistics)
  uint32_t first_extra;
  uint32_t second_extra;
};

// Bits a symbol costs under the codes in force; positions as in a table set.
struct SymbolCosts {
  uint32_t bits[kTableSetSize];
  // Derived from `bits` by FinishCosts: the price of a length value 0..kMaxClassValue
  // (length minus the shortest for its distance) after symbols 270..297 and
  // after the recent-distance symbols, extra bits included.
  uint32_t match_length_bits[kMaxClassValue + 1];
  uint32_t recent_length_bits[kMaxClassValue + 1];
};

// Fills the derived tables of `costs` from its bits.
void FinishCosts(SymbolCosts* costs);

// How one match is sent.
enum MatchForm {
  kFormNone = 0,        // not sendable
  kFormRepeatLast = 1,  // 256
  kFormRecent = 2,      // 257..260
  kFormNear = 3,        // 261..268
  kFormNormal = 4,      // 270..297 + distance code
};

// Counts of what the encoder sent, for the report and the tests.
struct SymbolStats {
  uint64_t literals;
  uint64_t normal_matches;
  uint64_t recent_matches[4];  // by recent distance 1..4
  uint64_t near_matches;
  uint64_t repeat_last;
  uint64_t table_sets;         // sets sent (at entry starts and mid-entry)
  uint64_t mid_entry_sets;     // of which inside an entry (block splits)
  uint64_t reused_codes;       // blocks sent with the codes already in force
};

// Statistics that tell when the data changed enough to end a block: counts
// of coarse categories of the items, for the block so far and for the batch
// of items that came since the last look.
enum { kSplitCategories = 10, kSplitBatch = 512 };
struct SplitStats {
  uint32_t block_counts[kSplitCategories];
  uint32_t batch_counts[kSplitCategories];
  uint32_t block_total;
  uint32_t batch_total;
};

enum { kBlockItemCapacity = 1 << 16 };  // above every level's max_block_items

struct BlockCoder {
  LzItem* items;
  uint32_t item_count;
  uint32_t item_capacity;
  uint32_t batch_start;   // first item of the batch SplitStats has not judged
  // The codes in force: the last table set sent. Their lengths are also the
  // decoder's previous_lengths (zeros at a fresh start).
  uint8_t lengths[kTableSetSize];
  uint32_t codes[kTableSetSize];
  int has_codes;
  // Decayed counts of the blocks sent so far. A little of them goes into every
  // new code, so that symbols common in the chain keep a code even when one
  // small block lacks them: then small entries after it can go out with the
  // codes in force instead of a table set of their own.
  uint32_t long_run[kTableSetSize];
  SplitStats split;
};

// 0 on success, 1 without memory.
int InitBlockCoder(BlockCoder* coder, uint32_t item_capacity);
void FreeBlockCoder(BlockCoder* coder);

// A fresh chain: no codes, previous lengths zeros, no items.
void ResetBlockCoder(BlockCoder* coder);

// Costs of a fresh start, before any code exists: rough prices of each kind.
void DefaultSymbolCosts(SymbolCosts* costs);
// Prices under the codes in force; symbols without a code get a penalty.
void CostsFromCodes(const BlockCoder* coder, SymbolCosts* costs);

// The cheapest way to send a match of `length` at `distance` given the
// history, and its price in bits (UINT32_MAX when it cannot be sent). For
// kFormRecent, *recent_index is 1..4.
uint32_t MatchCost(const LzState* state, const SymbolCosts* costs, uint32_t length,
                   uint32_t distance, int* form, uint32_t* recent_index);

// Prices of the single forms (no history check).
uint32_t NormalMatchCost(const SymbolCosts* costs, uint32_t length, uint32_t distance);
uint32_t RecentMatchCost(const SymbolCosts* costs, uint32_t recent_index, uint32_t length,
                         uint32_t distance);
uint32_t NearMatchCost(const SymbolCosts* costs, uint32_t distance);

// The item that sends a match (its cheapest form); returns the form. The
// history is not moved on.
int MatchItem(const LzState* state, const SymbolCosts* costs, uint32_t length, uint32_t distance,
              LzItem* item);

// Moves the history on by a match, as the decoder's copy does for every kind.
void PushMatch(LzState* state, uint32_t length, uint32_t distance);

// Prices under a code made for the given symbol counts (with the chain's
// long-run counts mixed in as for a real block): what a second parse of the
// same data pays once the block's own code is in force.
void CostsFromCounts(const BlockCoder* coder, const uint32_t* frequencies, SymbolCosts* costs);

// Symbol counts of the items waiting in the block.
void CountPendingItems(const BlockCoder* coder, uint32_t* frequencies);

// Adds a literal or a match to the block and moves the history on. A match
// the history cannot send (no form carries its length at its distance) adds
// nothing: CodeMatch returns 1 then, else 0.
void CodeLiteral(BlockCoder* coder, SymbolStats* stats, uint8_t byte);
int CodeMatch(BlockCoder* coder, LzState* state, const SymbolCosts* costs, SymbolStats* stats,
              uint32_t length, uint32_t distance);

// Where the block should end: 0 to go on, otherwise the number of items to
// send now (the rest starts the next block).
uint32_t BlockEndPoint(BlockCoder* coder, uint32_t max_items, int split_blocks);

// Sends the first `count` items as one block: with the codes in force when
// that is cheaper (and possible), else with symbol 269 (unless no codes exist
// yet: the table set that opens a fresh chain has none) and a new table set.
// The rest of the items move to the front. A null sink makes every choice and
// writes nothing: a parse wants only the codes its blocks would get.
//
// `ahead`, when not null, holds the symbol counts of what is expected to
// follow the block (the next entries): the choice then prices those too, and
// a new set may be made for the block and them together, so that the codes
// of one small entry do not go on to serve the entries after it.
void SendBlock(BlockCoder* coder, BitSink* sink, SymbolStats* stats, uint32_t count, const uint32_t* ahead);

// After an entry's last symbol: the code of a symbol other than 269, so that
// the decoder's trailing check, which reads one symbol when five or more
// padding bytes follow, never finds a table set.
void SendTrailingGuard(const BlockCoder* coder, BitSink* sink);

#endif  // QZ_ENCODE_BLOCK_CODER_H
