// Blocks: items, prices, block ends and sending a block.
#include "encode/block_coder.h"

#include <cstdlib>
#include <cstring>

#include "encode/huffman_encode.h"

// Buffers literals and matches as items, cuts them into blocks and sends each block under
// whichever costs fewer bits: the codes in force or a new table set. Matches are priced from a
// SymbolCosts table and the match history, and the form found cheapest becomes the item's symbols
// and extra bits. Coding an item also feeds the split statistics, from which BlockEndPoint gives
// the item count to hand to SendBlock; what lies past that count starts the next block. Code
// lengths, codes and long-run counts carry over from block to block until ResetBlockCoder, so
// blocks must be sent in stream order.
enum {
  kMissingCodePenalty = 15,  // a symbol the codes in force lack: about a rare symbol's price
  kMinSplitItems = 4096,     // smaller blocks rarely pay for their table set
  // Weight of the chain's long-run counts in a new code, in items: next to a
  // block of tens of thousands of items it changes almost nothing, next to a
  // small entry's block it keeps the chain's usual symbols coded.
  kLongRunWeight = 512,
};

// Returns 0 on success and 1 when the item buffer cannot be allocated. The zeroed coder is already
// in the state ResetBlockCoder gives, so no reset is needed before the first block.
int InitBlockCoder(BlockCoder* coder, uint32_t item_capacity) {
  std::memset(coder, 0, sizeof *coder);
  coder->items = static_cast<LzItem*>(std::malloc(sizeof(LzItem) * item_capacity));
  if (coder->items == nullptr) return 1;
  coder->item_capacity = item_capacity;
  return 0;
}

// Clearing the pointer makes a second call harmless, since free accepts null.
void FreeBlockCoder(BlockCoder* coder) {
  std::free(coder->items);
  coder->items = nullptr;
}

// Starts a new chain but keeps the item buffer and its capacity. Items not yet sent are dropped.
// With has_codes at 0 the next block has to bring a table set, and its lengths are planned against
// all zeros.
void ResetBlockCoder(BlockCoder* coder) {
  coder->item_count = 0;
  coder->batch_start = 0;
  std::memset(coder->lengths, 0, sizeof coder->lengths);
  std::memset(coder->codes, 0, sizeof coder->codes);
  coder->has_codes = 0;
  std::memset(coder->long_run, 0, sizeof coder->long_run);
  std::memset(&coder->split, 0, sizeof coder->split);
}

// ---- Prices ------------------------------------------------------------------

void DefaultSymbolCosts(SymbolCosts* costs) {
  // Rough prices of typical code lengths: literals about a byte, the match
  // history symbols cheap, length classes by how common they tend to be.
  for (int s = 0; s < 256; s++) costs->bits[s] = 9;
  // The four recent distances cost 6, 7, 8 and 9 bits, newest first. Length classes rise by a bit
  // every four classes: class 0 costs 6 and class 27 costs 6 + 27 / 4 = 12.
  costs->bits[kSymbolRepeatLast] = 8;
  for (int k = 0; k < 4; k++) costs->bits[kSymbolRecentFirst + k] = 6 + static_cast<uint32_t>(k);
  for (int k = 0; k < kNearClassCount; k++) costs->bits[kSymbolNearFirst + k] = 9;
  costs->bits[kSymbolTableSet] = 15;
  for (int k = 0; k < kRepeatSymbols; k++) costs->bits[kSymbolLengthFirst + k] = 6 + static_cast<uint32_t>(k) / 4;
  for (int k = 0; k < kDistanceSymbols; k++) costs->bits[kSetDistanceStart + k] = 5 + (k < 8 ? 1 : 0);
  for (int k = 0; k < kRepeatSymbols; k++) costs->bits[kSetRepeatStart + k] = 3 + static_cast<uint32_t>(k) / 4;
  // The per-length tables derive from the symbol prices, so this must come after the last change
  // to bits.
  FinishCosts(costs);
}

