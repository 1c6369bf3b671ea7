// Length-limited Huffman code lengths and canonical codes.
#include "encode/huffman_encode.h"

#include <algorithm>
#include <cstring>

// Code lengths of an optimal prefix code for frequencies sorted ascending,
// computed in place (the method of Moffat and Katajainen): on return a[i] is
// the length of the symbol whose frequency was a[i]. n >= 2.
static void LengthsInPlace(uint32_t* a, int n) {
  // Phase 1: build the tree; a[] holds internal weights, then parent indices.
  int leaf = 0;
  int root = 0;
  for (int next = 0; next < n - 1; next++) {
    // First child.
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] = a[leaf++];
    }
    // Second child.
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      a[next] += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      a[next] += a[leaf++];
    }
  }
  // Phase 2: depths of the internal nodes.
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; next--) a[next] = a[a[next]] + 1;
  // Phase 3: depths of the leaves.
  int available = 1;
  int used = 0;
  uint32_t depth = 0;
  root = n - 2;
  int next = n - 1;
  while (available > 0) {
    while (root >= 0 && a[root] == depth) {
      used++;
      root--;
    }
    while (available > used) {
      a[next--] = depth;
      available--;
    }
    available = 2 * used;
    depth++;
    used = 0;
  }
}

void BuildLimitedCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t max_length,
                             uint8_t* lengths) {
  std::memset(lengths, 0, count);
  uint32_t order[kLiteralSymbols];
  int n = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (frequencies[i] != 0) order[n++] = i;
  }
  if (n < 2) {
    // A code needs two symbols to be complete; the second one is never sent.
    uint32_t first = n == 1 ? order[0] : 0;
    uint32_t second = first == 0 ? 1 : 0;
    lengths[first] = 1;
    lengths[second] = 1;
    return;
  }
  std::sort(order, order + n, [frequencies](uint32_t x, uint32_t y) {
    return frequencies[x] != frequencies[y] ? frequencies[x] < frequencies[y] : x < y;
  });
  uint32_t work[kLiteralSymbols];
  for (int i = 0; i < n; i++) work[i] = frequencies[order[i]];
  LengthsInPlace(work, n);

  // Longest codes come first in `order` (rarest symbols). Cut them at the
  // limit, then lengthen the deepest codes still below it until the Kraft sum
  // fits again: each step takes the least code space from the rarest symbol.
  const uint64_t full = 1ull << max_length;
  uint64_t kraft = 0;
  for (int i = 0; i < n; i++) {
    if (work[i] > max_length) work[i] = max_length;
    kraft += 1ull << (max_length - work[i]);
  }
  while (kraft > full) {
    int pick = -1;
    for (int i = 0; i < n; i++) {
      if (work[i] < max_length && (pick < 0 || work[i] > work[pick])) pick = i;
    }
    kraft -= 1ull << (max_length - work[pick] - 1);
    work[pick]++;
  }
  // Fill code space left free, most frequent symbols first, so that the code
  // is complete where the lengths allow it.
  for (int i = n - 1; i >= 0 && kraft < full; i--) {
    while (work[i] > 1 && kraft + (1ull << (max_length - work[i])) <= full) {
      kraft += 1ull << (max_length - work[i]);
      work[i]--;
    }
  }
  for (int i = 0; i < n; i++) lengths[order[i]] = static_cast<uint8_t>(work[i]);
}

static_assert((kMaxCodeLength & (kMaxCodeLength + 1)) == 0, "a length masked to kMaxCodeLength indexes the counts");

void AssignCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes) {
  uint32_t length_count[kMaxCodeLength + 1] = {0};
  for (uint32_t i = 0; i < count; i++) length_count[lengths[i] & kMaxCodeLength]++;
  length_count[0] = 0;
  uint32_t next[kMaxCodeLength + 1] = {0};
  uint32_t code = 0;
  for (int n = 1; n <= kMaxCodeLength; n++) {
    code = (code + length_count[n - 1]) << 1;
    next[n] = code;
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t length = lengths[i] & kMaxCodeLength;
    codes[i] = length != 0 ? next[length]++ : 0;
  }
}

uint64_t CodedBits(const uint32_t* frequencies, const uint8_t* lengths, uint32_t count) {
  uint64_t bits = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (frequencies[i] == 0) continue;
    if (lengths[i] == 0) return UINT64_MAX;
    bits += static_cast<uint64_t>(frequencies[i]) * lengths[i];
  }
  return bits;
}
