// Table sets: a shortest tokenisation of the lengths for given prelude costs,
// repeated a few times with the costs of the prelude code it led to.
#include "encode/table_set_encode.h"

#include <cstring>

#include "encode/huffman_encode.h"

enum {
  kPlanRounds = 3,        // costs settle after two or three rounds
  kUnusedPreludeCost = 12,
};

static const uint32_t kRunExtraBits[kPreludeSymbols] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kRepeatRunBits, kShortZerosBits, kLongZerosBits};

struct Tokens {
  uint32_t count;
  uint8_t symbol[kTableSetSize];
  uint8_t extra[kTableSetSize];
};

// Shortest path over the positions: one difference symbol, or a run of the
// length before (kPreludeRepeat), or a run of zeros (kPreludeShortZeros,
// kPreludeLongZeros). Runs of zeros are taken into position j from the
// cheapest start within reach (kShortZerosMin..kShortZerosMax back for the
// short run, kLongZerosMin..kLongZerosMax for the long one, inside the same
// zeros), the long reach through a queue of starts by rising cost, so a set
// costs the same time however many zeros it holds.
static uint32_t Tokenise(const uint8_t* lengths, const uint8_t* base, const uint32_t* cost,
                         Tokens* tokens) {
  uint32_t best[kTableSetSize + 1];
  uint16_t step[kTableSetSize + 1];   // tokens cover step[i] positions ending at i
  uint8_t via[kTableSetSize + 1];
  uint16_t queue[kTableSetSize + 1];  // long-run starts, their best rising
  int queue_first = 0;
  int queue_end = 0;
  int zeros_from = -1;  // start of the zeros that end at the position, or -1
  const uint32_t short_zeros = cost[kPreludeShortZeros] + kRunExtraBits[kPreludeShortZeros];
  const uint32_t long_zeros = cost[kPreludeLongZeros] + kRunExtraBits[kPreludeLongZeros];
  best[0] = 0;
  for (int i = 1; i <= kTableSetSize; i++) best[i] = UINT32_MAX;
  for (int i = 0; i <= kTableSetSize; i++) {
    // Runs of zeros that end here (positions zeros_from .. i-1 are zeros).
    if (zeros_from >= 0) {
      for (int r = kShortZerosMin; r <= kShortZerosMax && i - r >= zeros_from; r++) {
        int from = i - r;
        if (best[from] == UINT32_MAX) continue;
        uint32_t rc = best[from] + short_zeros;
        if (rc < best[i]) {
          best[i] = rc;
          step[i] = static_cast<uint16_t>(r);
          via[i] = kPreludeShortZeros;
        }
      }
      int newest = i - kLongZerosMin;
      if (newest >= zeros_from && best[newest] != UINT32_MAX) {
        while (queue_end > queue_first && best[queue[queue_end - 1]] >= best[newest]) queue_end--;
        queue[queue_end++] = static_cast<uint16_t>(newest);
      }
      while (queue_end > queue_first && queue[queue_first] < i - kLongZerosMax) queue_first++;
      if (queue_end > queue_first) {
        int from = queue[queue_first];
        uint32_t rc = best[from] + long_zeros;
        if (rc < best[i]) {
          best[i] = rc;
          step[i] = static_cast<uint16_t>(i - from);
          via[i] = kPreludeLongZeros;
        }
      }
    }
    if (i == kTableSetSize) break;
    if (lengths[i] == 0) {
      if (zeros_from < 0) {
        zeros_from = i;
        queue_first = queue_end = 0;
      }
    } else {
      zeros_from = -1;
    }
    if (best[i] == UINT32_MAX) continue;
    uint8_t delta = static_cast<uint8_t>((lengths[i] - base[i]) & kLengthDifferenceMask);
    uint32_t c = best[i] + cost[delta];
    if (c < best[i + 1]) {
      best[i + 1] = c;
      step[i + 1] = 1;
      via[i + 1] = delta;
    }
    if (i > 0) {
      int run = 0;
      while (run < kRepeatRunMax && i + run < kTableSetSize && lengths[i + run] == lengths[i - 1]) run++;
      for (int r = kRepeatRunMin; r <= run; r++) {
        uint32_t rc = best[i] + cost[kPreludeRepeat] + kRepeatRunBits;
        if (rc < best[i + r]) {
          best[i + r] = rc;
          step[i + r] = static_cast<uint16_t>(r);
          via[i + r] = kPreludeRepeat;
        }
      }
    }
  }
  // Walk back and lay the tokens out in order.
  uint32_t count = 0;
  uint8_t reversed_symbol[kTableSetSize];
  uint8_t reversed_extra[kTableSetSize];
  for (int i = kTableSetSize; i > 0; i -= step[i]) {
    uint8_t symbol = via[i];
    reversed_symbol[count] = symbol;
    reversed_extra[count] = symbol == kPreludeRepeat ? static_cast<uint8_t>(step[i] - kRepeatRunMin)
                            : symbol == kPreludeShortZeros ? static_cast<uint8_t>(step[i] - kShortZerosMin)
                            : symbol == kPreludeLongZeros ? static_cast<uint8_t>(step[i] - kLongZerosMin)
                                                          : 0;
    count++;
  }
  tokens->count = count;
  for (uint32_t k = 0; k < count; k++) {
    tokens->symbol[k] = reversed_symbol[count - 1 - k];
    tokens->extra[k] = reversed_extra[count - 1 - k];
  }
  return best[kTableSetSize];
}