// Precomputes, for every value a length class can carry, the price of its class symbol plus the
// extra bits. Pricing a match then needs one lookup for its length. The two tables differ because
// symbols 270..297 belong to the literal code, while lengths after a recent distance use the
// repeat code.
void FinishCosts(SymbolCosts* costs) {
  for (uint32_t value = 0; value <= kMaxClassValue; value++) {
    uint32_t length_class = LengthClassOf(value);
    costs->match_length_bits[value] = costs->bits[kSymbolLengthFirst + length_class] + LengthClasses[length_class].extra_bits;
    costs->recent_length_bits[value] = costs->bits[kSetRepeatStart + length_class] + LengthClasses[length_class].extra_bits;
  }
}

// Prices symbols by the codes now in force. A symbol without a code gets a finite price rather
// than 0, which would make it look free.
void CostsFromCodes(const BlockCoder* coder, SymbolCosts* costs) {
  for (int s = 0; s < kTableSetSize; s++) {
    uint32_t length = coder->lengths[s];
    costs->bits[s] = length != 0 ? length : static_cast<uint32_t>(kMissingCodePenalty);
  }
  FinishCosts(costs);
}

// The length must lie between ShortestMatch and LongestMatch for this distance; a shorter one
// would wrap the unsigned index. MatchCost checks this before calling.
uint32_t NormalMatchCost(const SymbolCosts* costs, uint32_t length, uint32_t distance) {
  uint32_t distance_class = DistanceClassOf(distance);
  return costs->match_length_bits[length - ShortestMatch(distance)] +
         costs->bits[kSetDistanceStart + distance_class] + DistanceClasses[distance_class].extra_bits;
}

// recent_index runs from 1 to 4, so adding it to symbol 256 gives 257..260. The length must be at
// least ShortestRecent for the distance.
uint32_t RecentMatchCost(const SymbolCosts* costs, uint32_t recent_index, uint32_t length,
                         uint32_t distance) {
  return costs->bits[kSymbolRepeatLast + recent_index] +
         costs->recent_length_bits[length - ShortestRecent(distance)];
}

uint32_t NearMatchCost(const SymbolCosts* costs, uint32_t distance) {
  uint32_t near_class = NearClassOf(distance);
  return costs->bits[kSymbolNearFirst + near_class] + NearDistanceClasses[near_class].extra_bits;
}

// Tries each form that can express the match and returns the cheapest price, or UINT32_MAX with
// kFormNone when none can. Comparisons are strict, so on a tie the form tried earlier wins.
// recent_index has meaning only when the form is kFormRecent, as a later, cheaper form leaves it
// set.
uint32_t MatchCost(const LzState* state, const SymbolCosts* costs, uint32_t length,
                   uint32_t distance, int* form, uint32_t* recent_index) {
  uint32_t best = UINT32_MAX;
  *form = kFormNone;
  *recent_index = 0;
  // The zero test keeps an empty history, where both last values are 0, from matching.
  if (length == state->last_length && distance == state->last_distance && length != 0) {
    best = costs->bits[kSymbolRepeatLast];
    *form = kFormRepeatLast;
  }
  // k = 1 is the newest distance. After matches at distances 5, 9 and 9, slots 1 and 2 both hold 9
  // and slot 3 holds 5, so distance 5 is named by symbol 256 + 3 = 259.
  for (uint32_t k = 1; k <= 4; k++) {
    if (state->recent[(state->recent_count - k) & 3] != distance) continue;
    if (length >= ShortestRecent(distance) && length <= LongestRecent(distance)) {
      uint32_t cost = RecentMatchCost(costs, k, length, distance);
      if (cost < best) {
        best = cost;
        *form = kFormRecent;
        *recent_index = k;
      }
    }
    break;  // the first slot holding the distance is the cheapest to name
  }
  if (length == kNearMatchLength && distance <= kMaxNearDistance) {
    uint32_t cost = NearMatchCost(costs, distance);
    if (cost < best) {
      best = cost;
      *form = kFormNear;
    }
  }
  if (length >= ShortestMatch(distance) && length <= LongestMatch(distance)) {
    uint32_t cost = NormalMatchCost(costs, length, distance);
    if (cost < best) {
      best = cost;
      *form = kFormNormal;
    }
  }
  return best;
}

// ---- Items ---------------------------------------------------------------------

static void CountSplitCategory(SplitStats* split, uint32_t category) {
  // batch_total must stay the sum of batch_counts, because BatchDiffers uses it to normalise them.
  split->batch_counts[category]++;
  split->batch_total++;
}

