// The cost-driven parse (levels 7-9): per chunk of a piece, the cheapest
// sequence of literals and matches under the prices of the parse's codes,
// found as a shortest path over the positions. Every step carries the match
// history it leads to, so the recent distances and the last match are priced
// as the path would really send them. With two passes the second one prices
// the symbols with the code the first pass's choices would get.
#include <cstdlib>
#include <cstring>

#include "encode/segment_parser.h"

enum : uint32_t {
  kOptimalChunk = 1 << 14,   // positions per shortest path: long enough that its ends cost little
  kDenseLengths = 18,        // lengths tried one by one; beyond, only where a length class ends
  kMaxCandidates = 32,       // matches kept per position (a level asks for fewer)
  kLongCandidateCheck = 64,  // below this the long-repeat finder is asked too
  kUnreached = 0xFFFFFFFFu,
};

struct OptimalNode {
  uint32_t cost;
  uint32_t length;    // the step that arrives here: 1 a literal, else a match
  uint32_t distance;
  LzState state;      // the match history after that step
};

struct OptimalParse {
  OptimalNode* nodes;          // kOptimalChunk + 1
  MatchCandidate* candidates;  // kOptimalChunk * kMaxCandidates
  uint32_t* first;             // per position: its first candidate
  uint8_t* count;              // per position: its number of candidates
  uint32_t* steps;             // the chosen path, back to front: length, distance
  uint8_t class_end[kMaxClassValue + 1];      // length values that end a length class
};

int InitOptimalParse(SegmentParser* parser) {
  OptimalParse* parse = static_cast<OptimalParse*>(std::calloc(1, sizeof(OptimalParse)));
  if (parse == nullptr) return 1;
  parser->optimal = parse;
  parse->nodes = static_cast<OptimalNode*>(std::malloc(sizeof(OptimalNode) * (kOptimalChunk + 1)));
  parse->candidates = static_cast<MatchCandidate*>(std::malloc(sizeof(MatchCandidate) * kOptimalChunk * kMaxCandidates));
  parse->first = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * kOptimalChunk));
  parse->count = static_cast<uint8_t*>(std::malloc(kOptimalChunk));
  parse->steps = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * 2 * (kOptimalChunk + 1)));
  if (parse->nodes == nullptr || parse->candidates == nullptr || parse->first == nullptr ||
      parse->count == nullptr || parse->steps == nullptr) {
    return 1;
  }
  for (uint32_t value = 0; value <= kMaxClassValue; value++) {
    parse->class_end[value] = value == kMaxClassValue || LengthClassOf(value) != LengthClassOf(value + 1);
  }
  return 0;
}

void FreeOptimalParse(SegmentParser* parser) {
  OptimalParse* parse = parser->optimal;
  if (parse == nullptr) return;
  std::free(parse->nodes);
  std::free(parse->candidates);
  std::free(parse->first);
  std::free(parse->count);
  std::free(parse->steps);
  std::free(parse);
  parser->optimal = nullptr;
}

// ---- Candidates --------------------------------------------------------------------

// Finds the matches of every position of the chunk once (both passes use
// them); inside a match of nice length the positions are only indexed.
static void GatherCandidates(SegmentParser* parser, uint32_t start, uint32_t n) {
  OptimalParse* parse = parser->optimal;
  const PackLevel* level = parser->level;
  uint32_t capacity = level->optimal_matches < kMaxCandidates ? level->optimal_matches : kMaxCandidates;
  uint32_t total = 0;
  uint32_t skip_until = start;
  for (uint32_t i = 0; i < n; i++) {
    uint32_t pos = start + i;
    InsertPositions(parser, pos);
    parse->first[i] = total;
    parse->count[i] = 0;
    if (pos < skip_until) continue;
    uint32_t max_length = AvailableLength(parser, pos);
    if (max_length > n - i) max_length = n - i;
    if (max_length < 2) continue;
    MatchCandidate* found = parse->candidates + total;
    uint32_t count = 0;
    uint32_t triple_distance;
    uint32_t triple = NearTripleAt(parser, pos, max_length, &triple_distance);
    if (triple != 0) found[count++] = MatchCandidate{triple, triple_distance};
    if (max_length >= 3 && max_length > triple && ChainReady(parser, pos)) {
      count += HashChainFind(&parser->finder, parser->window, pos, triple + 1 > 3 ? triple + 1 : 3, max_length,
                             AvailableDistance(parser, pos), level->max_chain, level->nice_length, found + count,
                             capacity - 1 - count);
    }
    uint32_t best = count ? found[count - 1].length : 0;
    if (best < kLongCandidateCheck) {
      uint32_t distance;
      uint32_t length = LongRepeatAt(parser, pos, best, &distance);
      if (length > max_length) length = max_length;
      if (length > best && length >= ShortestMatch(distance)) {
        found[count++] = MatchCandidate{length, distance};
        best = length;
      }
    }
    if (count == 0) {
      uint32_t distance = NearPairDistance(parser, pos);
      if (distance != 0) found[count++] = MatchCandidate{kNearMatchLength, distance};
    }
    parse->count[i] = static_cast<uint8_t>(count);
    total += count;
    if (best >= level->nice_length) skip_until = pos + best;
  }
}

