// The data checksums: CRC-32 through the context's table and the 16-bit
// legacy sum of the older format.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "archive/crc32_paths.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace {

const unsigned char kCheckText[] = "123456789";

TEST(Crc32, TableIsTheStandardReflectedOne) {
  uint32_t table[256];
  BuildCrcTable(table);
  EXPECT_EQ(0x00000000u, table[0]);
  EXPECT_EQ(0x77073096u, table[1]);
  EXPECT_EQ(0xEDB88320u, table[128]);
  EXPECT_EQ(0x2D02EF8Du, table[255]);
}

TEST(Crc32, ComplementedUpdateFromAllOnesIsTheStandardCheckValue) {
  uint32_t table[256];
  BuildCrcTable(table);
  EXPECT_EQ(0xCBF43926u, ~Crc32Update(table, 0xFFFFFFFFu, kCheckText, 9));
  // Done in two pieces, the running value carries over.
  uint32_t running = Crc32Update(table, 0xFFFFFFFFu, kCheckText, 4);
  EXPECT_EQ(0xCBF43926u, ~Crc32Update(table, running, kCheckText + 4, 5));
  // No bytes: the running value comes back unchanged.
  EXPECT_EQ(0x12345678u, Crc32Update(table, 0x12345678u, kCheckText, 0));
  Bytes pattern = PatternBytes(100000, 17);
  EXPECT_EQ(ReferenceCrc32(pattern), ~Crc32Update(table, 0xFFFFFFFFu, pattern.data(), pattern.size()));
}

// Long buffers take one of the wide paths (lanes of four-byte words, or
// carry-less multiplication on the widest vectors the processor has). Each
// that this processor can run, and the update that picks one, must give the
// bitwise CRC at every length across the paths' block sizes (up to three
// blocks of the widest), at every start offset, and in pieces that split a
// block.
uint32_t UpdateThroughLanes(const uint32_t* table, uint32_t running, const uint8_t* bytes, size_t count) {
  return count >= kLanesMinBytes ? Crc32Lanes(table, running, bytes, count) : Crc32Update(table, running, bytes, count);
}

uint32_t UpdateThroughCarryless(const uint32_t* table, uint32_t running, const uint8_t* bytes, size_t count) {
  return count >= kCarrylessMinBytes ? Crc32Carryless(table, running, bytes, count)
                                     : Crc32Update(table, running, bytes, count);
}

uint32_t UpdateThroughCarryless256(const uint32_t* table, uint32_t running, const uint8_t* bytes, size_t count) {
  return count >= kCarryless256MinBytes ? Crc32Carryless256(table, running, bytes, count)
                                        : Crc32Update(table, running, bytes, count);
}

uint32_t UpdateThroughCarryless512(const uint32_t* table, uint32_t running, const uint8_t* bytes, size_t count) {
  return count >= kCarryless512MinBytes ? Crc32Carryless512(table, running, bytes, count)
                                        : Crc32Update(table, running, bytes, count);
}

TEST(Crc32, EveryPathLengthOffsetAndSplitMatchesTheBitwiseDefinition) {
  uint32_t table[256];
  BuildCrcTable(table);
  Bytes pattern = PatternBytes(3 * kCarryless512MinBytes + 100, 91);
  typedef uint32_t (*Update)(const uint32_t*, uint32_t, const uint8_t*, size_t);
  struct Path {
    const char* name;
    Update update;
  };
  std::vector<Path> paths = {{"update", Crc32Update}, {"lanes", UpdateThroughLanes}};
  const int width = Crc32CarrylessWidth();
  if (width >= 128) paths.push_back({"carry-less", UpdateThroughCarryless});
  if (width >= 256) paths.push_back({"carry-less 256", UpdateThroughCarryless256});
  if (width >= 512) paths.push_back({"carry-less 512", UpdateThroughCarryless512});
  // The widths a processor of the benchmark's kind has; on others the test
  // says which paths it could not hold to the definition.
  if (width < 512) std::printf("carry-less width %d: the wider paths are not checked here\n", width);
  for (const Path& path : paths) {
    for (size_t offset = 0; offset < 16; offset++) {
      for (size_t length = 0; length + offset <= pattern.size(); length++) {
        const uint8_t* start = pattern.data() + offset;
        uint32_t expected = ReferenceCrc32(start, length);
        ASSERT_EQ(expected, ~path.update(table, 0xFFFFFFFFu, start, length))
            << path.name << " offset " << offset << " length " << length;
        size_t split = length / 3;
        uint32_t running = path.update(table, 0xFFFFFFFFu, start, split);
        ASSERT_EQ(expected, ~path.update(table, running, start + split, length - split))
            << path.name << " offset " << offset << " length " << length << " split " << split;
      }
    }
  }
}

TEST(LegacySum16, AddsThenRotates) {
  const unsigned char abc[] = "abc";
  EXPECT_EQ(0x0556, LegacySum16(0, abc, 3));
  EXPECT_EQ(0x0556, LegacySum16(LegacySum16(0, abc, 1), abc + 1, 2));
  // The top bit rotates into the low bit; the sum wraps at 16 bits.
  const unsigned char one[] = {0x01}, two[] = {0x02};
  EXPECT_EQ(0x0001, LegacySum16(0x7FFF, one, 1)) << "0x8000 rotated";
  EXPECT_EQ(0x0002, LegacySum16(0xFFFF, two, 1)) << "0x10001 wraps to 0x0001, rotated";
  Bytes pattern = PatternBytes(5000, 23);
  EXPECT_EQ(ReferenceLegacySum16(pattern), LegacySum16(0, pattern.data(), pattern.size()));
}

TEST(DataChecksum, KindOneIsTheLegacySumOfTheLowHalf) {
  ContextHolder context = NewContext();
  const unsigned char abc[] = "abc";
  EXPECT_EQ(0x0556u, DataChecksum(context.get(), 0xABCD0000u, abc, 3, kChecksumLegacy))
      << "the high half is ignored and the result widened with zeros";
  EXPECT_EQ(0xCBF43926u, ~DataChecksum(context.get(), 0xFFFFFFFFu, kCheckText, 9, kChecksumCrc32));
  EXPECT_EQ(0xCBF43926u, ~DataChecksum(context.get(), 0xFFFFFFFFu, kCheckText, 9, 0))
      << "any kind but 1 is CRC-32";
}

}  // namespace
