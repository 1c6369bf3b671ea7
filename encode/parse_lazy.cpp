// The greedy and lazy parses (levels 1-6): at each position the best of the
// recent distances, the hash chain and the pair table by worth; the lazy
// parse defers a match while one of the next positions (one or two) offers
// more.
#include "encode/segment_parser.h"

namespace {

// Matches of different lengths, or starting after some literals, cover
// different spans, and what follows the shorter one is not known yet: it
// will mostly be matched too, so pricing it as the literals it is now would
// favour the longer choice whatever it costs. Choices are compared by their
// worth instead: each byte a match covers counts a flat kCoveredByteBits,
// less the match's price and that of the literals sent before it. 5 bits,
// about a literal's price on text, measured best of 3 to 7 on plain text.
enum : int32_t { kCoveredByteBits = 5 };

struct Choice {
  uint32_t length;
  uint32_t distance;
  int32_t gain;  // bits saved against sending the bytes as literals, each at its own price
  int32_t worth;
};

// The worth of `choice` after literals costing literal_bits.
inline int32_t WorthAfter(const Choice& choice, uint32_t literal_bits) {
  return choice.worth - static_cast<int32_t>(literal_bits);
}

void Consider(const SegmentParser* parser, const unsigned char* here, uint32_t length, uint32_t distance, Choice* best) {
  if (length > LongestMatch(distance)) length = LongestMatch(distance);
  int form;
  uint32_t recent_index;
  uint32_t cost = MatchCost(&parser->state, &parser->costs, length, distance, &form, &recent_index);
  if (form == kFormNone) return;
  uint32_t literal_bits = 0;
  for (uint32_t i = 0; i < length; i++) literal_bits += parser->costs.bits[here[i]];
  int32_t gain = static_cast<int32_t>(literal_bits) - static_cast<int32_t>(cost);
  if (gain <= 0) return;  // the literals are cheaper
  int32_t worth = kCoveredByteBits * static_cast<int32_t>(length) - static_cast<int32_t>(cost);
  if (best->gain <= 0 || worth > best->worth) *best = Choice{length, distance, gain, worth};
}

Choice BestAt(SegmentParser* parser, uint32_t pos, uint32_t max_chain) {
  Choice best = {0, 0, 0, 0};
  uint32_t max_length = AvailableLength(parser, pos);
  if (max_length < 2) return best;
  uint32_t available = AvailableDistance(parser, pos);
  const unsigned char* here = parser->window + pos;
  const LzState* state = &parser->state;

  // The recent distances first: they are the cheapest to name.
  for (uint32_t k = 1; k <= 4; k++) {
    uint32_t distance = state->recent[(state->recent_count - k) & 3];
    if (distance == 0 || distance > available) continue;
    uint32_t limit = max_length < LongestMatch(distance) ? max_length : LongestMatch(distance);
    uint32_t length = MatchLength(here, here - distance, limit);
    if (distance == state->last_distance && length >= state->last_length) {
      Consider(parser, here, state->last_length, distance, &best);
    }
    if (length > LongestRecent(distance)) Consider(parser, here, LongestRecent(distance), distance, &best);
    if (length >= 2) Consider(parser, here, length, distance, &best);
  }
  if (ChainReady(parser, pos)) {
    MatchCandidate found;
    const PackLevel* level = parser->level;
    if (HashChainFind(&parser->finder, parser->window, pos, 3, max_length, available, max_chain,
                      level->nice_length, &found, 1) > 0) {
      Consider(parser, here, found.length, found.distance, &best);
    }
  }
  if (best.length < 4) {
    uint32_t distance;
    uint32_t length = NearTripleAt(parser, pos, max_length, &distance);
    if (length != 0) Consider(parser, here, length, distance, &best);
  }
  if (best.length < kLongHashBytes / 2) {
    uint32_t distance;
    uint32_t length = LongRepeatAt(parser, pos, best.length, &distance);
    if (length != 0) Consider(parser, here, length, distance, &best);
  }
  if (best.length < 3) {
    uint32_t distance = NearPairDistance(parser, pos);
    if (distance != 0) Consider(parser, here, 2, distance, &best);
  }
  return best;
}

}  // namespace

void ParseGreedyOrLazy(SegmentParser* parser, uint32_t limit) {
  const PackLevel* level = parser->level;
  const int lazy = level->strategy == kParseLazy;
  const uint32_t* literal_bits = parser->costs.bits;
  while (parser->pos < limit) {
    uint32_t pos = parser->pos;
    InsertPositions(parser, pos);
    Choice current = BestAt(parser, pos, level->max_chain);
    if (current.gain <= 0) {
      TakeLiteral(parser, pos);
      continue;
    }
    while (lazy && current.length < level->nice_length && pos + 1 < limit) {
      InsertPositions(parser, pos + 1);
      uint32_t chain = current.length >= level->good_length ? level->max_chain / 4 : level->max_chain;
      const unsigned char* here = parser->window + pos;
      Choice next = BestAt(parser, pos + 1, chain);
      if (next.gain > 0 && WorthAfter(next, literal_bits[here[0]]) > current.worth) {
        TakeLiteral(parser, pos);
        pos++;
        current = next;
        continue;
      }
      // Two literals before a better match pay less often: a quarter of the
      // search finds nearly all of them (the whole search there is only
      // 0.05% smaller on plain text).
      if (level->lazy_lookahead < 2 || pos + 2 >= limit) break;
      InsertPositions(parser, pos + 2);
      Choice after = BestAt(parser, pos + 2, chain / 4);
      if (after.gain <= 0 || WorthAfter(after, literal_bits[here[0]] + literal_bits[here[1]]) <= current.worth) break;
      TakeLiteral(parser, pos);
      TakeLiteral(parser, pos + 1);
      pos += 2;
      current = after;
    }
    TakeMatch(parser, current.length, current.distance);
  }
}
