// Archive headers and entry data as the packer writes them.
#include "archive/archive_writer.h"

#include <cstring>

#include "decode/cipher.h"

// header_crc: low 16 bits of the complemented CRC-32 of bytes 2..end.
static void PutHeaderCrc(const uint32_t crc_table[256], unsigned char* header, uint32_t size) {
  // Starting at the third byte leaves the checksum's own two bytes out, so every other header
  // field must be in place before this call.
  uint32_t crc = ~Crc32Update(crc_table, 0xFFFFFFFFu, header + kBlockTypeAt, size - kBlockTypeAt);
  Store16(header + kHeaderCrcAt, crc & 0xFFFF);
}

// The length depends only on the name: 10 bytes of name give 42. Encoding again with the final
// packed size and checksum therefore fits exactly over the first version, as long as the name
// stays the same.
uint32_t EncodeEntryHeader(const uint32_t crc_table[256], const EntryHeader* header,
                           unsigned char* out) {
  // NextBlock counts packed_size into the next block's position only with the data area flag, and
  // takes a file header without it as damage.
  uint32_t flags = kBlockHasData | kEntryDictionary1M;
  if (header->solid) flags |= kEntrySolid;
  if (header->encrypted) flags |= kEntryEncrypted;
  uint32_t size = kFileHeaderSize + header->name_length;
  out[kBlockTypeAt] = kFileBlock;
  Store16(out + kBlockFlagsAt, flags);
  Store16(out + kHeaderSizeAt, size);
  Store32(out + kPackedSizeAt, header->packed_size);
  Store32(out + kUnpackedSizeAt, header->unpacked_size);
  out[kHostSystemAt] = kHostWin32;
  Store32(out + kDataCrcAt, header->data_crc);
  Store32(out + kDosTimeAt, header->dos_time);
  out[kFormatVersionAt] = kVersionMax;  // 2.0
  out[kMethodAt] = header->stored ? kMethodStored : kMethodBest;
  Store16(out + kNameLengthAt, header->name_length);
  Store32(out + kAttributesAt, header->attributes);
  std::memcpy(out + kFileHeaderSize, header->name, header->name_length);
  PutHeaderCrc(crc_table, out, size);
  return size;
}

void EncodeArchiveStart(const uint32_t crc_table[256], unsigned char* out) {
  std::memcpy(out, kMarkerBlock, kMarkerSize);
  unsigned char* main = out + kMarkerSize;
  main[kBlockTypeAt] = kMainBlock;
  Store16(main + kBlockFlagsAt, kMainSolid);
  Store16(main + kHeaderSizeAt, kMainHeaderSize);
  Store16(main + kMainReserved1At, 0);
  Store32(main + kMainReserved2At, 0);
  PutHeaderCrc(crc_table, main, kMainHeaderSize);
}

// NextBlock ends the walk soundly here once CheckEndBlock has matched this checksum.
void EncodeClosingBlock(const uint32_t crc_table[256], unsigned char* out) {
  out[kBlockTypeAt] = kEndBlock;
  Store16(out + kBlockFlagsAt, kEndBlockFlags);
  Store16(out + kHeaderSizeAt, kEndBlockSize);
  PutHeaderCrc(crc_table, out, kEndBlockSize);
}

// ---- Entry data ------------------------------------------------------------------

static void WriteRaw(PackedOutput* output, const unsigned char* bytes, size_t count) {
  if (count == 0) return;
  // A short write still adds the full count to written, so the total is meaningful only while
  // failed is zero.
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

// With 5 bytes pending and 40 given, 11 complete the first block, 16 more are enciphered straight
// from the input, 32 bytes go out and 13 stay pending.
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
    // Still short of a block means the input is used up; the bytes wait for the next call or for
    // FinishPackedOutput.
    if (output->pending_count < 16) break;
    size_t filled = 0;
    std::memcpy(block, output->pending, 16);
    EncipherBlock(output->cipher, block);
    filled = 16;
    output->pending_count = 0;
    // The pending block took the first 16 of the 4096 bytes, so at most 255 more fit. Each is
    // copied first because EncipherBlock works in place and the caller's bytes are const.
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

// Call it after the entry's last WritePacked, since padding in mid-entry would put zeros between
// data bytes. With 13 bytes pending, 3 zeros are added; an entry that is empty or a multiple of 16
// long gets no extra block, in step with PaddedSize.
uint64_t FinishPackedOutput(PackedOutput* output) {
  if (output->cipher != nullptr && output->pending_count > 0) {
    std::memset(output->pending + output->pending_count, 0, 16 - output->pending_count);
    EncipherBlock(output->cipher, output->pending);
    WriteRaw(output, output->pending, 16);
    output->pending_count = 0;
  }
  return output->written;
}
