// The parse of one segment: finders over the window before it, pieces up to
// each entry end, steps out, and the parse's own blocks for its prices.
#include "encode/segment_parser.h"

#include <cstdlib>
#include <cstring>

// Turns one segment's bytes into literal and match steps. ParseSegment resets everything but the
// allocations, cuts the segment at entry ends and hands slices to the level's parser, which in
// turn calls back: InsertPositions first, then the lookups at that position, then TakeLiteral or
// TakeMatch. Those two record the step and feed the private block coder, whose finished blocks
// renew the prices that later choices use. A SegmentParser therefore serves one segment at a time,
// but can be used again for the next.
int InitSegmentParser(SegmentParser* parser, const PackLevel* level) {
  std::memset(parser, 0, sizeof *parser);
  parser->level = level;
  parser->near_head = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kNearTableSize));
  int failed = parser->near_head == nullptr;
  failed |= HashChainInit(&parser->finder, level->hash_bits, level->hash_bytes);
  failed |= InitBlockCoder(&parser->coder, kBlockItemCapacity);
  failed |= LongHashInit(&parser->long_hash);
  if (!failed && level->strategy == kParseOptimal) failed |= InitOptimalParse(parser);
  // With a 3-byte chain hash the chains reach such matches themselves. Where the table is not
  // made, triple_head stays null, which turns off both its filling and NearTripleAt.
  if (!failed && level->strategy != kParseGreedy && level->hash_bytes >= 4) {
    parser->triple_head = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) << kTripleTableBits));
    failed |= parser->triple_head == nullptr;
  }
  if (failed) {
    // The memset at the start lets this run after a partial setup: what was never reached is still
    // null.
    FreeSegmentParser(parser);
    return 1;
  }
  return 0;
}

void FreeSegmentParser(SegmentParser* parser) {
  FreeOptimalParse(parser);
  std::free(parser->near_head);
  std::free(parser->triple_head);
  HashChainFree(&parser->finder);
  LongHashFree(&parser->long_hash);
  FreeBlockCoder(&parser->coder);
  std::memset(parser, 0, sizeof *parser);
}

// ---- Positions -------------------------------------------------------------------

static inline uint32_t PairKey(const unsigned char* p) {
  // The key is the pair itself, so no two pairs share a slot: bytes 0x12 0x34 give 0x1234.
  return (static_cast<uint32_t>(p[0]) << 8) | p[1];
}

// Folds 24 bits into 16, so different triples can share a slot; NearTripleAt measures the real
// match before it trusts one.
static inline uint32_t TripleKey(const unsigned char* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kTripleTableBits);  // Knuth's multiplicative hashing
}

void InsertPositions(SegmentParser* parser, uint32_t pos) {
  uint32_t hash_bytes = parser->finder.hash_bytes;
  uint32_t chain_end = pos + 1;
  // A position is hashed only if all its hash bytes lie in the data. With hash_bytes 4 and
  // data_end 100, pos 98 gives chain_end 97, so the last one hashed is 96, over bytes 96 to 99.
  if (chain_end + hash_bytes - 1 > parser->data_end) chain_end = parser->data_end + 1 - hash_bytes;
  // With fewer bytes than one hash needs, the clamp above could wrap below zero, so its result
  // must not be used.
  if (parser->data_end >= hash_bytes) HashChainInsertUpTo(&parser->finder, parser->window, chain_end);
  if (parser->data_end >= kLongHashBytes) {
    // Up to pos only: the lookup at pos must find an earlier position, not pos.
    uint32_t long_end = pos;
    if (long_end + kLongHashBytes - 1 > parser->data_end) long_end = parser->data_end + 1 - kLongHashBytes;
    LongHashInsertUpTo(&parser->long_hash, parser->window, long_end);
  }
  uint32_t pair_end = pos;
  if (pair_end + 1 > parser->data_end) pair_end = parser->data_end > 0 ? parser->data_end - 1 : 0;
  // The first call in a segment walks the whole window before it, later calls just the new
  // positions. Ascending order leaves the latest position in each slot.
  for (uint32_t q = parser->near_insert_pos; q < pair_end; q++) {
    parser->near_head[PairKey(parser->window + q)] = q;
  }
  if (pair_end > parser->near_insert_pos) parser->near_insert_pos = pair_end;
  if (parser->triple_head != nullptr && parser->data_end >= 3) {
    // Up to pos only, as the pairs: the lookup at pos must find an earlier position.
    uint32_t triple_end = pos;
    if (triple_end + 3 > parser->data_end) triple_end = parser->data_end - 2;
    for (uint32_t q = parser->triple_insert_pos; q < triple_end; q++) {
      parser->triple_head[TripleKey(parser->window + q)] = q;
    }
    if (triple_end > parser->triple_insert_pos) parser->triple_insert_pos = triple_end;
  }
}

