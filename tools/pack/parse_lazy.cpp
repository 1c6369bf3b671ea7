// The greedy and lazy parses (levels 1-6): at each position the best of the
// recent distances, the hash chain and the pair table by estimated bits
// saved; the lazy parse defers a match while the next position offers more.
#include "tools/pack/compressor.h"

namespace {

// A Choice that starts as all zeros means no match, since a candidate replaces it only by a gain
// above zero.
struct Choice {
  uint32_t length;
  uint32_t distance;
  int32_t gain;  // bits saved against sending the bytes as literals (estimate)
};

// Prices one candidate and keeps it only if it beats the best so far. On a tie the earlier
// candidate stays, so the order of the calls in BestAt matters.
void Consider(const PackCompressor* compressor, uint32_t length, uint32_t distance, Choice* best) {
  if (length > LongestMatch(distance)) length = LongestMatch(distance);
  int form;
  uint32_t recent_index;
  uint32_t cost = MatchCost(&compressor->state, &compressor->costs, length, distance, &form, &recent_index);
  if (form == kFormNone) return;
  // Signed, because a match can cost more than its literals: at 6 per literal, 3 bytes at cost 20
  // give -2.
  int32_t gain = static_cast<int32_t>(length * compressor->costs.average_literal) - static_cast<int32_t>(cost);
  if (gain > best->gain) *best = Choice{length, distance, gain};
}

Choice BestAt(PackCompressor* compressor, uint32_t pos, uint32_t max_chain) {
  Choice best = {0, 0, 0};
  uint32_t max_length = AvailableLength(compressor, pos);
  if (max_length < 2) return best;
  uint32_t available = AvailableDistance(compressor, pos);
  const unsigned char* here = compressor->window + pos;
  const LzState* state = &compressor->state;

  // The recent distances first: they are the cheapest to name.
  for (uint32_t k = 1; k <= 4; k++) {
    // The mask makes the four slots a ring, newest first: with recent_count 5, k = 1 reads slot 0
    // and k = 4 reads slot 1.
    uint32_t distance = state->recent[(state->recent_count - k) & 3];
    if (distance == 0 || distance > available) continue;
    uint32_t limit = max_length < LongestMatch(distance) ? max_length : LongestMatch(distance);
    uint32_t length = MatchLength(here, here - distance, limit);
    // Cutting the match to the previous length is offered too, as gain and not length decides.
    if (distance == state->last_distance && length >= state->last_length) {
      Consider(compressor, state->last_length, distance, &best);
    }
    if (length > LongestRecent(distance)) Consider(compressor, LongestRecent(distance), distance, &best);
    if (length >= 2) Consider(compressor, length, distance, &best);
  }
  if (ChainReady(compressor, pos)) {
    MatchCandidate found;
    const PackLevel* level = compressor->level;
    if (HashChainFind(&compressor->finder, compressor->window, pos, 3, max_length, available, max_chain,
                      level->nice_length, &found, 1) > 0) {
      Consider(compressor, found.length, found.distance, &best);
    }
  }
  if (best.length < kLongHashBytes / 2) {
    uint32_t distance;
    uint32_t length = LongRepeatAt(compressor, pos, best.length, &distance);
    if (length != 0) Consider(compressor, length, distance, &best);
  }
  // A pair is only worth looking up while nothing of 3 bytes or more was found.
  if (best.length < 3) {
    uint32_t distance = NearPairDistance(compressor, pos);
    if (distance != 0) Consider(compressor, 2, distance, &best);
  }
  return best;
}

}  // namespace

void ParseGreedyOrLazy(PackCompressor* compressor, uint32_t limit) {
  const PackLevel* level = compressor->level;
  const int lazy = level->strategy == kParseLazy;
  while (compressor->pos < limit) {
    uint32_t pos = compressor->pos;
    InsertPositions(compressor, pos);
    Choice current = BestAt(compressor, pos, level->max_chain);
    // Past this test the gain is positive, so the choice holds a real match.
    if (current.gain <= 0) {
      TakeLiteral(compressor, pos);
      continue;
    }
    // One match can be put off repeatedly: gains of 10, 14 and 13 at successive positions send one
    // literal, then take the second match.
    while (lazy && current.length < level->nice_length && pos + 1 < limit) {
      InsertPositions(compressor, pos + 1);
      // A match that is already good gets a quarter of the search: a max_chain of 64 drops to 16.
      uint32_t chain = current.length >= level->good_length ? level->max_chain / 4 : level->max_chain;
      Choice next = BestAt(compressor, pos + 1, chain);
      if (next.gain <= current.gain) break;
      TakeLiteral(compressor, pos);
      pos++;
      current = next;
    }
    // No position is passed, so the literals sent above must already have moved the compressor to
    // where this match starts.
    TakeMatch(compressor, current.length, current.distance);
  }
}
