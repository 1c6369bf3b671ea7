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

// Neither complements at the start nor at the end: callers start from
// 0xFFFFFFFF and compare with the complement of the stored value.
uint32_t Crc32Update(const uint32_t crc_table[256], uint32_t running,
                     const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) running = crc_table[(running ^ bytes[i]) & 0xFF] ^ (running >> 8);
  return running;
}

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
