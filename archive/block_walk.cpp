// Finding the archive inside the setup file and walking its blocks.
//
// The archive may start at the file's first byte or anywhere a scan of file
// offsets 7 to 250,005 finds its signature; nothing in the executable records
// where. Headers are read with one read each and positions reached by seeking,
// so the data areas of passed-over blocks are never read.
//
// The archive ends at its end-of-archive block, and in a signed setup file no
// later than the certificate table: Authenticode signs the file without that
// table, which can be padded with anything after signing, so nothing there
// may be read as part of the archive.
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

// ---- Where the archive ends ----------------------------------------------------

// PE layout (Microsoft's PE format): the DOS header holds the offset of the
// "PE\0\0" signature at 0x3C; behind the signature come the 20-byte COFF
// header (the optional header's size at +16) and the optional header, whose
// magic tells PE32 (0x10B) from PE32+ (0x20B). The data directories, 8 bytes
// each, follow the count of directories at +92 (PE32) or +108 (PE32+); entry
// 4, the certificate table, alone holds a file offset instead of an address.
enum {
  kDosHeaderSize = 64,
  kPeOffsetAt = 0x3C,
  kCoffHeaderSize = 20,
  kOptionalSizeAt = 4 + 16,  // from the signature
  kOptionalHeaderAt = 4 + kCoffHeaderSize,
  kPe32Magic = 0x10B,
  kPe32PlusMagic = 0x20B,
  kPe32DirectoryCountAt = 92,
  kPe32PlusDirectoryCountAt = 108,
  kCertificateDirectory = 4,
  kDirectorySize = 8,
  // Signature, COFF header and a PE32+ optional header up to the end of the
  // certificate entry.
  kPeHeadersRead = kOptionalHeaderAt + kPe32PlusDirectoryCountAt + 4 + (kCertificateDirectory + 1) * kDirectorySize,
};

// The certificate table's offset from the bytes at the PE signature (got of
// them read), or 0.
static uint32_t CertificateTableIn(const unsigned char* pe, size_t got) {
  if (got < kOptionalHeaderAt + 2 || std::memcmp(pe, "PE\0\0", 4) != 0) return 0;
  const uint32_t optional_size = Read16(pe + kOptionalSizeAt);
  const unsigned char* optional = pe + kOptionalHeaderAt;
  uint32_t count_at;
  switch (Read16(optional)) {
    case kPe32Magic: count_at = kPe32DirectoryCountAt; break;
    case kPe32PlusMagic: count_at = kPe32PlusDirectoryCountAt; break;
    default: return 0;
  }
  const uint32_t entry_at = count_at + 4 + kCertificateDirectory * kDirectorySize;
  if (optional_size < entry_at + kDirectorySize || got < kOptionalHeaderAt + entry_at + kDirectorySize) return 0;
  if (Read32(optional + count_at) <= kCertificateDirectory) return 0;
  const uint32_t offset = Read32(optional + entry_at);
  const uint32_t size = Read32(optional + entry_at + 4);
  return size != 0 ? offset : 0;
}

uint32_t CertificateTableOffset(FILE* stream) {
  const long position = ftell(stream);
  uint32_t offset = 0;
  unsigned char dos[kDosHeaderSize];
  if (fseek(stream, 0, SEEK_SET) == 0 && fread(dos, 1, sizeof dos, stream) == sizeof dos &&
      dos[0] == 'M' && dos[1] == 'Z') {
    const uint32_t pe_at = Read32(dos + kPeOffsetAt);
    unsigned char pe[kPeHeadersRead];
    if (pe_at <= 0x7FFFFFFFu && fseek(stream, static_cast<long>(pe_at), SEEK_SET) == 0) {
      offset = CertificateTableIn(pe, fread(pe, 1, sizeof pe, stream));
    }
  }
  fseek(stream, position, SEEK_SET);
  return offset;
}

size_t ReadArchiveBytes(ExtractContext* context, FILE* stream, void* buffer, size_t count) {
  if (context->archive_end != 0) {
    const long position = ftell(stream);
    if (position < 0 || static_cast<uint32_t>(position) >= context->archive_end) return 0;
    const size_t left = context->archive_end - static_cast<uint32_t>(position);
    if (count > left) count = left;
  }
  return fread(buffer, 1, count, stream);
}

// ---- Headers and location ------------------------------------------------------------

static int ReadHeaderBytes(ExtractContext* context, unsigned char* bytes, size_t count) {
  return static_cast<int>(ReadArchiveBytes(context, context->archive_stream, bytes, count));
}

int ReadFixedHeader(ExtractContext* context, int kind) {
  unsigned char bytes[kFileHeaderSize] = {0};
  if (kind == kMainBlock) {
    int count = ReadHeaderBytes(context, bytes, kMainHeaderSize);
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
  int count = ReadHeaderBytes(context, bytes, kFileHeaderSize);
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
    if (ReadHeaderBytes(context, context->marker, kMarkerSize) != kMarkerSize) return 0;
    ReadFixedHeader(context, kMainBlock);
    return VolumeResult(context, 3);
  }
  return 0;
}

int LocateArchive(ExtractContext* context) {
  context->format = kFormatNone;
  context->archive_end = CertificateTableOffset(context->archive_stream);
  if (ReadHeaderBytes(context, context->marker, kMarkerSize) != kMarkerSize) return 0;
  if (std::memcmp(context->marker, kMarkerBlock, kMarkerSize) == 0) {
    context->format = kFormatRar;
    if (ReadFixedHeader(context, kMainBlock) < kMainHeaderSize) return 0;
    return VolumeResult(context, 1);
  }

  unsigned char* buffer = static_cast<unsigned char*>(calloc(kScanBufferSize, 1));
  if (buffer == nullptr) return 0;
  long position = ftell(context->archive_stream);
  long n = static_cast<long>(ReadArchiveBytes(context, context->archive_stream, buffer, kScanReadSize));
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
    // Nothing behind the end-of-archive block belongs to the archive: the
    // walk ends there as at the end of the file.
    if (count != 0 && header->block_type == kEndBlock) count = 0;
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
    size_t got = ReadArchiveBytes(context, context->archive_stream, context->name, header->name_length);
    context->name[got] = '\0';
    count += header->name_length;
    NormaliseEntry(context);
    return count;
  }
  context->file_header = saved;
  fseek(context->archive_stream, context->block_start, SEEK_SET);
  return count;
}
