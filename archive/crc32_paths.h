// The long-buffer paths of Crc32Update, named so that tests can hold each
// against the bitwise definition whichever one this processor takes: six
// table-driven lanes (portable, checksum.cpp) and carry-less multiplication
// on 128-, 256- or 512-bit vectors (x86 processors that have it,
// crc32_carryless.cpp).
#ifndef QZ_ARCHIVE_CRC32_PATHS_H
#define QZ_ARCHIVE_CRC32_PATHS_H

#include <cstddef>
#include <cstdint>

enum {
  kLanesMinBytes = 48,       // two blocks of the six 4-byte lanes
  kCarrylessMinBytes = 64,   // one block of the four 16-byte lanes
  kCarryless256MinBytes = 128,  // one block of the four 32-byte lanes
  kCarryless512MinBytes = 256,  // one block of the four 64-byte lanes
};

// The same result as Crc32Update for count >= kLanesMinBytes.
uint32_t Crc32Lanes(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes, size_t count);

// The widest vectors in bits whose carry-less multiplication this build, this
// processor and its operating system can run: 0 (none), 128 (Crc32Carryless),
// 256 (also Crc32Carryless256) or 512 (all three).
int Crc32CarrylessWidth();

// The same result as Crc32Update for count >= kCarrylessMinBytes (and
// kCarryless256MinBytes, kCarryless512MinBytes); crc_table is the table of
// BuildCrcTable (for the bytes the folding leaves).
uint32_t Crc32Carryless(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                        size_t count);
uint32_t Crc32Carryless256(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                           size_t count);
uint32_t Crc32Carryless512(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                           size_t count);

#endif  // QZ_ARCHIVE_CRC32_PATHS_H
