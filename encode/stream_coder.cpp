// The coder: steps into items with the real history, blocks, entries and
// taking an entry back.
#include "encode/stream_coder.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive_writer.h"

enum : uint32_t {
  kLookAheadEntryBytes = 1 << 15,  // entries up to this size are looked at
  // An entry smaller than this decides its codes alone (a set made for the
  // entries after it would cost it more than it saves, and it would be
  // stored), and stays out of the look of the entries before it.
  kLookAheadSmallestEntry = 1024,
};

int InitStreamCoder(StreamCoder* coder, const PackLevel* level) {
  coder->level = level;
  std::memset(&coder->state, 0, sizeof coder->state);
  coder->stats = SymbolStats{};
  coder->chain_started = 0;
  coder->output = nullptr;
  coder->has_ahead = 0;
  InitBitSink(&coder->bits);
  coder->look.valid = 0;
  coder->look.items = static_cast<AheadItem*>(std::malloc(sizeof(AheadItem) * kLookAheadItems));
  if (coder->look.items == nullptr) return 1;
  if (InitBlockCoder(&coder->coder, kBlockItemCapacity) != 0) return 1;
  ResetBlockCoder(&coder->coder);
  DefaultSymbolCosts(&coder->costs);
  coder->removed.clear();
  return 0;
}

void FreeStreamCoder(StreamCoder* coder) {
  std::free(coder->look.items);
  coder->look.items = nullptr;
  FreeBlockCoder(&coder->coder);
  FreeBitSink(&coder->bits);
  coder->removed.clear();
}

// ---- Blocks ------------------------------------------------------------------------

static void FlushBits(StreamCoder* coder) {
  WritePacked(coder->output, coder->bits.bytes, coder->bits.size);
  DropWholeBytes(&coder->bits);
}

static void SendItems(StreamCoder* coder, uint32_t count, const uint32_t* ahead) {
  uint64_t sets_before = coder->stats.table_sets;
  SendBlock(&coder->coder, &coder->bits, &coder->stats, count, ahead);
  CostsFromCodes(&coder->coder, &coder->costs);
  FlushBits(coder);
  // A set sent after the entry's first block stands inside the entry.
  if (coder->stats.table_sets != sets_before && coder->entry_blocks > 0) coder->stats.mid_entry_sets++;
  coder->entry_blocks++;
}

static void CheckBlockEnd(StreamCoder* coder) {
  uint32_t end = BlockEndPoint(&coder->coder, coder->level->max_block_items, coder->level->split_blocks);
  if (end != 0) SendItems(coder, end, nullptr);
}

// ---- Steps ------------------------------------------------------------------------

static void CodeLiterals(StreamCoder* coder, const unsigned char* bytes, uint32_t count) {
  for (uint32_t i = 0; i < count; i++) {
    CodeLiteral(&coder->coder, &coder->stats, bytes[i]);
    CheckBlockEnd(coder);
  }
}

// The distance in the decoder's window of a match at stream position `at`
// whose source lies `distance` back in the stream: shorter by the entries
// taken back between the two, or 0 when the source overlaps one.
static uint32_t WindowDistance(const StreamCoder* coder, uint64_t at, uint32_t length, uint32_t distance) {
  uint64_t source = at - distance;
  uint64_t taken = 0;
  for (const RemovedRange& range : coder->removed) {
    if (range.end <= source) continue;
    if (range.begin < source + length) return 0;
    taken += range.end - range.begin;  // wholly between the source's end and `at`
  }
  return distance - static_cast<uint32_t>(taken);
}

static void CodeOneMatch(StreamCoder* coder, const unsigned char* target, uint64_t at, uint32_t length,
                         uint32_t distance) {
  if (!coder->removed.empty()) distance = WindowDistance(coder, at, length, distance);
  // The parse's own history sends every match it takes; the real one sends
  // them too, unless entries taken back moved or removed the source.
  if (distance != 0 &&
      CodeMatch(&coder->coder, &coder->state, &coder->costs, &coder->stats, length, distance) == 0) {
    CheckBlockEnd(coder);
    return;
  }
  CodeLiterals(coder, target, length);
}

