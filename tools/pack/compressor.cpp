// The compressor's entry flow: window buffer, reading, slides, block ends and
// taking an entry back.
#include "tools/pack/compressor.h"

#include <cstdlib>
#include <cstring>

// Drives one entry at a time through the window buffer. CompressEntry sets the entry's bounds,
// then alternates ReadMore and Parse until pos reaches entry_end. The parsers work through
// InsertPositions, the two lookup methods, TakeLiteral and TakeMatch, and the last two send a
// block whenever one is due. They all share the PackCompressor, whose positions are indices into
// window and so shift together in SlideWindow. InitCompressor must succeed first, and entries must
// come in the order the decoder will meet them, since each builds on the history and codes before
// it.
int InitCompressor(PackCompressor* compressor, const PackLevel* level, const uint32_t* crc_table) {
  // Zeroed first because a failed start goes through FreeCompressor, which then meets null for
  // whatever was not allocated.
  std::memset(compressor, 0, sizeof *compressor);
  compressor->level = level;
  compressor->crc_table = crc_table;
  // The buffer ends in zero bytes so that comparisons of 8 bytes at a time
  // near data_end read inside it.
  compressor->window = static_cast<unsigned char*>(std::calloc(kWindowBufferSize + 16, 1));
  compressor->near_head = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kNearTableSize));
  compressor->saved_history = static_cast<unsigned char*>(std::malloc(kHistorySize));
  int failed = compressor->window == nullptr || compressor->near_head == nullptr ||
               compressor->saved_history == nullptr;
  failed |= HashChainInit(&compressor->finder, level->hash_bits, level->hash_bytes, kUndoCapacity);
  failed |= InitBlockCoder(&compressor->coder, kBlockItemCapacity);
  failed |= LongHashInit(&compressor->long_hash);
  if (!failed && level->strategy == kParseOptimal) failed |= InitOptimalParse(compressor);
  InitBitSink(&compressor->bits);
  if (failed) {
    FreeCompressor(compressor);
    return 1;
  }
  // Bytes of 0xFF make each entry 0xFFFFFFFF, above any position in the 3 MiB buffer, so
  // NearPairDistance finds nothing in a new table.
  std::memset(compressor->near_head, 0xFF, sizeof(uint32_t) * kNearTableSize);
  ResetBlockCoder(&compressor->coder);
  DefaultSymbolCosts(&compressor->costs);
  return 0;
}

// The level and crc_table pointers are borrowed, not freed here, and must outlive the compressor.
void FreeCompressor(PackCompressor* compressor) {
  FreeOptimalParse(compressor);
  std::free(compressor->window);
  std::free(compressor->near_head);
  std::free(compressor->saved_history);
  HashChainFree(&compressor->finder);
  LongHashFree(&compressor->long_hash);
  FreeBlockCoder(&compressor->coder);
  FreeBitSink(&compressor->bits);
  std::memset(compressor, 0, sizeof *compressor);
}

// ---- Positions -------------------------------------------------------------------