// The buffer's capacity is not checked here or in CodeMatch, so the caller must send a block
// before item_count reaches item_capacity.
static LzItem* NewItem(BlockCoder* coder) {
  LzItem* item = &coder->items[coder->item_count++];
  std::memset(item, 0, sizeof *item);
  item->second = kNoSecondSymbol;
  return item;
}

void CodeLiteral(BlockCoder* coder, SymbolStats* stats, uint8_t byte) {
  LzItem* item = NewItem(coder);
  item->symbol = byte;
  // The top three bits of the byte give categories 0..7; matches use 8 and 9, for lengths below 9
  // and from 9 up.
  CountSplitCategory(&coder->split, byte >> 5);
  stats->literals++;
}

// Fills the item for the cheapest form without touching the history or the coder. With kFormNone
// the symbol stays 0, which reads as a literal zero byte, so the caller must check the returned
// form before keeping the item.
int MatchItem(const LzState* state, const SymbolCosts* costs, uint32_t length, uint32_t distance,
              LzItem* item) {
  int form;
  uint32_t recent_index;
  MatchCost(state, costs, length, distance, &form, &recent_index);
  std::memset(item, 0, sizeof *item);
  item->second = kNoSecondSymbol;
  item->length_group = length >= 9;
  switch (form) {
    case kFormRepeatLast:
      item->symbol = kSymbolRepeatLast;
      break;
    case kFormRecent: {
      uint32_t length_class = LengthClassOf(length - ShortestRecent(distance));
      item->symbol = static_cast<uint16_t>(kSymbolRepeatLast + recent_index);
      item->second = static_cast<uint16_t>(kSetRepeatStart + length_class);
      item->second_bits = LengthClasses[length_class].extra_bits;
      // The extra bits carry the offset within the class: the length, less the shortest for this
      // distance, less the class base.
      item->second_extra = length - ShortestRecent(distance) - LengthClasses[length_class].base;
      break;
    }
    case kFormNear: {
      uint32_t near_class = NearClassOf(distance);
      item->symbol = static_cast<uint16_t>(kSymbolNearFirst + near_class);
      item->first_bits = NearDistanceClasses[near_class].extra_bits;
      // Distances are coded from zero, so distance 1 goes out as value 0. The normal form below
      // does the same.
      item->first_extra = distance - 1 - NearDistanceClasses[near_class].base;
      break;
    }
    case kFormNormal: {
      uint32_t value = length - ShortestMatch(distance);
      uint32_t length_class = LengthClassOf(value);
      uint32_t distance_class = DistanceClassOf(distance);
      item->symbol = static_cast<uint16_t>(kSymbolLengthFirst + length_class);
      item->first_bits = LengthClasses[length_class].extra_bits;
      item->first_extra = value - LengthClasses[length_class].base;
      item->second = static_cast<uint16_t>(kSetDistanceStart + distance_class);
      item->second_bits = DistanceClasses[distance_class].extra_bits;
      item->second_extra = distance - 1 - DistanceClasses[distance_class].base;
      break;
    }
    default:
      break;
  }
  return form;
}

// Every match is pushed, repeats included, so one distance can fill several slots. The order must
// follow the coded matches exactly, or the recent symbols would name other distances when decoded.
void PushMatch(LzState* state, uint32_t length, uint32_t distance) {
  state->recent[state->recent_count & 3] = distance;
  state->recent_count++;
  state->last_length = length;
  state->last_distance = distance;
}

int CodeMatch(BlockCoder* coder, LzState* state, const SymbolCosts* costs, SymbolStats* stats,
              uint32_t length, uint32_t distance) {
  // The item is built in place past the end and counted only once a form is found. On a return of
  // 1 the item count, statistics and history are unchanged.
  LzItem* item = &coder->items[coder->item_count];
  int form = MatchItem(state, costs, length, distance, item);
  switch (form) {
    case kFormRepeatLast: stats->repeat_last++; break;
    case kFormRecent: stats->recent_matches[item->symbol - kSymbolRecentFirst]++; break;
    case kFormNear: stats->near_matches++; break;
    case kFormNormal: stats->normal_matches++; break;
    default: return 1;
  }
  coder->item_count++;
  CountSplitCategory(&coder->split, 8 + item->length_group);
  // The history moves on only after MatchItem has chosen the form, since the choice depends on the
  // matches before this one.
  PushMatch(state, length, distance);
  return 0;
}

