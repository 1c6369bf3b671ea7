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
// may be read as part of the archive. What the walk checks on the way, so
// that a damaged copy never passes for a whole one, is listed in archive.h
// ("What the walk trusts").
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

const unsigned char kMarkerBlock[kMarkerSize] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};

// The older format 1 starts its main header with "RE~^" and is recognised
// only together with "RSFX" at file offset 28.
static const unsigned char kLegacySignature[4] = {0x52, 0x45, 0x7E, 0x5E};
static const unsigned char kLegacyTag[4] = {'R', 'S', 'F', 'X'};
enum { kLegacyTagOffset = 28 };

// ---- Where the archive ends ----------------------------------------------------

// The PE headers read to find the certificate table (archive/format.h):
// signature, COFF header and a PE32+ optional header up to the end of the
// certificate entry.
enum {
  kPeHeadersRead = kOptionalHeaderAt + kPe32PlusDirectoryCountAt + 4 + (kCertificateDirectory + 1) * kDirectorySize,
};

// The certificate table's offset from the bytes at the PE signature (got of
// them read), or 0.
static uint32_t CertificateTableIn(const unsigned char* pe, size_t got) {
  if (got < kOptionalHeaderAt + 2 || std::memcmp(pe, "PE\0\0", 4) != 0) return 0;
  const uint32_t optional_size = Load16(pe + kPeSignatureSize + kCoffOptionalSizeAt);
  const unsigned char* optional = pe + kOptionalHeaderAt;
  uint32_t count_at;
  switch (Load16(optional)) {
    case kPe32Magic: count_at = kPe32DirectoryCountAt; break;
    case kPe32PlusMagic: count_at = kPe32PlusDirectoryCountAt; break;
    default: return 0;
  }
  const uint32_t entry_at = count_at + 4 + kCertificateDirectory * kDirectorySize;
  if (optional_size < entry_at + kDirectorySize || got < kOptionalHeaderAt + entry_at + kDirectorySize) return 0;
  if (Load32(optional + count_at) <= kCertificateDirectory) return 0;
  const uint32_t offset = Load32(optional + entry_at);
  const uint32_t size = Load32(optional + entry_at + 4);
  return size != 0 ? offset : 0;
}

uint32_t CertificateTableOffset(FILE* stream) {
  const long position = ftell(stream);
  uint32_t offset = 0;
  unsigned char dos[kDosHeaderSize];
  if (fseek(stream, 0, SEEK_SET) == 0 && fread(dos, 1, sizeof dos, stream) == sizeof dos &&
      dos[0] == 'M' && dos[1] == 'Z') {
    const uint32_t pe_at = Load32(dos + kPeOffsetAt);
    unsigned char pe[kPeHeadersRead];
    if (pe_at <= 0x7FFFFFFFu && fseek(stream, static_cast<long>(pe_at), SEEK_SET) == 0) {
      offset = CertificateTableIn(pe, fread(pe, 1, sizeof pe, stream));
    }
  }
  fseek(stream, position, SEEK_SET);
  return offset;
}

// The archive stream's position, asked of the stream only when not known.
static long ArchivePosition(ExtractContext* context) {
  if (context->archive_at < 0) context->archive_at = ftell(context->archive_stream);
  return context->archive_at;
}

size_t ReadArchiveBytes(ExtractContext* context, FILE* stream, void* buffer, size_t count) {
  const bool walked = stream == context->archive_stream;
  if (context->archive_end != 0) {
    const long position = walked ? ArchivePosition(context) : ftell(stream);
    if (position < 0 || static_cast<uint32_t>(position) >= context->archive_end) return 0;
    const size_t left = context->archive_end - static_cast<uint32_t>(position);
    if (count > left) count = left;
  }
  const size_t got = fread(buffer, 1, count, stream);
  if (walked && context->archive_at >= 0) context->archive_at += static_cast<long>(got);
  return got;
}

int SeekArchive(ExtractContext* context, long offset) {
  if (context->archive_at >= 0 && context->archive_at == offset) return 0;
  if (fseek(context->archive_stream, offset, SEEK_SET) != 0) {
    context->archive_at = -1;
    return 1;
  }
  context->archive_at = offset;
  return 0;
}

// ---- Headers and location ------------------------------------------------------------

