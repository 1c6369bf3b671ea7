// The two data checksums of the archive format: the standard reflected
// CRC-32 (format 2) and the 16-bit add-and-rotate sum of the older format 1.
#include "archive/archive.h"

// The table of the CRC-32 of ZIP, PNG and zlib: polynomial 0xEDB88320,
// reflected, one entry per byte value.
void BuildCrcTable(uint32_t crc_table[256]) {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    crc_table[i] = c;
  }
}

// ---- Sixteen bytes at a time ----------------------------------------------

// Slicing by 16: row[k][b] is the CRC register after byte b followed by k zero
// bytes, so the sixteen bytes of a group each pick one row entry and the XOR
// of the sixteen entries advances the register over the whole group. Row 0 is
// the table of BuildCrcTable; the others follow from it by k steps of the
// byte update, derived here at compile time.
enum { kCrcSliceCount = 16 };

struct CrcSliceTable {
  uint32_t row[kCrcSliceCount][256];
};

static constexpr CrcSliceTable MakeCrcSliceTable() {
  CrcSliceTable table{};
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; bit++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table.row[0][i] = c;
  }
  for (int k = 1; k < kCrcSliceCount; k++) {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t previous = table.row[k - 1][i];
      table.row[k][i] = (previous >> 8) ^ table.row[0][previous & 0xFF];
    }
  }
  return table;
}

static constexpr CrcSliceTable kCrcSlices = MakeCrcSliceTable();

// Four bytes as the little-endian number that the reflected register sees
// (compilers turn this into one load).
static inline uint32_t LoadLittle32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Neither complements at the start nor at the end: callers start from
// 0xFFFFFFFF and compare with the complement of the stored value. crc_table
// is the table of BuildCrcTable (the only one there is); groups of sixteen
// bytes go through the wider rows derived from the same polynomial, the rest
// byte by byte.
uint32_t Crc32Update(const uint32_t crc_table[256], uint32_t running,
                     const unsigned char* bytes, size_t count) {
  const uint32_t(*row)[256] = kCrcSlices.row;
  while (count >= kCrcSliceCount) {
    uint32_t a = running ^ LoadLittle32(bytes);
    uint32_t b = LoadLittle32(bytes + 4);
    uint32_t c = LoadLittle32(bytes + 8);
    uint32_t d = LoadLittle32(bytes + 12);
    running = row[15][a & 0xFF] ^ row[14][(a >> 8) & 0xFF] ^ row[13][(a >> 16) & 0xFF] ^ row[12][a >> 24] ^
              row[11][b & 0xFF] ^ row[10][(b >> 8) & 0xFF] ^ row[9][(b >> 16) & 0xFF] ^ row[8][b >> 24] ^
              row[7][c & 0xFF] ^ row[6][(c >> 8) & 0xFF] ^ row[5][(c >> 16) & 0xFF] ^ row[4][c >> 24] ^
              row[3][d & 0xFF] ^ row[2][(d >> 8) & 0xFF] ^ row[1][(d >> 16) & 0xFF] ^ row[0][d >> 24];
    bytes += kCrcSliceCount;
    count -= kCrcSliceCount;
  }
  for (size_t i = 0; i < count; i++) running = crc_table[(running ^ bytes[i]) & 0xFF] ^ (running >> 8);
  return running;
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