static inline uint32_t PairKey(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

// Each finder takes only positions whose bytes have all been read, so its end is cut back near
// data_end; positions held back go in on a later call, once more bytes are there.
void InsertPositions(PackCompressor* compressor, uint32_t pos) {
  uint32_t hash_bytes = compressor->finder.hash_bytes;
  uint32_t chain_end = pos + 1;
  // The last position with all its hash bytes is data_end - hash_bytes. With 3 hash bytes,
  // data_end 100 and pos 99, chain_end drops from 100 to 98, so 97 is the last one inserted. When
  // data_end is below hash_bytes the value is of no use, and the next test skips the insertion.
  if (chain_end + hash_bytes - 1 > compressor->data_end) chain_end = compressor->data_end + 1 - hash_bytes;
  if (compressor->data_end >= hash_bytes) HashChainInsertUpTo(&compressor->finder, compressor->window, chain_end);
  if (compressor->data_end >= kLongHashBytes) {
    // Up to pos only: the lookup at pos must find an earlier position, not pos.
    uint32_t long_end = pos;
    if (long_end + kLongHashBytes - 1 > compressor->data_end) long_end = compressor->data_end + 1 - kLongHashBytes;
    LongHashInsertUpTo(&compressor->long_hash, compressor->window, long_end);
  }
  uint32_t pair_end = pos;
  if (pair_end + 1 > compressor->data_end) pair_end = compressor->data_end > 0 ? compressor->data_end - 1 : 0;
  // Later positions overwrite earlier ones, so a pair's entry holds its nearest occurrence before
  // pos.
  for (uint32_t q = compressor->near_insert_pos; q < pair_end; q++) {
    compressor->near_head[PairKey(compressor->window + q)] = q;
  }
  if (pair_end > compressor->near_insert_pos) compressor->near_insert_pos = pair_end;
}

// The table only proposes a candidate; the length comes from comparing the real bytes. *distance
// is written only when a match is returned.
uint32_t LongRepeatAt(const PackCompressor* compressor, uint32_t pos, uint32_t min_length,
                      uint32_t* distance) {
  if (pos + kLongHashBytes > compressor->data_end) return 0;
  uint32_t candidate = LongHashCandidate(&compressor->long_hash, compressor->window, pos);
  if (candidate == 0xFFFFFFFFu) return 0;
  // A candidate above pos would wrap to a huge unsigned distance, which the next test refuses
  // along with one from before history_begin.
  uint32_t d = pos - candidate;
  if (d > AvailableDistance(compressor, pos)) return 0;
  uint32_t max_length = AvailableLength(compressor, pos);
  // The length limits depend on the distance, so it has to be settled before the bytes are
  // compared.
  if (max_length > LongestMatch(d)) max_length = LongestMatch(d);
  uint32_t length = MatchLength(compressor->window + pos, compressor->window + candidate, max_length);
  if (length <= min_length || length < ShortestMatch(d)) return 0;
  *distance = d;
  return length;
}

// The table can still hold positions of an entry that was taken back, so a candidate must lie
// before pos and its two bytes must match the ones here.
uint32_t NearPairDistance(const PackCompressor* compressor, uint32_t pos) {
  if (pos + 2 > compressor->entry_end) return 0;
  const unsigned char* here = compressor->window + pos;
  uint32_t candidate = compressor->near_head[PairKey(here)];
  if (candidate == kNoPosition || candidate >= pos) return 0;
  uint32_t distance = pos - candidate;
  if (distance > kMaxNearDistance || distance > AvailableDistance(compressor, pos)) return 0;
  const unsigned char* there = compressor->window + candidate;
  return (there[0] == here[0] && there[1] == here[1]) ? distance : 0;
}

// Moves the buffer down so that `keep_from` and everything after it stay; the
// shift is a multiple of 2^20, which the hash chains' slots need.
static void SlideWindow(PackCompressor* compressor, uint32_t keep_from) {
  // Rounding down keeps up to almost 1 MiB more than asked: keep_from at 1.5 MiB gives a shift of
  // 1 MiB, and keep_from below 1 MiB moves nothing.
  uint32_t shift = keep_from / kHistorySize * kHistorySize;
  if (shift == 0) return;
  std::memmove(compressor->window, compressor->window + shift, compressor->data_end - shift);
  compressor->data_end -= shift;
  compressor->pos -= shift;
  compressor->entry_end -= shift;
  // A start that has left the buffer becomes 0, the oldest byte still held.
  compressor->entry_begin = compressor->entry_begin > shift ? compressor->entry_begin - shift : 0;
  compressor->history_begin = compressor->history_begin > shift ? compressor->history_begin - shift : 0;
  HashChainSlide(&compressor->finder, shift);
  LongHashSlide(&compressor->long_hash, shift);
  for (uint32_t i = 0; i < kNearTableSize; i++) {
    uint32_t v = compressor->near_head[i];
    compressor->near_head[i] = (v == kNoPosition || v < shift) ? kNoPosition : v - shift;
  }
  compressor->near_insert_pos = compressor->near_insert_pos > shift ? compressor->near_insert_pos - shift : 0;
}

// ---- Items and blocks ----------------------------------------------------------------

static void FlushBits(PackCompressor* compressor) {
  WritePacked(compressor->output, compressor->bits.bytes, compressor->bits.size);
  DropWholeBytes(&compressor->bits);
}

// Prices are taken after SendBlock, so the items that follow are priced with the codes now in
// force.
static void SendItems(PackCompressor* compressor, uint32_t count) {
  SendBlock(&compressor->coder, &compressor->bits, &compressor->stats, count);
  CostsFromCodes(&compressor->coder, &compressor->costs);
  FlushBits(compressor);
}

// Runs after each item; a nonzero end is the number of items to send. The level table's
// max_block_items is at most 65,535, below the coder's capacity of 65,536.
static void CheckBlockEnd(PackCompressor* compressor) {
  uint32_t end = BlockEndPoint(&compressor->coder, compressor->level->max_block_items,
                               compressor->level->split_blocks);
  if (end == 0) return;
  uint64_t sets_before = compressor->stats.table_sets;
  SendItems(compressor, end);
  // A set sent after the entry's first block stands inside the entry.
  if (compressor->stats.table_sets != sets_before && compressor->entry_blocks > 0) {
    compressor->stats.mid_entry_sets++;
  }
  compressor->entry_blocks++;
}

void TakeLiteral(PackCompressor* compressor, uint32_t pos) {
  CodeLiteral(&compressor->coder, &compressor->stats, compressor->window[pos]);
  compressor->pos = pos + 1;
  CheckBlockEnd(compressor);
}

// The match starts at compressor->pos, so the parser must have brought pos there first;
// TakeLiteral instead sets pos from its argument.
void TakeMatch(PackCompressor* compressor, uint32_t length, uint32_t distance) {
  CodeMatch(&compressor->coder, &compressor->state, &compressor->costs, &compressor->stats, length,
            distance);
  compressor->pos += length;
  CheckBlockEnd(compressor);
}

// ---- Entries ----------------------------------------------------------------------------

// Everything an entry changes, as it was when the entry began.
struct EntrySnapshot {
  LzState state;
  // The decoder keeps its codes from one entry of a chain to the next. If a dropped entry's codes
  // stayed here, the next entry could rely on codes the decoder never received.
  uint8_t lengths[kSetPositions];
  uint32_t codes[kSetPositions];
  uint32_t last_frequencies[kSetPositions];
  int has_codes;
  SymbolCosts costs;
  SymbolStats stats;
  int chain_started;
  uint32_t data_end;
  uint32_t history_begin;
  uint32_t near_insert_pos;
  uint32_t long_insert_pos;
  uint32_t long_run[kSetPositions];
  int logged;              // undo log in use (else the saved history)
  uint32_t saved_length;   // bytes of saved history
};

// Taken between entries, when the coder has no items and the sink no bits, so neither is saved.
// CompressEntry fills in logged and saved_length itself.
static void TakeSnapshot(const PackCompressor* compressor, EntrySnapshot* snapshot) {
  snapshot->state = compressor->state;
  std::memcpy(snapshot->lengths, compressor->coder.lengths, sizeof snapshot->lengths);
  std::memcpy(snapshot->codes, compressor->coder.codes, sizeof snapshot->codes);
  std::memcpy(snapshot->last_frequencies, compressor->coder.frequencies, sizeof snapshot->last_frequencies);
  snapshot->has_codes = compressor->coder.has_codes;
  snapshot->costs = compressor->costs;
  snapshot->stats = compressor->stats;
  snapshot->chain_started = compressor->chain_started;
  snapshot->data_end = compressor->data_end;
  snapshot->history_begin = compressor->history_begin;
  snapshot->near_insert_pos = compressor->near_insert_pos;
  snapshot->long_insert_pos = compressor->long_hash.insert_pos;
  std::memcpy(snapshot->long_run, compressor->coder.long_run, sizeof snapshot->long_run);
}

// Coder, prices and statistics come back the same way in both cases; the window and the finders
// are either rolled back in place or rebuilt from the saved history.
static void RestoreSnapshot(PackCompressor* compressor, const EntrySnapshot* snapshot) {
  compressor->state = snapshot->state;
  std::memcpy(compressor->coder.lengths, snapshot->lengths, sizeof snapshot->lengths);
  std::memcpy(compressor->coder.codes, snapshot->codes, sizeof snapshot->codes);
  std::memcpy(compressor->coder.frequencies, snapshot->last_frequencies, sizeof snapshot->last_frequencies);
  compressor->coder.has_codes = snapshot->has_codes;
  std::memcpy(compressor->coder.long_run, snapshot->long_run, sizeof snapshot->long_run);
  compressor->coder.item_count = 0;
  compressor->coder.batch_start = 0;
  std::memset(&compressor->coder.split, 0, sizeof compressor->coder.split);
  compressor->costs = snapshot->costs;
  compressor->stats = snapshot->stats;
  compressor->chain_started = snapshot->chain_started;

  if (snapshot->logged) {
    HashChainUndo(&compressor->finder, compressor->window);
    compressor->data_end = snapshot->data_end;
    compressor->history_begin = snapshot->history_begin;
    // near_head and the long-repeat table keep what the entry wrote to them. That can hide an
    // older match but not produce a false one, as both lookups compare the bytes in the window.
    compressor->near_insert_pos = snapshot->near_insert_pos;
    compressor->long_hash.insert_pos = snapshot->long_insert_pos;
    return;
  }
  // The entry slid the history out of the buffer: put it back and index it
  // afresh.
  std::memcpy(compressor->window, compressor->saved_history, snapshot->saved_length);
  compressor->data_end = snapshot->saved_length;
  // Without an open chain the restored bytes are no history, so history begins behind them and
  // nothing is indexed.
  compressor->history_begin = snapshot->chain_started ? 0 : compressor->data_end;
  HashChainReset(&compressor->finder, compressor->history_begin);
  LongHashReset(&compressor->long_hash, compressor->history_begin);
  std::memset(compressor->near_head, 0xFF, sizeof(uint32_t) * kNearTableSize);
  compressor->near_insert_pos = compressor->history_begin;
  compressor->pos = compressor->data_end;
  compressor->entry_end = compressor->data_end;
  if (compressor->data_end > compressor->history_begin) InsertPositions(compressor, compressor->data_end);
}

// Reads up to `want` bytes behind data_end. 0, or kEntryReadFailed /
// kEntryChanged.
static int ReadMore(PackCompressor* compressor, FILE* input, uint32_t want, uint32_t* crc) {
  while (want > 0) {
    uint32_t piece = want < kReadPiece ? want : static_cast<uint32_t>(kReadPiece);
    unsigned char* to = compressor->window + compressor->data_end;
    size_t got = std::fread(to, 1, piece, input);
    if (got == 0) return std::ferror(input) ? kEntryReadFailed : kEntryChanged;
    *crc = Crc32Update(compressor->crc_table, *crc, to, got);
    compressor->data_end += static_cast<uint32_t>(got);
    want -= static_cast<uint32_t>(got);
    if (compressor->progress != nullptr) AdvanceProgress(compressor->progress, got);
  }
  return 0;
}

static void Parse(PackCompressor* compressor, uint32_t limit) {
  if (compressor->level->strategy == kParseOptimal) {
    ParseOptimal(compressor, limit);
  } else {
    ParseGreedyOrLazy(compressor, limit);
  }
}

int CompressEntry(PackCompressor* compressor, FILE* input, uint32_t size, PackedOutput* output,
                  int encrypted, int* solid, uint32_t* crc, uint64_t* packed_size) {
  // Room for a small entry as a whole keeps its insertions in the undo log.
  if (compressor->data_end + size > kWindowBufferSize && compressor->data_end > kHistorySize) {
    SlideWindow(compressor, compressor->data_end - kHistorySize);
  }
  EntrySnapshot snapshot;
  // Must follow the slide above, which would make the saved positions wrong.
  TakeSnapshot(compressor, &snapshot);
  // An entry that fits as a whole causes no slide, so the history before it stays in place. A
  // larger one can push that history out, hence the copy.
  snapshot.logged = compressor->data_end + size <= kWindowBufferSize;
  if (snapshot.logged) {
    HashChainMarkUndo(&compressor->finder);
  } else {
    uint32_t from = compressor->data_end - AvailableDistance(compressor, compressor->data_end);
    snapshot.saved_length = compressor->data_end - from;
    std::memcpy(compressor->saved_history, compressor->window + from, snapshot.saved_length);
  }

  *solid = compressor->chain_started;
  if (!compressor->chain_started) {
    // A fresh chain: the decoder clears its window, codes and history.
    std::memset(&compressor->state, 0, sizeof compressor->state);
    ResetBlockCoder(&compressor->coder);
    DefaultSymbolCosts(&compressor->costs);
    // Distances are counted from history_begin, so no match can reach data from before the chain.
    compressor->history_begin = compressor->data_end;
  }
  compressor->output = output;
  compressor->entry_begin = compressor->data_end;
  compressor->entry_end = compressor->data_end + size;
  compressor->pos = compressor->entry_begin;
  compressor->entry_blocks = 0;
  *crc = 0xFFFFFFFFu;

  int result = 0;
  while (result == 0 && compressor->pos < compressor->entry_end) {
    // The buffer is full and pos is within the lookahead of its end, so keep_from is just under 2
    // MiB: the slide is 1 MiB and frees that much for reading.
    if (compressor->data_end == kWindowBufferSize) SlideWindow(compressor, compressor->pos - kHistorySize);
    uint32_t want = compressor->entry_end - compressor->data_end;
    uint32_t room = kWindowBufferSize - compressor->data_end;
    if (want > room) want = room;
    result = ReadMore(compressor, input, want, crc);
    if (result != 0) break;
    // While bytes are still unread, data_end stands at the buffer's end and the parse holds back,
    // so matches are not cut short by the read end. A 5 MiB entry in an empty buffer takes three
    // rounds, reading 3, 1 and 1 MiB, and only the last may parse to entry_end.
    uint32_t limit = compressor->data_end == compressor->entry_end ? compressor->entry_end
                                                                   : compressor->data_end - kLookahead;
    Parse(compressor, limit);
  }
  if (result == 0) {
    // The file must end where its size said.
    unsigned char extra;
    if (std::fread(&extra, 1, 1, input) != 0) result = kEntryChanged;
  }
  if (result == 0) {
    // Items left since the last block end form the final block, with the same count of mid-entry
    // sets as in CheckBlockEnd.
    if (compressor->coder.item_count > 0) {
      uint64_t sets_before = compressor->stats.table_sets;
      SendItems(compressor, compressor->coder.item_count);
      if (compressor->stats.table_sets != sets_before && compressor->entry_blocks > 0) {
        compressor->stats.mid_entry_sets++;
      }
    }
    // The order matters: the guard adds bits, so it precedes the alignment, and the last byte must
    // be flushed before FinishPackedOutput gives the size.
    if (encrypted) SendTrailingGuard(&compressor->coder, &compressor->bits);
    AlignBitSink(&compressor->bits);
    FlushBits(compressor);
    *packed_size = FinishPackedOutput(output);
    // An equal size also counts as not smaller, since packing then gains nothing over storing.
    if (*packed_size >= PaddedSize(size, encrypted)) result = kEntryNotSmaller;
  }
  *crc = ~*crc;
  HashChainStopUndo(&compressor->finder);
  if (result != 0) {
    // Nothing of the entry may stay: not its bytes, matches, codes or prices.
    compressor->bits.size = 0;
    compressor->bits.pending_bits = 0;
    compressor->bits.accumulator = 0;
    compressor->bits.total_bits = 0;
    RestoreSnapshot(compressor, &snapshot);
    return result;
  }
  // Set only on success: if the first entry is taken back, the next one still starts a fresh chain
  // and reports *solid as 0.
  compressor->chain_started = 1;
  return kEntryCompressed;
}