static int ReadHeaderBytes(ExtractContext* context, unsigned char* bytes, size_t count) {
  return static_cast<int>(ReadArchiveBytes(context, context->archive_stream, bytes, count));
}

// The seven bytes every block starts with, into either kind of header.
template <typename Header>
static void LoadBlockPrefix(const unsigned char* bytes, Header* header) {
  header->header_crc = Load16(bytes + kHeaderCrcAt);
  header->block_type = bytes[kBlockTypeAt];
  header->flags = Load16(bytes + kBlockFlagsAt);
  header->header_size = Load16(bytes + kHeaderSizeAt);
}

// Reads the 32 fixed bytes of a block as a file header into bytes and
// decodes them; returns the count read. A header cut off by the end of the
// file leaves zeros in the fields it did not reach.
static int ReadBlockHeader(ExtractContext* context, unsigned char* bytes) {
  std::memset(bytes, 0, kFileHeaderSize);
  int count = ReadHeaderBytes(context, bytes, kFileHeaderSize);
  FileHeader* header = &context->file_header;
  LoadBlockPrefix(bytes, header);
  header->packed_size = Load32(bytes + kPackedSizeAt);
  header->unpacked_size = Load32(bytes + kUnpackedSizeAt);
  header->host_system = bytes[kHostSystemAt];
  header->data_crc = Load32(bytes + kDataCrcAt);
  header->dos_time = Load32(bytes + kDosTimeAt);
  header->format_version = bytes[kFormatVersionAt];
  header->method = bytes[kMethodAt];
  header->name_length = Load16(bytes + kNameLengthAt);
  header->attributes = Load32(bytes + kAttributesAt);
  return count;
}

int ReadFixedHeader(ExtractContext* context, int kind) {
  unsigned char bytes[kFileHeaderSize] = {0};
  if (kind == kMainBlock) {
    int count = ReadHeaderBytes(context, bytes, kMainHeaderSize);
    MainHeader* header = &context->main_header;
    LoadBlockPrefix(bytes, header);
    header->reserved_1 = Load16(bytes + kMainReserved1At);
    header->reserved_2 = Load32(bytes + kMainReserved2At);
    return count;
  }
  return ReadBlockHeader(context, bytes);
}

// ---- Header checksums ----------------------------------------------------------------

// The running CRC-32 of a header's bytes from its third byte on.
static uint32_t HeaderCrcStart(const ExtractContext* context, const unsigned char* header, size_t count) {
  return Crc32Update(context->crc_table, 0xFFFFFFFFu, header + kBlockTypeAt, count - kBlockTypeAt);
}

// Reads the next count header bytes from the archive stream into the running
// CRC; the first keep of them also into kept. 0, or non-zero when the
// stream ends first.
static int FoldHeaderBytes(ExtractContext* context, uint32_t* crc, size_t count, char* kept, size_t keep) {
  unsigned char chunk[256];
  while (count > 0) {
    unsigned char* into = keep > 0 ? reinterpret_cast<unsigned char*>(kept) : chunk;
    size_t take = keep > 0 ? keep : sizeof chunk;
    if (take > count) take = count;
    if (ReadArchiveBytes(context, context->archive_stream, into, take) != take) return 1;
    *crc = Crc32Update(context->crc_table, *crc, into, take);
    count -= take;
    if (keep > 0) {
      kept += take;
      keep -= take;
    }
  }
  return 0;
}

// The stored checksum against the CRC of a header's bytes from its third on.
static bool HeaderCrcMatches(uint16_t stored, uint32_t running) {
  return stored == static_cast<uint16_t>(~running & 0xFFFF);
}

static LocateResult VolumeResult(const ExtractContext* context, LocateResult otherwise) {
  return (context->main_header.flags & kMainVolume) ? kLocateVolume : otherwise;
}

