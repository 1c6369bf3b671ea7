// The match finder and the lazy parse of the default level on data built so
// that one rule decides: the hash chain of each width finds a match of
// exactly that many bytes, and the parse looks two positions past a short
// match for a long one.
#include <gtest/gtest.h>

#include <string>

#include "encode/match_hash_chain.h"
#include "tests/pack/pack_test_support.h"

namespace {

TEST(HashChain, EachHashWidthFindsAMatchOfJustItsBytes) {
  // A copy of exactly hash_bytes bytes, 2,000 back, the byte after it
  // different: the chain holds it only when the hash reads those bytes and
  // no others.
  for (uint32_t hash_bytes : {3u, 4u, 5u}) {
    SCOPED_TRACE("hash of " + std::to_string(hash_bytes) + " bytes");
    Bytes data = RandomBytes(4096 + 16, 90 + hash_bytes);
    const uint32_t pos = 3000, distance = 2000;
    for (uint32_t k = 0; k < hash_bytes; k++) data[pos + k] = data[pos - distance + k];
    if (data[pos + hash_bytes] == data[pos - distance + hash_bytes]) data[pos + hash_bytes] ^= 0x55;
    HashChainFinder finder;
    ASSERT_EQ(0, HashChainInit(&finder, 16, hash_bytes));
    HashChainInsertUpTo(&finder, data.data(), pos + 1);
    MatchCandidate found[4];
    uint32_t count = HashChainFind(&finder, data.data(), pos, 3, 258, pos, 64, 258, found, 4);
    HashChainFree(&finder);
    ASSERT_GE(count, 1u);
    EXPECT_EQ(hash_bytes, found[count - 1].length);
    EXPECT_EQ(distance, found[count - 1].distance);
  }
}

// 100,000 random bytes, then 500 sites 400 bytes apart. At a site p the
// bytes p..p+3 repeat those 257 to 296 back (then differ: a short match),
// and p+2..p+41 repeat 40 bytes of the random part (a new distance at each
// site, the bytes before them different). Looking one position ahead finds
// only the short match's shorter rest at p+1, so that parse takes the short
// match and then the rest of the long one: two matches a site. Looking two
// ahead finds the long one at p+2: one match and two literals.
Bytes ShortMatchBeforeALongOne(uint32_t* sites) {
  Bytes data = RandomBytes(300000, 91);
  const uint32_t random_part = 100000, spacing = 400, long_length = 40, short_length = 4;
  *sites = 0;
  for (uint32_t k = 0; random_part + spacing * k + spacing <= data.size(); k++) {
    uint32_t p = random_part + spacing * k;
    uint32_t long_source = 2 + 190 * k;  // in the random part, no two copies overlapping
    uint32_t near = 257 + k % 40;
    for (uint32_t j = 0; j < long_length; j++) data[p + 2 + j] = data[long_source + j];
    for (uint32_t j = 0; j < 2; j++) {
      if (data[p + j] == data[long_source - 2 + j]) data[p + j] ^= 0x01;
    }
    for (uint32_t j = 2; j < short_length; j++) data[p - near + j] = data[p + j];
    data[p] = data[p - near];
    data[p + 1] = data[p + 1 - near];
    if (data[p + short_length] == data[p + short_length - near]) data[p + short_length - near] ^= 0x01;
    ++*sites;
  }
  return data;
}

TEST(LazyParse, LooksTwoPositionsPastAShortMatchForALongOne) {
  uint32_t sites = 0;
  std::vector<SourceEntry> entries = {{"data.bin", ShortMatchBeforeALongOne(&sites)}};
  struct LevelCase {
    int level;
    double matches_per_site;  // at least (looking one ahead) or at most (two)
    int at_most;
  };
  // Level 5 looks one position ahead: it shows that the data calls for the
  // look two positions ahead, which the default level takes.
  for (const LevelCase& c : {LevelCase{5, 1.9, 0}, LevelCase{6, 1.2, 1}}) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    PackScratch scratch;
    WriteSourceEntries(scratch.source, entries);
    PackCall call;
    call.level = c.level;
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
    ASSERT_EQ(0u, report.stored_entries);
    const SymbolStats& s = report.symbols;
    // Near pairs left out: random bytes hold some hundreds of them by chance
    // (and about one chance match of three bytes or more in eight sites).
    double matches = static_cast<double>(s.normal_matches + s.recent_matches[0] + s.recent_matches[1] +
                                         s.recent_matches[2] + s.recent_matches[3] + s.repeat_last);
    if (c.at_most) {
      EXPECT_LE(matches, c.matches_per_site * sites);
    } else {
      EXPECT_GE(matches, c.matches_per_site * sites);
    }
    ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
  }
}

}  // namespace
