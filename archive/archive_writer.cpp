// Archive headers and entry data as the packer writes them.
#include "archive/archive_writer.h"

#include <cstring>

#include "decode/cipher.h"

enum {
  kEndOfArchiveFlags = 0x4000,  // as archivers write it; the walk only passes it
};

static void Put16(unsigned char* out, uint32_t value) {
  out[0] = static_cast<unsigned char>(value);
  out[1] = static_cast<unsigned char>(value >> 8);
}

static void Put32(unsigned char* out, uint32_t value) {
  for (int i = 0; i < 4; i++) out[i] = static_cast<unsigned char>(value >> (8 * i));
}

// header_crc: low 16 bits of the complemented CRC-32 of bytes 2..end.
static void PutHeaderCrc(const uint32_t crc_table[256], unsigned char* header, uint32_t size) {
  uint32_t crc = ~Crc32Update(crc_table, 0xFFFFFFFFu, header + 2, size - 2);
  Put16(header, crc & 0xFFFF);
}

uint32_t EncodeEntryHeader(const uint32_t crc_table[256], const EntryHeader* header,
                           unsigned char* out) {
  uint32_t flags = kBlockHasData | kEntryDictionary1M;
  if (header->solid) flags |= kEntrySolid;
  if (header->encrypted) flags |= kEntryEncrypted;
  uint32_t size = kFileHeaderSize + header->name_length;
  out[2] = kFileBlock;                          // block_type
  Put16(out + 3, flags);                        // flags
  Put16(out + 5, size);                         // header_size
  Put32(out + 7, header->packed_size);          // packed_size
  Put32(out + 11, header->unpacked_size);       // unpacked_size
  out[15] = kHostWin32;                         // host_system
  Put32(out + 16, header->data_crc);            // data_crc
  Put32(out + 20, header->dos_time);            // dos_time
  out[24] = kVersionMax;                        // format_version 2.0
  out[25] = header->stored ? kMethodStored : kMethodBest;  // method
  Put16(out + 26, header->name_length);         // name_length
  Put32(out + 28, header->attributes);          // attributes
  std::memcpy(out + kFileHeaderSize, header->name, header->name_length);  // name
  PutHeaderCrc(crc_table, out, size);           // header_crc
  return size;
}

void EncodeArchiveStart(const uint32_t crc_table[256], unsigned char* out) {
  std::memcpy(out, kMarkerBlock, kMarkerSize);
  unsigned char* main = out + kMarkerSize;
  main[2] = kMainBlock;             // block_type
  Put16(main + 3, kMainSolid);      // flags: solid archive
  Put16(main + 5, kMainHeaderSize); // header_size
  Put16(main + 7, 0);               // reserved_1
  Put32(main + 9, 0);               // reserved_2
  PutHeaderCrc(crc_table, main, kMainHeaderSize);
}

void EncodeClosingBlock(const uint32_t crc_table[256], unsigned char* out) {
  out[2] = kEndBlock;                 // block_type
  Put16(out + 3, kEndOfArchiveFlags); // flags
  Put16(out + 5, kClosingBlockSize);  // header_size
  PutHeaderCrc(crc_table, out, kClosingBlockSize);
}

// ---- Entry data ------------------------------------------------------------------

static void WriteRaw(PackedOutput* output, const unsigned char* bytes, size_t count) {
  if (count == 0) return;
  if (std::fwrite(bytes, 1, count, output->file) != count) output->failed = 1;
  output->written += count;
}

void BeginPackedOutput(PackedOutput* output, FILE* file, ExtractContext* cipher,
                       const char* password) {
  std::memset(output, 0, sizeof *output);
  output->file = file;
  output->cipher = cipher;
  if (cipher != nullptr) KeyEntry(cipher, password);
}

void WritePacked(PackedOutput* output, const unsigned char* bytes, size_t count) {
  if (output->cipher == nullptr) {
    WriteRaw(output, bytes, count);
    return;
  }
  // Whole blocks in order, each once: every block changes the key words.
  unsigned char block[4096];
  while (count > 0) {
    size_t take = 16 - output->pending_count;
    if (take > count) take = count;
    std::memcpy(output->pending + output->pending_count, bytes, take);
    output->pending_count += static_cast<uint32_t>(take);
    bytes += take;
    count -= take;
    if (output->pending_count < 16) break;
    size_t filled = 0;
    std::memcpy(block, output->pending, 16);
    EncipherBlock(output->cipher, block);
    filled = 16;
    output->pending_count = 0;
    while (count >= 16 && filled + 16 <= sizeof block) {
      std::memcpy(block + filled, bytes, 16);
      EncipherBlock(output->cipher, block + filled);
      filled += 16;
      bytes += 16;
      count -= 16;
    }
    WriteRaw(output, block, filled);
  }
}

uint64_t FinishPackedOutput(PackedOutput* output) {
  if (output->cipher != nullptr && output->pending_count > 0) {
    std::memset(output->pending + output->pending_count, 0, 16 - output->pending_count);
    EncipherBlock(output->cipher, output->pending);
    WriteRaw(output, output->pending, 16);
    output->pending_count = 0;
  }
  return output->written;
}