// ---- Shortest path --------------------------------------------------------------------

static inline void Arrive(OptimalNode* to, uint32_t cost, uint32_t length, uint32_t distance,
                          const LzState* from_state) {
  to->cost = cost;
  to->length = length;
  to->distance = distance;
  to->state = *from_state;
  PushMatch(&to->state, length, distance);
}

// Tries the matches of lengths lo..hi at `distance` from node i: every length
// up to kDenseLengths, then the ends of length classes (a longer match of the
// same class costs the same), the last match's length and hi itself. Prices
// as MatchCost gives them, with the parts that depend on the distance alone
// worked out once.
static void TryLengths(const OptimalParse* parse, const SymbolCosts* costs, uint32_t i, uint32_t lo,
                       uint32_t hi, uint32_t distance) {
  const OptimalNode* node = &parse->nodes[i];
  const LzState* state = &node->state;
  const uint32_t shortest_match = ShortestMatch(distance);
  const uint32_t longest_match = LongestMatch(distance);
  const uint32_t shortest_recent = ShortestRecent(distance);
  const uint32_t longest_recent = LongestRecent(distance);
  const uint32_t distance_class = DistanceClassOf(distance);
  const uint32_t normal_bits = costs->bits[kSetDistanceStart + distance_class] + DistanceClasses[distance_class].extra_bits;
  uint32_t recent_bits = kUnreached;
  for (uint32_t k = 1; k <= 4; k++) {
    if (state->recent[(state->recent_count - k) & 3] == distance) {
      recent_bits = costs->bits[kSymbolRepeatLast + k];
      break;
    }
  }
  const uint32_t near_bits = distance <= kMaxNearDistance ? NearMatchCost(costs, distance) : kUnreached;
  const uint32_t repeat_bits =
      (distance == state->last_distance && state->last_length != 0) ? costs->bits[kSymbolRepeatLast] : kUnreached;
  for (uint32_t length = lo; length <= hi; length++) {
    if (length > kDenseLengths && length != hi && length != state->last_length) {
      int normal_end = length >= shortest_match && parse->class_end[(length - shortest_match) & 255];
      int recent_end = length >= shortest_recent && parse->class_end[(length - shortest_recent) & 255];
      if (!normal_end && !recent_end) continue;
    }
    uint32_t price = length == state->last_length ? repeat_bits : kUnreached;
    if (recent_bits != kUnreached && length >= shortest_recent && length <= longest_recent) {
      uint32_t recent = recent_bits + costs->recent_length_bits[length - shortest_recent];
      if (recent < price) price = recent;
    }
    if (length == kNearMatchLength && near_bits < price) price = near_bits;
    if (length >= shortest_match && length <= longest_match) {
      uint32_t normal = normal_bits + costs->match_length_bits[length - shortest_match];
      if (normal < price) price = normal;
    }
    if (price == kUnreached) continue;
    uint32_t cost = node->cost + price;
    OptimalNode* to = &parse->nodes[i + length];
    if (cost < to->cost) Arrive(to, cost, length, distance, state);
  }
}