// The hash only proposes a candidate; the length is measured on the bytes, capped by the piece's
// end and by what can be sent at that distance. *distance is written only on success.
uint32_t LongRepeatAt(const SegmentParser* parser, uint32_t pos, uint32_t min_length, uint32_t* distance) {
  if (pos + kLongHashBytes > parser->data_end) return 0;
  uint32_t candidate = LongHashCandidate(&parser->long_hash, parser->window, pos);
  if (candidate == kNoPosition) return 0;
  uint32_t d = pos - candidate;
  if (d > AvailableDistance(parser, pos)) return 0;
  uint32_t max_length = AvailableLength(parser, pos);
  if (max_length > LongestMatch(d)) max_length = LongestMatch(d);
  uint32_t length = MatchLength(parser->window + pos, parser->window + candidate, max_length);
  if (length <= min_length || length < ShortestMatch(d)) return 0;
  *distance = d;
  return length;
}

uint32_t NearPairDistance(const SegmentParser* parser, uint32_t pos) {
  if (pos + 2 > parser->entry_end) return 0;
  const unsigned char* here = parser->window + pos;
  uint32_t candidate = parser->near_head[PairKey(here)];
  // The table may already be filled beyond pos, and a candidate at or after it would make the
  // subtraction wrap.
  if (candidate == kNoPosition || candidate >= pos) return 0;
  uint32_t distance = pos - candidate;
  if (distance > kMaxNearDistance || distance > AvailableDistance(parser, pos)) return 0;
  const unsigned char* there = parser->window + candidate;
  return (there[0] == here[0] && there[1] == here[1]) ? distance : 0;
}

uint32_t NearTripleAt(const SegmentParser* parser, uint32_t pos, uint32_t max_length, uint32_t* distance) {
  if (parser->triple_head == nullptr || max_length < 3 || pos + 3 > parser->data_end) return 0;
  uint32_t candidate = parser->triple_head[TripleKey(parser->window + pos)];
  if (candidate == kNoPosition || candidate >= pos) return 0;
  uint32_t d = pos - candidate;
  if (d > AvailableDistance(parser, pos)) return 0;
  uint32_t limit = max_length < LongestMatch(d) ? max_length : LongestMatch(d);
  uint32_t length = MatchLength(parser->window + pos, parser->window + candidate, limit);
  // How short a match may be depends on its distance, so a true three-byte match can still be
  // refused when it lies too far back.
  if (length < ShortestMatch(d)) return 0;
  *distance = d;
  return length;
}

// ---- Steps and the parse's own blocks --------------------------------------------

static void AddStep(SegmentParser* parser, uint32_t step) {
  StreamSegment* segment = parser->segment;
  // Capacity is one step per byte, which no parse exceeds.
  if (segment->step_count == segment->step_capacity) std::abort();
  segment->steps[segment->step_count++] = step;
}

// Neighbouring literals share one step: five in a row leave a single word of value 5. A run may go
// on across an entry end, because the coder keeps its place inside a run; a full run of
// kStepLongestRun starts a new step.
static void AddLiteralStep(SegmentParser* parser) {
  StreamSegment* segment = parser->segment;
  if (segment->step_count > 0) {
    uint32_t* last = &segment->steps[segment->step_count - 1];
    if (StepLength(*last) == 0 && StepLow(*last) < kStepLongestRun) {
      (*last)++;
      return;
    }
  }
  AddStep(parser, 1);
}