uint32_t CodeSegmentSteps(StreamCoder* coder, const StreamSegment* segment, SegmentCursor* cursor,
                          uint32_t bytes) {
  uint32_t done = 0;
  while (done < bytes && cursor->step < segment->step_count) {
    uint32_t step = segment->steps[cursor->step];
    const unsigned char* target = segment->bytes + segment->history + cursor->offset;
    uint32_t length = StepLength(step);
    if (length == 0) {
      uint32_t run = StepLow(step) - cursor->run_used;
      if (run > bytes - done) run = bytes - done;
      CodeLiterals(coder, target, run);
      cursor->run_used += run;
      if (cursor->run_used == StepLow(step)) {
        cursor->step++;
        cursor->run_used = 0;
      }
      cursor->offset += run;
      done += run;
    } else {
      if (length > bytes - done) std::abort();  // the parse ends every match at the entry's end
      CodeOneMatch(coder, target, segment->start + cursor->offset, length, StepLow(step));
      cursor->step++;
      cursor->offset += length;
      done += length;
    }
  }
  return done;
}

// ---- Entries ----------------------------------------------------------------------

static void TakeSnapshot(const StreamCoder* coder, CoderSnapshot* snapshot) {
  snapshot->state = coder->state;
  std::memcpy(snapshot->lengths, coder->coder.lengths, sizeof snapshot->lengths);
  std::memcpy(snapshot->codes, coder->coder.codes, sizeof snapshot->codes);
  std::memcpy(snapshot->long_run, coder->coder.long_run, sizeof snapshot->long_run);
  snapshot->has_codes = coder->coder.has_codes;
  snapshot->costs = coder->costs;
  snapshot->stats = coder->stats;
  snapshot->chain_started = coder->chain_started;
}

static void RestoreSnapshot(StreamCoder* coder, const CoderSnapshot* snapshot) {
  coder->state = snapshot->state;
  std::memcpy(coder->coder.lengths, snapshot->lengths, sizeof snapshot->lengths);
  std::memcpy(coder->coder.codes, snapshot->codes, sizeof snapshot->codes);
  std::memcpy(coder->coder.long_run, snapshot->long_run, sizeof snapshot->long_run);
  coder->coder.has_codes = snapshot->has_codes;
  coder->coder.item_count = 0;
  coder->coder.batch_start = 0;
  std::memset(&coder->coder.split, 0, sizeof coder->coder.split);
  coder->costs = snapshot->costs;
  coder->stats = snapshot->stats;
  coder->chain_started = snapshot->chain_started;
}

void BeginCodedEntry(StreamCoder* coder, PackedOutput* output, uint64_t stream_begin, uint32_t size) {
  TakeSnapshot(coder, &coder->snapshot);
  if (!coder->chain_started) {
    // A fresh chain: the decoder clears its window, codes and history.
    std::memset(&coder->state, 0, sizeof coder->state);
    ResetBlockCoder(&coder->coder);
    DefaultSymbolCosts(&coder->costs);
  }
  coder->output = output;
  coder->entry_begin = stream_begin;
  coder->entry_size = size;
  coder->entry_blocks = 0;
  // No source lies farther back than the longest distance.
  size_t keep = 0;
  while (keep < coder->removed.size() && coder->removed[keep].end + kWindowSize <= stream_begin) keep++;
  coder->removed.erase(coder->removed.begin(), coder->removed.begin() + static_cast<long>(keep));
}

// The counted window slides on with the coder: items the coder has passed
// leave it, new ones join it at its far end, so every step is counted once.
static void PushAhead(LookAhead* look, uint16_t symbol, uint16_t second, uint32_t end) {
  look->items[(look->first + look->count) % kLookAheadItems] = AheadItem{symbol, second, end};
  look->count++;
  look->counts[symbol]++;
  if (second != kNoSecondSymbol) look->counts[second]++;
}

