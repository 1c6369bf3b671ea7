// Test support: MSB-first bit writer, canonical codes and Huffman lengths.
#include "tests/support/bit_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <queue>

// Turns symbol counts into packed code bits. HuffmanLengths derives code lengths from counts
// through HuffmanDepths, MakeCanonicalCode turns lengths into code values, and WriteSymbol looks
// up one code and hands it to WriteBits, which appends it to the BitWriter. The writer is the only
// state that lasts between calls. A symbol without a code ends the program here, because a stream
// with a gap in it would give misleading test results.
void SupportFail(const char* what) {
  std::fprintf(stderr, "test support: %s\n", what);
  std::abort();
}

void WriteBits(BitWriter* writer, uint32_t value, uint32_t count) {
  for (uint32_t i = count; i > 0; --i) {
    uint32_t bit = (value >> (i - 1)) & 1;
    uint32_t in_byte = static_cast<uint32_t>(writer->bit_count % 8);
    // A new zero byte starts at each multiple of 8 bits, so bit_count and bytes must change
    // together. With 10 bits written, the next bit goes to mask 0x20 of the second byte.
    if (in_byte == 0) writer->bytes.push_back(0);
    if (bit != 0) writer->bytes.back() |= static_cast<uint8_t>(0x80 >> in_byte);
    writer->bit_count += 1;
  }
}

PrefixCode MakeCanonicalCode(const std::vector<uint8_t>& lengths) {
  PrefixCode code;
  code.lengths = lengths;
  code.codes.assign(lengths.size(), 0);
  uint32_t count[16] = {};
  for (uint8_t length : lengths) count[length & 15] += 1;
  count[0] = 0;
  // next[n]: the first n-bit code value, behind all shorter codes.
  uint32_t next[16] = {};
  // Lengths {2, 1, 2} give count[1] = 1 and next[2] = (0 + 1) << 1 = 2, so symbol 1 gets 0, symbol
  // 0 gets 10 and symbol 2 gets 11 in binary.
  for (int n = 2; n <= 15; ++n) next[n] = (next[n - 1] + count[n - 1]) << 1;
  for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    uint8_t length = lengths[symbol] & 15;
    code.lengths[symbol] = length;
    if (length != 0) code.codes[symbol] = next[length]++;
  }
  return code;
}

void WriteSymbol(BitWriter* writer, const PrefixCode& code, uint32_t symbol) {
  if (symbol >= code.lengths.size() || code.lengths[symbol] == 0) {
    SupportFail("symbol without a code");
  }
  WriteBits(writer, code.codes[symbol], code.lengths[symbol]);
}

// Depth of every leaf of a Huffman tree over the used symbols.
static std::vector<int> HuffmanDepths(const std::vector<uint64_t>& counts) {
  struct Node {
    uint64_t weight;
    int left, right;  // -1 for a leaf
    int symbol;
  };
  std::vector<Node> nodes;
  typedef std::pair<uint64_t, int> Item;  // weight, node index
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  for (size_t symbol = 0; symbol < counts.size(); ++symbol) {
    if (counts[symbol] == 0) continue;
    nodes.push_back({counts[symbol], -1, -1, static_cast<int>(symbol)});
    queue.push({counts[symbol], static_cast<int>(nodes.size() - 1)});
  }
  std::vector<int> depth(counts.size(), 0);
  // A lone leaf would be the root at depth 0, which means "no code", so it is given one bit.
  if (nodes.size() == 1) {
    depth[nodes[0].symbol] = 1;
    return depth;
  }
  while (queue.size() > 1) {
    Item a = queue.top();
    queue.pop();
    Item b = queue.top();
    queue.pop();
    nodes.push_back({a.first + b.first, a.second, b.second, -1});
    queue.push({a.first + b.first, static_cast<int>(nodes.size() - 1)});
  }
  if (queue.empty()) return depth;
  std::vector<std::pair<int, int>> stack = {{queue.top().second, 0}};
  while (!stack.empty()) {
    std::pair<int, int> item = stack.back();
    stack.pop_back();
    const Node& node = nodes[item.first];
    if (node.left < 0) {
      depth[node.symbol] = item.second;
    } else {
      stack.push_back({node.left, item.second + 1});
      stack.push_back({node.right, item.second + 1});
    }
  }
  return depth;
}

std::vector<uint8_t> HuffmanLengths(const std::vector<uint64_t>& counts, int max_length) {
  std::vector<uint64_t> weights = counts;
  for (;;) {
    std::vector<int> depth = HuffmanDepths(weights);
    int deepest = *std::max_element(depth.begin(), depth.end());
    if (deepest <= max_length) {
      return std::vector<uint8_t>(depth.begin(), depth.end());
    }
    for (uint64_t& weight : weights) {
      // Halving brings the weights closer together and makes the next tree shallower. The set low
      // bit keeps a used symbol from dropping to 0 and losing its code: 8 becomes 5, and 1 stays
      // 1.
      if (weight != 0) weight = (weight >> 1) | 1;
    }
  }
}