// ---- Block ends -----------------------------------------------------------------

// Whether the batch differs from the block so far by more than a fixed share
// of the distribution: the sum over the categories of the differences of the
// two normalised counts, against a threshold of about 0.4 (of at most 2).
static int BatchDiffers(const SplitStats* split) {
  uint64_t difference = 0;
  for (int i = 0; i < kSplitCategories; i++) {
    // Cross-multiplying by the other side's total compares shares without division. Take a block
    // of 4096 items split evenly over two categories and a batch of 1000 split 700 to 300: each
    // category differs by 819200, together 1638400 against a scale of 4096000, or 0.4. That passes
    // the threshold of 200 / 512, about 0.39.
    uint64_t batch = static_cast<uint64_t>(split->batch_counts[i]) * split->block_total;
    uint64_t block = static_cast<uint64_t>(split->block_counts[i]) * split->batch_total;
    difference += batch > block ? batch - block : block - batch;
  }
  uint64_t scale = static_cast<uint64_t>(split->block_total) * split->batch_total;
  return difference * 512 >= scale * 200;
}

// Returns how many items the next block should take, or 0 to go on collecting. A full batch that
// differs is left unmerged and the block ends before it; otherwise it joins the block's counts.
// After such a split the block's counts are empty, so the next call merges the waiting batch
// instead of splitting again.
uint32_t BlockEndPoint(BlockCoder* coder, uint32_t max_items, int split_blocks) {
  SplitStats* split = &coder->split;
  if (split_blocks && split->batch_total >= kSplitBatch) {
    if (split->block_total >= kMinSplitItems && BatchDiffers(split)) return coder->batch_start;
    for (int i = 0; i < kSplitCategories; i++) {
      split->block_counts[i] += split->batch_counts[i];
      split->batch_counts[i] = 0;
    }
    split->block_total += split->batch_total;
    split->batch_total = 0;
    coder->batch_start = coder->item_count;
  }
  if (coder->item_count >= max_items) return coder->item_count;
  return 0;
}

// ---- Sending --------------------------------------------------------------------

static void PutItem(const BlockCoder* coder, BitSink* sink, const LzItem* item) {
  // Symbols index the whole table set, so second symbols from 298 find the distance code and from
  // 346 the repeat code. A code length of 0 would write nothing, so the codes in force must cover
  // every item sent.
  PutBits(sink, coder->codes[item->symbol], coder->lengths[item->symbol]);
  if (item->first_bits != 0) PutBits(sink, item->first_extra, item->first_bits);
  if (item->second != kNoSecondSymbol) {
    PutBits(sink, coder->codes[item->second], coder->lengths[item->second]);
    if (item->second_bits != 0) PutBits(sink, item->second_extra, item->second_bits);
  }
}

static void CountItems(const LzItem* items, uint32_t count, uint32_t* frequencies) {
  std::memset(frequencies, 0, sizeof(uint32_t) * kTableSetSize);
  for (uint32_t i = 0; i < count; i++) {
    frequencies[items[i].symbol]++;
    if (items[i].second != kNoSecondSymbol) frequencies[items[i].second]++;
  }
}

// New lengths for the three codes of a set. The table code 269 always gets a
// code, so that the next block or the next solid entry can switch sets.
static void AddLongRun(const uint32_t* long_run, uint32_t first, uint32_t count, uint32_t* counts) {
  // Spreads about kLongRunWeight units over one code's symbols in proportion to their long-run
  // counts. With 30 out of a total of 1000 a symbol gains 30 * 512 / 1000 = 15; with 1 out of 1000
  // the share rounds to 0 and is raised to 1, so the symbol still gets counted.
  uint64_t total = 0;
  for (uint32_t s = first; s < first + count; s++) total += long_run[s];
  if (total == 0) return;
  for (uint32_t s = first; s < first + count; s++) {
    if (long_run[s] == 0) continue;
    uint64_t share = static_cast<uint64_t>(long_run[s]) * kLongRunWeight / total;
    counts[s] += share > 0 ? static_cast<uint32_t>(share) : 1;
  }
}

