// Each kind of literal-code symbol is used where the data calls for it: the
// encoder's counts per kind on data built to need that kind, with a round
// trip through the decoder for each.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"

namespace {

// Copies of 5..12 bytes from `columns` distances in turn (1000, 2000, ...),
// each followed by a random byte: every copy's distance was last used
// `columns` matches before, so it is the columns-th most recent. Lengths
// vary, so that no copy repeats the last match exactly.
Bytes CyclingDistances(int columns, size_t size) {
  Bytes noise = RandomBytes(size + 16, 40 + columns);
  Bytes data(noise.begin(), noise.begin() + 5000);
  size_t next_noise = 5000;
  int turn = 0;
  while (data.size() < size) {
    size_t distance = 1000 * static_cast<size_t>(1 + turn % columns);
    size_t length = 5 + noise[next_noise++] % 8;
    for (size_t k = 0; k < length; k++) data.push_back(data[data.size() - distance]);
    data.push_back(noise[next_noise++]);
    turn++;
  }
  return data;
}

// 10 bytes copied from 100 back, then a random byte, over and over: the same
// match (length and distance) again and again.
Bytes RepeatedMatch(size_t size) {
  Bytes data = RandomBytes(size, 50);
  for (size_t p = 100; p < size; p++) {
    if (p % 11 != 10) data[p] = data[p - 100];
  }
  return data;
}

// Random bytes in which every 16th position repeats the pair of bytes from a
// short distance before (and then differs); the second half repeats the first
// so that the entry as a whole compresses.
Bytes NearPairs(size_t half) {
  Bytes data = RandomBytes(half, 60);
  Bytes distances = RandomBytes(half, 61);
  for (size_t p = 300; p + 3 < half; p += 16) {
    uint32_t distance = 1 + distances[p] % 200;
    data[p] = data[p - distance];
    data[p + 1] = data[p + 1 - distance];
    if (data[p + 2] == data[p + 2 - distance]) data[p + 2] ^= 0x55;
  }
  Bytes copy = data;
  data.insert(data.end(), copy.begin(), copy.end());
  return data;
}

// Random bytes in which every 16th position repeats three bytes from 300 to
// 1,000 back (and then differs): matches of the shortest length a distance
// beyond the near classes allows, which a 4-byte hash alone never finds. The
// second half repeats the first, as above.
Bytes NearTriples(size_t half) {
  Bytes data = RandomBytes(half, 62);
  Bytes distances = RandomBytes(2 * half, 63);
  for (size_t p = 1000; p + 4 < half; p += 16) {
    uint32_t distance = 300 + (distances[2 * p] | distances[2 * p + 1] << 8) % 700;
    for (size_t k = 0; k < 3; k++) data[p + k] = data[p + k - distance];
    if (data[p + 3] == data[p + 3 - distance]) data[p + 3] ^= 0x55;
  }
  Bytes copy = data;
  data.insert(data.end(), copy.begin(), copy.end());
  return data;
}

// Text, then data of another alphabet: the statistics change in mid-entry.
Bytes ChangingStatistics() {
  Bytes data = TextLikeBytes(200000, 70);
  Bytes other = SmallAlphabetBytes(200000, 40, 71);
  for (uint8_t& b : other) b = static_cast<uint8_t>(b + 0x60);
  data.insert(data.end(), other.begin(), other.end());
  return data;
}

struct KindCase {
  const char* name;
  std::function<Bytes()> make;
  std::function<uint64_t(const SymbolStats&)> count;
  uint64_t at_least;
};

std::vector<KindCase> KindCases() {
  return {
      {"literals", [] { return TextLikeBytes(30000, 80); }, [](const SymbolStats& s) { return s.literals; }, 100},
      {"length classes with the distance code", [] { return TextLikeBytes(30000, 81); },
       [](const SymbolStats& s) { return s.normal_matches; }, 1000},
      {"recent distance 1", [] { return CyclingDistances(1, 40000); },
       [](const SymbolStats& s) { return s.recent_matches[0]; }, 2000},
      {"recent distance 2", [] { return CyclingDistances(2, 40000); },
       [](const SymbolStats& s) { return s.recent_matches[1]; }, 2000},
      {"recent distance 3", [] { return CyclingDistances(3, 40000); },
       [](const SymbolStats& s) { return s.recent_matches[2]; }, 2000},
      {"recent distance 4", [] { return CyclingDistances(4, 40000); },
       [](const SymbolStats& s) { return s.recent_matches[3]; }, 2000},
      {"repeat the last match", [] { return RepeatedMatch(40000); },
       [](const SymbolStats& s) { return s.repeat_last; }, 2000},
      {"near distances", [] { return NearPairs(40000); },
       [](const SymbolStats& s) { return s.near_matches; }, 500},
      {"3-byte matches beyond the near distances", [] { return NearTriples(40000); },
       [](const SymbolStats& s) { return s.normal_matches; }, 1500},
      {"table set in mid-entry", ChangingStatistics,
       [](const SymbolStats& s) { return s.mid_entry_sets; }, 1},
  };
}

TEST(SymbolKinds, EachKindIsUsedWhereTheDataCallsForIt) {
  for (const KindCase& c : KindCases()) {
    for (int level : {3, 6, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      PackScratch scratch;
      std::vector<SourceEntry> entries = {{"data.bin", c.make()}};
      WriteSourceEntries(scratch.source, entries);
      PackCall call;
      call.level = level;
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
      EXPECT_EQ(0u, report.stored_entries);
      EXPECT_GE(c.count(report.symbols), c.at_least);
      ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
    }
  }
}

}  // namespace
