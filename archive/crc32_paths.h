// The two long-buffer paths of Crc32Update, named so that tests can hold
// each against the bitwise definition whichever one this processor takes:
// six table-driven lanes (portable, checksum.cpp) and carry-less
// multiplication (x86 processors that have it, crc32_carryless.cpp).
#ifndef QZ_ARCHIVE_CRC32_PATHS_H
#define QZ_ARCHIVE_CRC32_PATHS_H

#include <cstddef>
#include <cstdint>

enum {
  kLanesMinBytes = 48,       // two blocks of the six 4-byte lanes
  kCarrylessMinBytes = 64,   // one block of the four 16-byte lanes
};

// The same result as Crc32Update for count >= kLanesMinBytes.
uint32_t Crc32Lanes(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes, size_t count);

// Non-zero when this build and this processor can run Crc32Carryless.
int Crc32CarrylessAvailable();

// The same result as Crc32Update for count >= kCarrylessMinBytes; crc_table
// is the table of BuildCrcTable (for the bytes the folding leaves).
uint32_t Crc32Carryless(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                        size_t count);

#endif  // QZ_ARCHIVE_CRC32_PATHS_H