static void NewLengths(const uint32_t* frequencies, const uint32_t* long_run, uint8_t* lengths) {
  uint32_t counts[kTableSetSize];
  // The factor 4 makes counts quarter items, so the 512 units of the long run weigh as much as 128
  // items of the block.
  for (int s = 0; s < kTableSetSize; s++) counts[s] = frequencies[s] * 4;
  AddLongRun(long_run, 0, kLiteralSymbols, counts);
  AddLongRun(long_run, kSetDistanceStart, kDistanceSymbols, counts);
  AddLongRun(long_run, kSetRepeatStart, kRepeatSymbols, counts);
  if (counts[kSymbolTableSet] == 0) counts[kSymbolTableSet] = 1;
  BuildLimitedCodeLengths(counts, kLiteralSymbols, kMaxCodeLength, lengths);
  BuildLimitedCodeLengths(counts + kSetDistanceStart, kDistanceSymbols, kMaxCodeLength,
                          lengths + kSetDistanceStart);
  BuildLimitedCodeLengths(counts + kSetRepeatStart, kRepeatSymbols, kMaxCodeLength,
                          lengths + kSetRepeatStart);
}

static void AssignCodes(BlockCoder* coder) {
  AssignCanonicalCodes(coder->lengths, kLiteralSymbols, coder->codes);
  AssignCanonicalCodes(coder->lengths + kSetDistanceStart, kDistanceSymbols, coder->codes + kSetDistanceStart);
  AssignCanonicalCodes(coder->lengths + kSetRepeatStart, kRepeatSymbols, coder->codes + kSetRepeatStart);
}

// Prices the codes a block with these counts would get, long run included, without changing the
// coder.
void CostsFromCounts(const BlockCoder* coder, const uint32_t* frequencies, SymbolCosts* costs) {
  uint8_t lengths[kTableSetSize];
  NewLengths(frequencies, coder->long_run, lengths);
  for (int s = 0; s < kTableSetSize; s++) {
    costs->bits[s] = lengths[s] != 0 ? lengths[s] : static_cast<uint32_t>(kMissingCodePenalty);
  }
  FinishCosts(costs);
}

void CountPendingItems(const BlockCoder* coder, uint32_t* frequencies) {
  CountItems(coder->items, coder->item_count, frequencies);
}

// Bits of the expected symbols under a code; a symbol without a code costs
// what one with a rare code would (the next block may give it one).
static uint64_t AheadBits(const uint32_t* ahead, const uint8_t* lengths) {
  uint64_t bits = 0;
  for (int s = 0; s < kTableSetSize; s++) {
    bits += static_cast<uint64_t>(ahead[s]) * (lengths[s] != 0 ? lengths[s] : static_cast<uint32_t>(kMissingCodePenalty));
  }
  return bits;
}

// UINT64_MAX marks a choice that is not possible; adding to it would wrap round to a small,
// winning number.
static uint64_t AddBits(uint64_t a, uint64_t b) { return a == UINT64_MAX ? a : a + b; }

