// Writing the archive: marker block, main header, file headers (patched once
// an entry's packed size and checksum are known), entry data (enciphered when
// a password is set) and the end-of-archive block, field by field as
// archive/format.h lays them out.
#ifndef QZ_ARCHIVE_ARCHIVE_WRITER_H
#define QZ_ARCHIVE_ARCHIVE_WRITER_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "archive/archive.h"

// The file header fields the packer sets; the rest are fixed (host 2,
// version 20, dictionary bits 0x0080, data area flag 0x8000).
struct EntryHeader {
  const char* name;        // '\' separators, 8-bit ANSI, at most 259 bytes
  uint32_t name_length;
  uint32_t packed_size;
  uint32_t unpacked_size;
  uint32_t data_crc;       // standard CRC-32 of the plain data
  uint32_t dos_time;
  uint32_t attributes;
  int stored;              // method 0x30, else 0x35
  int solid;               // continues the decoder state of the entry before
  int encrypted;
};

// Bytes of the file header for an entry (32 + name length), checksum included.
uint32_t EncodeEntryHeader(const uint32_t crc_table[256], const EntryHeader* header,
                           unsigned char* out);
// Marker block and main header (flags 0x0008, solid), 20 bytes.
enum { kArchiveStartSize = kMarkerSize + kMainHeaderSize };
void EncodeArchiveStart(const uint32_t crc_table[256], unsigned char* out);
// The end-of-archive block (type 0x7B), kEndBlockSize bytes.
void EncodeClosingBlock(const uint32_t crc_table[256], unsigned char* out);

// The data area of one entry on its way to the file: bytes are enciphered in
// 16-byte blocks in order when a password is set, and the last block is
// padded with zero bytes.
struct PackedOutput {
  FILE* file;
  ExtractContext* cipher;  // null: not enciphered
  unsigned char pending[16];
  uint32_t pending_count;
  uint64_t written;        // bytes given to the file
  int failed;              // a write fell short
};

// Starts an entry's data at the file's current position; with a cipher the
// key is set up afresh from the password.
void BeginPackedOutput(PackedOutput* output, FILE* file, ExtractContext* cipher,
                       const char* password);
void WritePacked(PackedOutput* output, const unsigned char* bytes, size_t count);
// Pads and enciphers the last block; returns the entry's packed size.
uint64_t FinishPackedOutput(PackedOutput* output);

// Packed size of `count` bytes once padded for the cipher.
inline uint64_t PaddedSize(uint64_t count, int encrypted) {
  return encrypted ? (count + 15) / 16 * 16 : count;
}

#endif  // QZ_ARCHIVE_ARCHIVE_WRITER_H
