// Finding the archive inside the setup file and walking its blocks.
//
// The archive may start at the file's first byte or anywhere a scan of file
// offsets 7 to 250,005 finds its signature; nothing in the executable records
// where. Headers are read with one read each and positions reached by seeking,
// so the data areas of passed-over blocks are never read.
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

const unsigned char kMarkerBlock[kMarkerSize] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// The older format 1 starts its main header with "RE~^" and is recognised
// only together with "RSFX" at file offset 28.
static const unsigned char kLegacySignature[4] = {0x52, 0x45, 0x7E, 0x5E};
static const unsigned char kLegacyTag[4] = {'R', 'S', 'F', 'X'};
enum { kLegacyTagOffset = 28 };

static uint16_t Read16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
static uint32_t Read32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

int ReadFixedHeader(ExtractContext* context, int kind) {
  unsigned char bytes[kFileHeaderSize] = {0};
  if (kind == kMainBlock) {
    int count = static_cast<int>(fread(bytes, 1, kMainHeaderSize, context->archive_stream));
    MainHeader* header = &context->main_header;
    header->header_crc = Read16(bytes + 0);
    header->block_type = bytes[2];
    header->flags = Read16(bytes + 3);
    header->header_size = Read16(bytes + 5);
    header->reserved_1 = Read16(bytes + 7);
    header->reserved_2 = Read32(bytes + 9);
    return count;
  }
  // A header cut off by the end of the file leaves zeros in the fields it did
  // not reach; a cut-off header_size below 7 ends the walk.
  int count = static_cast<int>(fread(bytes, 1, kFileHeaderSize, context->archive_stream));
  FileHeader* header = &context->file_header;
  header->header_crc = Read16(bytes + 0);
  header->block_type = bytes[2];
  header->flags = Read16(bytes + 3);
  header->header_size = Read16(bytes + 5);
  header->packed_size = Read32(bytes + 7);
  header->unpacked_size = Read32(bytes + 11);
  header->host_system = bytes[15];
  header->data_crc = Read32(bytes + 16);
  header->dos_time = Read32(bytes + 20);
  header->format_version = bytes[24];
  header->method = bytes[25];
  header->name_length = Read16(bytes + 26);
  header->attributes = Read32(bytes + 28);
  return count;
}

static int VolumeResult(const ExtractContext* context, int otherwise) {
  return (context->main_header.flags & kMainVolume) ? 2 : otherwise;
}

// Tests the candidate 'R' at buffer index i (file offset position + i) of the
// n bytes read; returns the LocateResult, or 0 when it is no signature.
static int TryCandidate(ExtractContext* context, const unsigned char* buffer, long n,
                        long i, long position) {
  long file_offset = position + i;
  if (i + 4 <= n && std::memcmp(buffer + i, kLegacySignature, 4) == 0) {
    long tag = kLegacyTagOffset - position;
    if (tag >= 0 && tag + 4 <= n && std::memcmp(buffer + tag, kLegacyTag, 4) == 0) {
      context->format = kFormatLegacy;
      fseek(context->archive_stream, file_offset, SEEK_SET);
      ReadFixedHeader(context, kMainBlock);
      return 3;
    }
  }
  if (i + 10 <= n && std::memcmp(buffer + i, kMarkerBlock, kMarkerSize) == 0 &&
      buffer[i + 9] == kMainBlock) {
    context->format = kFormatRar;
    fseek(context->archive_stream, file_offset, SEEK_SET);
    if (fread(context->marker, 1, kMarkerSize, context->archive_stream) != kMarkerSize) return 0;
    ReadFixedHeader(context, kMainBlock);
    return VolumeResult(context, 3);
  }
  return 0;
}

int LocateArchive(ExtractContext* context) {
  context->format = kFormatNone;
  if (fread(context->marker, 1, kMarkerSize, context->archive_stream) != kMarkerSize) return 0;
  if (std::memcmp(context->marker, kMarkerBlock, kMarkerSize) == 0) {
    context->format = kFormatRar;
    if (ReadFixedHeader(context, kMainBlock) < kMainHeaderSize) return 0;
    return VolumeResult(context, 1);
  }

  unsigned char* buffer = static_cast<unsigned char*>(calloc(kScanBufferSize, 1));
  if (buffer == nullptr) return 0;
  long position = ftell(context->archive_stream);
  long n = static_cast<long>(fread(buffer, 1, kScanReadSize, context->archive_stream));
  int result = 0;
  for (long i = 0; i < n && result == 0; i++) {
    const void* next = std::memchr(buffer + i, 'R', static_cast<size_t>(n - i));
    if (next == nullptr) break;
    i = static_cast<const unsigned char*>(next) - buffer;
    result = TryCandidate(context, buffer, n, i, position);
  }
  free(buffer);
  return result;
}

void NormaliseEntry(ExtractContext* context) {
  FileHeader* header = &context->file_header;
  if (header->host_system > kHostWin32) {
    bool directory = (header->flags & kEntryDictionaryMask) == kEntryDictionaryMask;
    header->attributes = directory ? kAttributeDirectory : kAttributeArchive;
  }
  for (char* c = context->name; *c != '\0'; c++) {
    if (*c == '/') *c = '\\';
  }
}

int NextBlock(ExtractContext* context, int request) {
  const int wanted = request & 0xFF;
  const bool with_sub_blocks = (request & 0x8000) != 0;
  const FileHeader saved = context->file_header;
  FileHeader* header = &context->file_header;
  int count;
  for (;;) {
    context->block_start = static_cast<int32_t>(ftell(context->archive_stream));
    count = ReadFixedHeader(context, kFileBlock);
    if (count != 0) {
      if (header->header_size < 7) return 0;
      // Positions are signed 32-bit: a size that wraps past the start ends
      // the walk instead of walking backwards.
      uint32_t next = static_cast<uint32_t>(context->block_start) + header->header_size;
      if (header->flags & kBlockHasData) next += header->packed_size;
      context->next_block = static_cast<int32_t>(next);
      if (context->next_block <= context->block_start) return 0;
    }
    if (count == 0 || wanted == 0 || header->block_type == wanted ||
        (header->block_type == kSubBlock && with_sub_blocks)) {
      break;
    }
    fseek(context->archive_stream, context->next_block, SEEK_SET);
  }
  context->last_block_type = header->block_type;
  if (wanted == kFileBlock && header->block_type == kFileBlock && count > 0) {
    if (header->name_length > kPathMaxLength) header->name_length = kPathMaxLength;
    size_t got = fread(context->name, 1, header->name_length, context->archive_stream);
    context->name[got] = '\0';
    count += header->name_length;
    NormaliseEntry(context);
    return count;
  }
  context->file_header = saved;
  fseek(context->archive_stream, context->block_start, SEEK_SET);
  return count;
}