// Tests the candidate 'R' at buffer index i (file offset position + i) of the
// n bytes read; kLocateNone when it is no signature.
static LocateResult TryCandidate(ExtractContext* context, const unsigned char* buffer, long n,
                        long i, long position) {
  long file_offset = position + i;
  if (i + 4 <= n && std::memcmp(buffer + i, kLegacySignature, 4) == 0) {
    long tag = kLegacyTagOffset - position;
    if (tag >= 0 && tag + 4 <= n && std::memcmp(buffer + tag, kLegacyTag, 4) == 0) {
      context->format = kFormatLegacy;
      SeekArchive(context, file_offset);
      ReadFixedHeader(context, kMainBlock);
      return kLocateScanned;
    }
  }
  if (i + kScanCandidateBytes <= n && std::memcmp(buffer + i, kMarkerBlock, kMarkerSize) == 0 &&
      buffer[i + kMarkerSize + kBlockTypeAt] == kMainBlock) {
    context->format = kFormatRar;
    SeekArchive(context, file_offset);
    if (ReadHeaderBytes(context, context->marker, kMarkerSize) != kMarkerSize) return kLocateNone;
    ReadFixedHeader(context, kMainBlock);
    return VolumeResult(context, kLocateScanned);
  }
  return kLocateNone;
}

// The file's length, at most the largest signed 32-bit position; 0 when the
// stream cannot tell. Puts the stream back where it stood.
static uint32_t FileLength(FILE* stream) {
  const long position = ftell(stream);
  long length = -1;
  if (position >= 0 && fseek(stream, 0, SEEK_END) == 0) length = ftell(stream);
  fseek(stream, position, SEEK_SET);
  if (length <= 0) return 0;
  return length > 0x7FFFFFFFL ? 0x7FFFFFFFu : static_cast<uint32_t>(length);
}

LocateResult LocateArchive(ExtractContext* context) {
  context->format = kFormatNone;
  context->walk_end = kWalkGoing;
  context->walked_type = 0;
  context->archive_end = CertificateTableOffset(context->archive_stream);
  if (context->archive_end == 0) context->archive_end = FileLength(context->archive_stream);
  context->archive_at = ftell(context->archive_stream);
  if (ReadHeaderBytes(context, context->marker, kMarkerSize) != kMarkerSize) return kLocateNone;
  if (std::memcmp(context->marker, kMarkerBlock, kMarkerSize) == 0) {
    context->format = kFormatRar;
    if (ReadFixedHeader(context, kMainBlock) < kMainHeaderSize) return kLocateNone;
    return VolumeResult(context, kLocateAtStart);
  }

  unsigned char* buffer = static_cast<unsigned char*>(calloc(kScanBufferSize, 1));
  if (buffer == nullptr) return kLocateNone;
  long position = ArchivePosition(context);
  long n = static_cast<long>(ReadArchiveBytes(context, context->archive_stream, buffer, kScanReadSize));
  LocateResult result = kLocateNone;
  for (long i = 0; i < n && result == kLocateNone; i++) {
    const void* next = std::memchr(buffer + i, 'R', static_cast<size_t>(n - i));
    if (next == nullptr) break;
    i = static_cast<const unsigned char*>(next) - buffer;
    result = TryCandidate(context, buffer, n, i, position);
  }
  free(buffer);
  return result;
}