// Sends the first count items and makes the coder ready for the next block. With a null sink no
// bits are written, but codes, statistics and items advance just the same. When ahead is given,
// the expected counts of what follows also weigh in the choice of code.
void SendBlock(BlockCoder* coder, BitSink* sink, SymbolStats* stats, uint32_t count, const uint32_t* ahead) {
  uint32_t frequencies[kTableSetSize];
  CountItems(coder->items, count, frequencies);

  uint8_t lengths[kTableSetSize];
  NewLengths(frequencies, coder->long_run, lengths);
  TableSetPlan plan;
  PlanTableSet(lengths, coder->lengths, &plan);
  // Before the first set there is no code for symbol 269, so that set goes out without it and
  // costs nothing extra.
  const uint32_t set_symbol_bits = coder->has_codes ? coder->lengths[kSymbolTableSet] : 0;
  uint64_t fresh_bits = CodedBits(frequencies, lengths, kTableSetSize) + plan.bits + set_symbol_bits;
  uint64_t kept_bits = coder->has_codes ? CodedBits(frequencies, coder->lengths, kTableSetSize) : UINT64_MAX;
  if (ahead != nullptr) {
    // What follows may always send a set of its own instead. The sets made
    // here for the choice are priced as the block's own (planning a set
    // costs more than building its code); only the one taken is planned.
    uint8_t own_lengths[kTableSetSize];
    NewLengths(ahead, coder->long_run, own_lengths);
    const uint64_t own_bits = AheadBits(ahead, own_lengths) + plan.bits + coder->lengths[kSymbolTableSet];
    auto ahead_bits = [&](const uint8_t* code) {
      uint64_t bits = AheadBits(ahead, code);
      return bits < own_bits ? bits : own_bits;
    };
    fresh_bits += ahead_bits(lengths);
    kept_bits = AddBits(kept_bits, ahead_bits(coder->lengths));
    // A set made for the block and what follows it together.
    uint32_t joined[kTableSetSize];
    for (int s = 0; s < kTableSetSize; s++) joined[s] = frequencies[s] + ahead[s];
    uint8_t joined_lengths[kTableSetSize];
    NewLengths(joined, coder->long_run, joined_lengths);
    const uint64_t joined_symbol_bits = CodedBits(frequencies, joined_lengths, kTableSetSize) + ahead_bits(joined_lengths);
    if (joined_symbol_bits + plan.bits + set_symbol_bits < fresh_bits) {
      std::memcpy(lengths, joined_lengths, sizeof lengths);
      // The comparison used the first plan's size as an estimate. The lengths have changed, so the
      // set is planned again and its real size goes into the comparison with the kept codes.
      PlanTableSet(lengths, coder->lengths, &plan);
      fresh_bits = joined_symbol_bits + plan.bits + set_symbol_bits;
    }
  }
  if (kept_bits <= fresh_bits) {
    stats->reused_codes++;
  } else {
    if (sink != nullptr) {
      // The switch symbol must go out in the old code, so it is written before the new lengths and
      // codes replace it.
      if (coder->has_codes) PutBits(sink, coder->codes[kSymbolTableSet], coder->lengths[kSymbolTableSet]);
      WriteTableSetPlan(sink, &plan);
    }
    std::memcpy(coder->lengths, lengths, sizeof lengths);
    AssignCodes(coder);
    coder->has_codes = 1;
    stats->table_sets++;
  }
  if (sink != nullptr) {
    for (uint32_t i = 0; i < count; i++) PutItem(coder, sink, &coder->items[i]);
  }

  // The rest starts the next block; the prices follow the codes now in force.
  uint32_t rest = coder->item_count - count;
  // The remaining items can overlap their new place, hence memmove.
  std::memmove(coder->items, coder->items + count, sizeof(LzItem) * rest);
  coder->item_count = rest;
  coder->batch_start = coder->batch_start > count ? coder->batch_start - count : 0;
  // Each block fades the past by a quarter: a count of 100 with 10 new uses becomes 100 - 25 + 10
  // = 85. Counts below 4 lose nothing in the integer division, so a symbol once used keeps a
  // nonzero count until the reset.
  for (int s = 0; s < kTableSetSize; s++) coder->long_run[s] = coder->long_run[s] - coder->long_run[s] / 4 + frequencies[s];
  std::memset(coder->split.block_counts, 0, sizeof coder->split.block_counts);
  coder->split.block_total = 0;
  // Items left over are the batch that caused the split, and its counts still describe them; with
  // none left, the batch counts must go too.
  if (rest == 0) {
    std::memset(coder->split.batch_counts, 0, sizeof coder->split.batch_counts);
    coder->split.batch_total = 0;
  }
}

// Writes one symbol with the shortest literal code, the lowest symbol on a tie, and no extra bits.
// Symbol 269 is passed over because it would announce a table set. Without codes in force nothing
// is written.
void SendTrailingGuard(const BlockCoder* coder, BitSink* sink) {
  int pick = -1;
  for (int s = 0; s < kLiteralSymbols; s++) {
    if (s == kSymbolTableSet || coder->lengths[s] == 0) continue;
    if (pick < 0 || coder->lengths[s] < coder->lengths[pick]) pick = s;
  }
  if (pick >= 0) PutBits(sink, coder->codes[pick], coder->lengths[pick]);
}