// The parse's blocks end where the coder's would; only the codes they get
// matter, for the prices.
static void SendParseBlock(SegmentParser* parser, uint32_t count) {
  SendBlock(&parser->coder, nullptr, &parser->stats, count, nullptr);
  // Prices change only here within a segment, so the choices up to the next block end use the
  // codes of the block just sent.
  CostsFromCodes(&parser->coder, &parser->costs);
}

static void CheckParseBlockEnd(SegmentParser* parser) {
  uint32_t end = BlockEndPoint(&parser->coder, parser->level->max_block_items, parser->level->split_blocks);
  if (end != 0) SendParseBlock(parser, end);
}

void TakeLiteral(SegmentParser* parser, uint32_t pos) {
  AddLiteralStep(parser);
  CodeLiteral(&parser->coder, &parser->stats, parser->window[pos]);
  parser->pos = pos + 1;
  CheckParseBlockEnd(parser);
}

// The match must start at parser->pos, which moves on by its length. Length 10 at distance 3 is
// stored as 10 * 2^21 + 3 = 20971523.
void TakeMatch(SegmentParser* parser, uint32_t length, uint32_t distance) {
  AddStep(parser, MatchStep(length, distance));
  // The parsers only take matches their own history can send.
  if (CodeMatch(&parser->coder, &parser->state, &parser->costs, &parser->stats, length, distance) != 0) std::abort();
  parser->pos += length;
  CheckParseBlockEnd(parser);
}

// ---- The segment -------------------------------------------------------------------

static void Parse(SegmentParser* parser, uint32_t limit) {
  if (parser->level->strategy == kParseOptimal) {
    ParseOptimal(parser, limit);
  } else {
    ParseGreedyOrLazy(parser, limit);
  }
}

void ParseSegment(SegmentParser* parser, StreamSegment* segment, std::atomic<uint64_t>* parsed,
                  const std::atomic<int>* stop) {
  parser->window = segment->bytes;
  parser->data_end = segment->history + segment->size;
  parser->segment = segment;
  segment->step_count = 0;
  // Every segment starts afresh: finders empty (filled with the window
  // before it by the first insertion), no match history, rough prices.
  HashChainReset(&parser->finder, 0);
  LongHashReset(&parser->long_hash, 0);
  // Every slot becomes 0xFFFFFFFF, which no lookup takes for an earlier position; zeros would pass
  // as position 0.
  std::memset(parser->near_head, 0xFF, sizeof(uint32_t) * kNearTableSize);
  // Must go back together with the table, or the new window's first positions would never be
  // entered.
  parser->near_insert_pos = 0;
  if (parser->triple_head != nullptr) std::memset(parser->triple_head, 0xFF, sizeof(uint32_t) << kTripleTableBits);
  parser->triple_insert_pos = 0;
  std::memset(&parser->state, 0, sizeof parser->state);
  ResetBlockCoder(&parser->coder);
  DefaultSymbolCosts(&parser->costs);

  uint32_t piece_begin = segment->history;
  // One round more than there are entry ends: the last takes the tail, whose entry goes on past
  // this segment. With history 1000, size 500 and ends 200 and 350, the pieces are 1000-1200,
  // 1200-1350 and 1350-1500.
  for (uint32_t e = 0; e <= segment->entry_end_count; e++) {
    int entry_ends = e < segment->entry_end_count;
    uint32_t piece_end = segment->history + (entry_ends ? segment->entry_ends[e] : segment->size);
    // The tail is empty when the last entry ends exactly at the segment's end.
    if (piece_end <= piece_begin) continue;
    // AvailableLength reads this, which keeps matches from crossing an entry end; the coder aborts
    // on one that does.
    parser->entry_end = piece_end;
    parser->pos = piece_begin;
    while (parser->pos < piece_end) {
      if (stop->load(std::memory_order_relaxed)) return;
      uint32_t before = parser->pos;
      uint32_t limit = piece_end - parser->pos > kParseSlice ? parser->pos + kParseSlice : piece_end;
      Parse(parser, limit);
      // Counted from the real position, since a match may carry the parser past limit.
      parsed->fetch_add(parser->pos - before, std::memory_order_relaxed);
    }
    // An entry ends its last block, in the coder as here.
    if (entry_ends && parser->coder.item_count > 0) SendParseBlock(parser, parser->coder.item_count);
    piece_begin = piece_end;
  }
}