static void SolveChunk(SegmentParser* parser, uint32_t start, uint32_t n, const SymbolCosts* costs) {
  OptimalParse* parse = parser->optimal;
  OptimalNode* nodes = parse->nodes;
  nodes[0].cost = 0;
  nodes[0].length = 0;
  nodes[0].state = parser->state;
  for (uint32_t i = 1; i <= n; i++) nodes[i].cost = kUnreached;
  const unsigned char* window = parser->window;
  const uint32_t nice_length = parser->level->nice_length;
  uint32_t skip_to = 0;
  for (uint32_t i = 0; i < n; i++) {
    const OptimalNode* node = &nodes[i];
    if (node->cost == kUnreached || i < skip_to) continue;
    uint32_t pos = start + i;
    uint32_t literal = node->cost + costs->bits[window[pos]];
    if (literal < nodes[i + 1].cost) {
      nodes[i + 1].cost = literal;
      nodes[i + 1].length = 1;
      nodes[i + 1].distance = 0;
      nodes[i + 1].state = node->state;
    }
    uint32_t max_length = AvailableLength(parser, pos);
    if (max_length > n - i) max_length = n - i;
    if (max_length < 2) continue;
    uint32_t available = AvailableDistance(parser, pos);
    const unsigned char* here = window + pos;
    // A match of nice length is taken as it is: the positions it covers are
    // not worth a search of their own (long runs and copies stay fast).
    const MatchCandidate* found = parse->candidates + parse->first[i];
    uint32_t longest = parse->count[i] ? found[parse->count[i] - 1].length : 0;
    uint32_t longest_distance = longest ? found[parse->count[i] - 1].distance : 0;
    uint32_t ring_lengths[4] = {0, 0, 0, 0};
    // The recent distances, as this path has them.
    for (uint32_t k = 1; k <= 4; k++) {
      uint32_t distance = node->state.recent[(node->state.recent_count - k) & 3];
      if (distance == 0 || distance > available) continue;
      int seen = 0;
      for (uint32_t j = 1; j < k; j++) seen |= node->state.recent[(node->state.recent_count - j) & 3] == distance;
      if (seen) continue;
      uint32_t limit = max_length < LongestMatch(distance) ? max_length : LongestMatch(distance);
      ring_lengths[k - 1] = MatchLength(here, here - distance, limit);
      if (ring_lengths[k - 1] > longest) {
        longest = ring_lengths[k - 1];
        longest_distance = distance;
      }
    }
    if (longest >= nice_length) {
      TryLengths(parse, costs, i, longest, longest, longest_distance);
      skip_to = i + longest;
      continue;
    }
    for (uint32_t k = 1; k <= 4; k++) {
      if (ring_lengths[k - 1] < 2) continue;
      uint32_t distance = node->state.recent[(node->state.recent_count - k) & 3];
      TryLengths(parse, costs, i, 2, ring_lengths[k - 1], distance);
    }
    // The finders' matches, by increasing length: each covers the lengths
    // above the one before.
    uint32_t lo = 2;
    for (uint32_t c = 0; c < parse->count[i]; c++) {
      TryLengths(parse, costs, i, lo, found[c].length, found[c].distance);
      lo = found[c].length + 1;
    }
  }
}

// The chosen path, back to front, as (length, distance) pairs; returns the
// number of steps.
static uint32_t TracePath(const OptimalParse* parse, uint32_t n) {
  uint32_t steps = 0;
  for (uint32_t i = n; i > 0; i -= parse->nodes[i].length) {
    parse->steps[2 * steps] = parse->nodes[i].length;
    parse->steps[2 * steps + 1] = parse->nodes[i].distance;
    steps++;
  }
  return steps;
}

// Prices of a code made for the block so far plus the path's symbols.
static void CostsOfPath(const SegmentParser* parser, uint32_t start, uint32_t steps, SymbolCosts* costs) {
  const OptimalParse* parse = parser->optimal;
  uint32_t frequencies[kTableSetSize];
  CountPendingItems(&parser->coder, frequencies);
  LzState state = parser->state;
  uint32_t pos = start;
  for (uint32_t s = steps; s > 0; s--) {
    uint32_t length = parse->steps[2 * (s - 1)];
    uint32_t distance = parse->steps[2 * (s - 1) + 1];
    if (length == 1 && distance == 0) {
      frequencies[parser->window[pos]]++;
    } else {
      LzItem item;
      MatchItem(&state, &parser->costs, length, distance, &item);
      frequencies[item.symbol]++;
      if (item.second != kNoSecondSymbol) frequencies[item.second]++;
      PushMatch(&state, length, distance);
    }
    pos += length;
  }
  CostsFromCounts(&parser->coder, frequencies, costs);
}

void ParseOptimal(SegmentParser* parser, uint32_t limit) {
  const PackLevel* level = parser->level;
  while (parser->pos < limit) {
    uint32_t start = parser->pos;
    uint32_t n = limit - start < kOptimalChunk ? limit - start : static_cast<uint32_t>(kOptimalChunk);
    GatherCandidates(parser, start, n);
    SolveChunk(parser, start, n, &parser->costs);
    uint32_t steps = TracePath(parser->optimal, n);
    for (uint32_t pass = 1; pass < level->optimal_passes; pass++) {
      SymbolCosts costs;
      CostsOfPath(parser, start, steps, &costs);
      SolveChunk(parser, start, n, &costs);
      steps = TracePath(parser->optimal, n);
    }
    const uint32_t* path = parser->optimal->steps;
    for (uint32_t s = steps; s > 0; s--) {
      uint32_t length = path[2 * (s - 1)];
      uint32_t distance = path[2 * (s - 1) + 1];
      if (length == 1 && distance == 0) {
        TakeLiteral(parser, parser->pos);
      } else {
        TakeMatch(parser, length, distance);
      }
    }
  }
}