void LookPastEntry(StreamCoder* coder, const StreamSegment* segment, const SegmentCursor* cursor) {
  LookAhead* look = &coder->look;
  if (!look->valid || look->segment != segment->sequence || look->offset < cursor->offset) {
    std::memset(look->counts, 0, sizeof look->counts);
    look->first = 0;
    look->count = 0;
    look->segment = segment->sequence;
    look->step = cursor->step;
    look->run_used = cursor->run_used;
    look->offset = cursor->offset;
    look->state = coder->state;
    look->valid = 1;
  }
  while (look->count > 0 && look->items[look->first].end <= cursor->offset) {
    const AheadItem& item = look->items[look->first];
    look->counts[item.symbol]--;
    if (item.second != kNoSecondSymbol) look->counts[item.second]--;
    look->first = (look->first + 1) % kLookAheadItems;
    look->count--;
  }
  // Only small entries follow the codes in force: a large one gets codes of
  // its own. The look ends before the first of those.
  uint32_t e = 0;
  while (e < segment->entry_end_count && segment->entry_ends[e] <= cursor->offset) e++;
  uint32_t look_end = cursor->offset;
  for (uint32_t from = cursor->offset; e <= segment->entry_end_count; e++) {
    uint32_t end = e < segment->entry_end_count ? segment->entry_ends[e] : segment->size;
    if (end - from > kLookAheadEntryBytes) break;
    look_end = end;
    from = end;
  }
  // Entries too small to decide for others are not decided for either:
  // their own few bytes would shape the codes (they are left out of the look).
  uint32_t walk_entry = 0;
  const unsigned char* bytes = segment->bytes + segment->history;
  while (look->count < kLookAheadItems && look->offset < look_end && look->step < segment->step_count) {
    while (walk_entry < segment->entry_end_count && segment->entry_ends[walk_entry] <= look->offset) walk_entry++;
    const uint32_t entry_end = walk_entry < segment->entry_end_count ? segment->entry_ends[walk_entry] : segment->size;
    const int counted = walk_entry == 0 || entry_end - segment->entry_ends[walk_entry - 1] >= kLookAheadSmallestEntry;
    uint32_t step = segment->steps[look->step];
    uint32_t length = StepLength(step);
    if (length == 0) {
      if (counted) PushAhead(look, bytes[look->offset], kNoSecondSymbol, look->offset + 1);
      look->offset++;
      if (++look->run_used == StepLow(step)) {
        look->step++;
        look->run_used = 0;
      }
    } else {
      LzItem item;
      if (MatchItem(&look->state, &coder->costs, length, StepLow(step), &item) != kFormNone) {
        if (counted) PushAhead(look, item.symbol, item.second, look->offset + length);
        PushMatch(&look->state, length, StepLow(step));
      }
      look->offset += length;
      look->step++;
    }
  }
  coder->has_ahead = 1;
}

int FinishCodedEntry(StreamCoder* coder, int encrypted, int keep, uint64_t* packed_size) {
  const int look_ahead = coder->has_ahead && coder->entry_size >= kLookAheadSmallestEntry;
  if (coder->coder.item_count > 0) SendItems(coder, coder->coder.item_count, look_ahead ? coder->look.counts : nullptr);
  coder->has_ahead = 0;
  if (encrypted) SendTrailingGuard(&coder->coder, &coder->bits);
  AlignBitSink(&coder->bits);
  FlushBits(coder);
  *packed_size = FinishPackedOutput(coder->output);
  if (keep || *packed_size < PaddedSize(coder->entry_size, encrypted)) {
    coder->chain_started = 1;
    return kEntryCompressed;
  }
  // Nothing of the entry may stay: not its matches, codes or prices (its
  // bits are all out, the caller rewinds the output).
  RestoreSnapshot(coder, &coder->snapshot);
  coder->removed.push_back(RemovedRange{coder->entry_begin, coder->entry_begin + coder->entry_size});
  return kEntryNotSmaller;
}

int CodedEntryContinuesChain(const StreamCoder* coder) { return coder->snapshot.chain_started; }
