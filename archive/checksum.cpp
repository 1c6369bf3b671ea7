// The two data checksums of the archive format: the standard reflected
// CRC-32 (format 2) and the 16-bit add-and-rotate sum of the older format 1.
#include <cstring>

#include "archive/archive.h"
#include "archive/crc32_paths.h"

// ---- Six lanes of four-byte words ------------------------------------------------

// The register is linear in the bytes that went into it: the final register
// is the XOR of what each byte contributes, carried through the zero bytes
// behind it. So blocks of kCrcLanes words of four bytes are taken in lanes:
// lane k holds what its own earlier words contribute, carried to the start of
// its word in the next block, and folds that word in with four lookups,
// independent of the other lanes. lane_table[j][b] is the contribution of byte
// b at offset j of a word, carried through the 3 - j bytes after it in its word
// and the (kCrcLanes - 1) words of the other lanes. The last block goes word
// by word, gathering the lanes on the way. Four-byte words suit 32-bit and
// 64-bit processors alike; six lanes measured best over both (five and eight
// within a tenth). The byte table and the lane tables are derived here once,
// at compile time; BuildCrcTable copies the byte table out.
enum { kCrcLanes = 6, kCrcWordBytes = 4, kCrcBlockBytes = kCrcLanes * kCrcWordBytes };

struct CrcLaneTable {
  uint32_t byte_step[256];  // polynomial 0xEDB88320, reflected: the table of BuildCrcTable
  uint32_t lane_table[kCrcWordBytes][256];
};

static constexpr CrcLaneTable MakeCrcLaneTable() {
  CrcLaneTable table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table.byte_step[i] = c;
  }
  for (int j = 0; j < kCrcWordBytes; j++) {
    const int zero_bytes = (kCrcWordBytes - 1 - j) + (kCrcLanes - 1) * kCrcWordBytes;
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = table.byte_step[i];
      for (int z = 0; z < zero_bytes; z++) c = (c >> 8) ^ table.byte_step[c & 0xFF];
      table.lane_table[j][i] = c;
    }
  }
  return table;
}

static constexpr CrcLaneTable kCrcLaneTable = MakeCrcLaneTable();

// The byte table of the CRC-32 of ZIP, PNG and zlib (polynomial 0xEDB88320,
// reflected, one entry per byte value), built once at compile time above.
void BuildCrcTable(uint32_t crc_table[256]) {
  std::memcpy(crc_table, kCrcLaneTable.byte_step, sizeof kCrcLaneTable.byte_step);
}

// Four bytes as the little-endian number that the reflected register sees:
// one load on a little-endian machine, else byte by byte.
static inline uint32_t LoadLittle32(const unsigned char* p) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
#else
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
#endif
}

// What one word (already XORed with its lane's register) contributes at the
// start of the lane's next word.
static inline uint32_t LaneStep(uint32_t word) {
  const uint32_t(*t)[256] = kCrcLaneTable.lane_table;
  return t[0][word & 0xFF] ^ t[1][(word >> 8) & 0xFF] ^ t[2][(word >> 16) & 0xFF] ^ t[3][word >> 24];
}

static inline uint32_t BytesStep(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                                 size_t count) {
  for (size_t i = 0; i < count; i++) running = crc_table[(running ^ bytes[i]) & 0xFF] ^ (running >> 8);
  return running;
}

uint32_t Crc32Lanes(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes, size_t count) {
  static_assert(kLanesMinBytes >= 2 * kCrcBlockBytes, "one block of lanes and one to gather them");
  static_assert(kCrcLanes == 6, "the loop below names each lane");
  uint32_t lane0 = running, lane1 = 0, lane2 = 0, lane3 = 0, lane4 = 0, lane5 = 0;
  size_t blocks = count / kCrcBlockBytes - 1;  // the last whole block gathers the lanes
  for (; blocks > 0; blocks--, bytes += kCrcBlockBytes) {
    lane0 = LaneStep(lane0 ^ LoadLittle32(bytes));
    lane1 = LaneStep(lane1 ^ LoadLittle32(bytes + 4));
    lane2 = LaneStep(lane2 ^ LoadLittle32(bytes + 8));
    lane3 = LaneStep(lane3 ^ LoadLittle32(bytes + 12));
    lane4 = LaneStep(lane4 ^ LoadLittle32(bytes + 16));
    lane5 = LaneStep(lane5 ^ LoadLittle32(bytes + 20));
  }
  running = BytesStep(crc_table, lane0, bytes, 4);
  running = BytesStep(crc_table, running ^ lane1, bytes + 4, 4);
  running = BytesStep(crc_table, running ^ lane2, bytes + 8, 4);
  running = BytesStep(crc_table, running ^ lane3, bytes + 12, 4);
  running = BytesStep(crc_table, running ^ lane4, bytes + 16, 4);
  running = BytesStep(crc_table, running ^ lane5, bytes + 20, 4);
  bytes += kCrcBlockBytes;
  return BytesStep(crc_table, running, bytes, count % kCrcBlockBytes);
}

// -1 until the first long update has asked the processor, then what
// Crc32CarrylessWidth said (a process-wide cache of a fact about the
// processor).
static int CarrylessWidth = -1;

// Neither complements at the start nor at the end: callers start from
// 0xFFFFFFFF and compare with the complement of the stored value. crc_table
// is the table of BuildCrcTable (the only one there is); the lanes use tables
// derived from the same polynomial. Long buffers go by carry-less
// multiplication on the widest vectors the processor has.
uint32_t Crc32Update(const uint32_t crc_table[256], uint32_t running,
                     const unsigned char* bytes, size_t count) {
  if (count < kLanesMinBytes) return BytesStep(crc_table, running, bytes, count);
  if (count >= kCarrylessMinBytes) {
    if (CarrylessWidth < 0) CarrylessWidth = Crc32CarrylessWidth();
    if (CarrylessWidth == 512 && count >= kCarryless512MinBytes) return Crc32Carryless512(crc_table, running, bytes, count);
    if (CarrylessWidth >= 256 && count >= kCarryless256MinBytes) return Crc32Carryless256(crc_table, running, bytes, count);
    if (CarrylessWidth >= 128) return Crc32Carryless(crc_table, running, bytes, count);
  }
  return Crc32Lanes(crc_table, running, bytes, count);
}

// ---- Older format -----------------------------------------------------------

uint16_t LegacySum16(uint16_t running, const unsigned char* bytes, size_t count) {
  uint32_t s = running;
  for (size_t i = 0; i < count; i++) {
    s = (s + bytes[i]) & 0xFFFF;
    s = ((s << 1) | (s >> 15)) & 0xFFFF;
  }
  return static_cast<uint16_t>(s);
}

uint32_t DataChecksum(const ExtractContext* context, uint32_t running,
                      const unsigned char* bytes, size_t count, int kind) {
  if (kind == kChecksumLegacy) return LegacySum16(static_cast<uint16_t>(running), bytes, count);
  return Crc32Update(context->crc_table, running, bytes, count);
}