// Prelude code for the tokens; returns the set's whole size in bits.
static uint32_t PriceTokens(const Tokens* tokens, uint8_t* prelude_lengths) {
  uint32_t frequencies[kPreludeSymbols] = {0};
  for (uint32_t k = 0; k < tokens->count; k++) frequencies[tokens->symbol[k]]++;
  BuildLimitedCodeLengths(frequencies, kPreludeSymbols, kMaxCodeLength, prelude_lengths);
  uint32_t bits = kSetHeaderBits;
  for (int s = 0; s < kPreludeSymbols; s++) {
    bits += frequencies[s] * (prelude_lengths[s] + kRunExtraBits[s]);
  }
  return bits;
}

static void PlanWithBase(const uint8_t* lengths, const uint8_t* base, TableSetPlan* plan) {
  uint32_t cost[kPreludeSymbols];
  for (int s = 0; s < kPreludeSymbols; s++) cost[s] = 4;
  plan->bits = UINT32_MAX;
  for (int round = 0; round < kPlanRounds; round++) {
    Tokens tokens;
    Tokenise(lengths, base, cost, &tokens);
    uint8_t prelude_lengths[kPreludeSymbols];
    uint32_t bits = PriceTokens(&tokens, prelude_lengths);
    if (bits < plan->bits) {
      plan->bits = bits;
      plan->token_count = tokens.count;
      std::memcpy(plan->token_symbol, tokens.symbol, tokens.count);
      std::memcpy(plan->token_extra, tokens.extra, tokens.count);
      std::memcpy(plan->prelude_lengths, prelude_lengths, kPreludeSymbols);
    }
    for (int s = 0; s < kPreludeSymbols; s++) {
      cost[s] = prelude_lengths[s] != 0 ? prelude_lengths[s] : static_cast<uint32_t>(kUnusedPreludeCost);
    }
  }
}

void PlanTableSet(const uint8_t* lengths, const uint8_t* previous, TableSetPlan* plan) {
  static const uint8_t kZeros[kTableSetSize] = {0};
  TableSetPlan cleared;
  PlanWithBase(lengths, kZeros, &cleared);
  cleared.keep = 0;
  PlanWithBase(lengths, previous, plan);
  plan->keep = 1;
  if (cleared.bits < plan->bits) *plan = cleared;
  AssignCanonicalCodes(plan->prelude_lengths, kPreludeSymbols, plan->prelude_codes);
}

void WriteTableSetPlan(BitSink* sink, const TableSetPlan* plan) {
  PutBits(sink, 0, 1);  // not an audio set
  PutBits(sink, static_cast<uint32_t>(plan->keep), 1);
  for (int s = 0; s < kPreludeSymbols; s++) PutBits(sink, plan->prelude_lengths[s], kPreludeLengthBits);
  for (uint32_t k = 0; k < plan->token_count; k++) {
    uint8_t symbol = plan->token_symbol[k];
    PutBits(sink, plan->prelude_codes[symbol], plan->prelude_lengths[symbol]);
    if (kRunExtraBits[symbol] != 0) PutBits(sink, plan->token_extra[k], kRunExtraBits[symbol]);
  }
}