int SkipMainHeader(ExtractContext* context) {
  const MainHeader* header = &context->main_header;
  if (header->header_size < kMainHeaderSize) return 1;
  const uint32_t rest = header->header_size - kMainHeaderSize;
  if (context->format == kFormatLegacy) {
    SeekArchive(context, ArchivePosition(context) + static_cast<long>(rest));
    return 0;
  }
  // The fixed bytes once more from the third on (the stream's buffer holds
  // them), then the rest of the header.
  uint32_t crc = 0xFFFFFFFFu;
  if (SeekArchive(context, ArchivePosition(context) - kMainHeaderSize + kBlockTypeAt) != 0 ||
      FoldHeaderBytes(context, &crc, kMainHeaderSize - kBlockTypeAt, nullptr, 0) != 0) {
    return 1;
  }
  const uint32_t fixed_crc = crc;
  if (FoldHeaderBytes(context, &crc, rest, nullptr, 0) != 0) return 1;
  return HeaderCrcMatches(header->header_crc, crc) || HeaderCrcMatches(header->header_crc, fixed_crc) ? 0 : 1;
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

// Reads the rest of a file header whose 32 fixed bytes are in fixed: the
// name (the first 259 bytes of it into name) and whatever the header holds
// behind it, for the checksum. 0, or non-zero when the checksum does not
// match or the file ends first.
static int ReadEntryHeaderRest(ExtractContext* context, const unsigned char* fixed) {
  const FileHeader* header = &context->file_header;
  const size_t name_length = header->name_length;
  const size_t kept = name_length > static_cast<size_t>(kPathMaxLength) ? static_cast<size_t>(kPathMaxLength) : name_length;
  uint32_t crc = HeaderCrcStart(context, fixed, kFileHeaderSize);
  const int cut = FoldHeaderBytes(context, &crc, name_length, context->name, kept);
  // A name cut short leaves nothing of the entry before it behind.
  context->name[cut ? 0 : kept] = '\0';
  if (cut) return 1;
  const uint32_t name_crc = crc;
  if (FoldHeaderBytes(context, &crc, header->header_size - kFileHeaderSize - name_length, nullptr, 0) != 0) {
    return 1;
  }
  return HeaderCrcMatches(header->header_crc, crc) || HeaderCrcMatches(header->header_crc, name_crc) ? 0 : 1;
}

// The end-of-archive block's checksum, over its header_size bytes, of which
// the count in fixed were read already. 0 when it matches.
static int CheckEndBlock(ExtractContext* context, const unsigned char* fixed, int count) {
  const uint32_t size = context->file_header.header_size;
  const uint32_t have = static_cast<uint32_t>(count) < size ? static_cast<uint32_t>(count) : size;
  uint32_t crc = HeaderCrcStart(context, fixed, have);
  if (FoldHeaderBytes(context, &crc, size - have, nullptr, 0) != 0) return 1;
  return HeaderCrcMatches(context->file_header.header_crc, crc) ? 0 : 1;
}

int NextBlock(ExtractContext* context, int request) {
  const int wanted = request & 0xFF;
  const bool with_sub_blocks = (request & kAlsoSubBlocks) != 0;
  const FileHeader saved = context->file_header;
  FileHeader* header = &context->file_header;
  unsigned char fixed[kFileHeaderSize];
  int count;
  int end = kWalkGoing;
  for (;;) {
    context->block_start = static_cast<int32_t>(ArchivePosition(context));
    count = ReadBlockHeader(context, fixed);
    if (count == 0) {
      // The end of the file (or of what a signed file lets be read) is the
      // archive's end only behind an older writer's closing block; anywhere
      // else a copy cut on a block boundary looks the same.
      const bool at_end = context->archive_end == 0 ||
                          static_cast<uint32_t>(context->block_start) == context->archive_end;
      end = at_end && context->walked_type == kClosingBlock ? kWalkEnded : kWalkDamaged;
      break;
    }
    context->walked_type = header->block_type;
    bool damaged = count < kBlockPrefixSize || header->header_size < kBlockPrefixSize;
    if (!damaged) {
      // Positions are signed 32-bit: a size that wraps past the start is
      // damage, as is a block that reaches past the end of the file.
      uint32_t next = static_cast<uint32_t>(context->block_start) + header->header_size;
      if (header->flags & kBlockHasData) next += header->packed_size;
      context->next_block = static_cast<int32_t>(next);
      damaged = context->next_block <= context->block_start ||
                (context->archive_end != 0 && next > context->archive_end);
    }
    if (header->block_type == kFileBlock) {
      damaged = damaged || !(header->flags & kBlockHasData) ||
                header->header_size < kFileHeaderSize + static_cast<uint32_t>(header->name_length);
    }
    if (!damaged && header->block_type == kEndBlock) {
      // Nothing behind the end-of-archive block belongs to the archive.
      damaged = CheckEndBlock(context, fixed, count) != 0;
      if (!damaged) {
        context->last_block_type = kEndBlock;
        end = kWalkEnded;
        break;
      }
    }
    if (damaged) {
      end = kWalkDamaged;
      break;
    }
    if (wanted == 0 || header->block_type == wanted || (header->block_type == kSubBlock && with_sub_blocks)) {
      break;
    }
    SeekArchive(context, context->next_block);
  }
  if (end == kWalkGoing) {
    context->last_block_type = header->block_type;
    if (wanted == kFileBlock && header->block_type == kFileBlock) {
      if (ReadEntryHeaderRest(context, fixed) == 0) {
        if (header->name_length > kPathMaxLength) header->name_length = kPathMaxLength;
        NormaliseEntry(context);
        return kFileHeaderSize + header->name_length;
      }
      end = kWalkDamaged;
    }
  }
  // Anything but a file header, or the end: the file header fields as they
  // were before the call and the stream back at the block's start.
  if (end != kWalkGoing) {
    context->walk_end = end;
    count = 0;
  }
  context->file_header = saved;
  SeekArchive(context, context->block_start);
  return count;
}
