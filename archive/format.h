// The bytes of the setup file as the reader, the packer's writer and its stub
// check all see them: where the archive may start behind the executable,
// where a signed file's certificate table is recorded, and the archive's
// blocks field by field, with the little-endian loads and stores that read
// and write them. archive.h pictures the whole file.
//
// The tests' own archive builder and reader (tests/support/archive_builder.*,
// tests/pack/pack_test_support.*) write these offsets out once more on
// purpose: they are the check on this header.
#ifndef QZ_ARCHIVE_FORMAT_H
#define QZ_ARCHIVE_FORMAT_H

#include <cstdint>

// ---- Little-endian fields ----------------------------------------------------

inline uint16_t Load16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t Load32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void Store16(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
}

inline void Store32(unsigned char* p, uint32_t value) {
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

// ---- Where the archive starts ------------------------------------------------

// Behind a stub the reader scans kScanReadSize bytes from file offset
// kMarkerSize for the marker block with the main header's type nine bytes
// behind it (bytes 7 to 9 of the marker block, then the main header's type
// byte, all inside the bytes read), so an archive starts at kScanLastStart at
// the latest.
enum {
  kMarkerSize = 7,
  kScanBufferSize = 250000,
  kScanReadSize = kScanBufferSize - 1,  // bytes read by one scan
  kScanCandidateBytes = 10,              // marker block and the main header's first 3 bytes
  kScanLastStart = kMarkerSize + kScanReadSize - kScanCandidateBytes,
};

extern const unsigned char kMarkerBlock[kMarkerSize];  // "Rar!" 1A 07 00

// ---- A signed file's certificate table (Microsoft's PE format) ------------------

// The DOS header holds the offset of the "PE\0\0" signature at 0x3C; behind
// the signature come the 20-byte COFF header (the optional header's size at
// +16) and the optional header, whose magic tells PE32 (0x10B) from PE32+
// (0x20B). The data directories, 8 bytes each, follow the count of
// directories at +92 (PE32) or +108 (PE32+); entry 4, the certificate table,
// alone holds a file offset instead of an address.
enum {
  kDosHeaderSize = 64,
  kPeOffsetAt = 0x3C,
  kPeSignatureSize = 4,
  kCoffHeaderSize = 20,
  kCoffSectionCountAt = 2,
  kCoffSymbolTableAt = 8,
  kCoffSymbolCountAt = 12,
  kCoffOptionalSizeAt = 16,
  kOptionalHeaderAt = kPeSignatureSize + kCoffHeaderSize,  // from the signature
  kPe32Magic = 0x10B,
  kPe32PlusMagic = 0x20B,
  kOptionalHeadersSizeAt = 60,  // SizeOfHeaders
  kPe32DirectoryCountAt = 92,
  kPe32PlusDirectoryCountAt = 108,
  kCertificateDirectory = 4,
  kDirectorySize = 8,
  kSectionHeaderSize = 40,
  kSectionRawSizeAt = 16,
  kSectionRawOffsetAt = 20,
  kCoffSymbolSize = 18,
};

// ---- Blocks --------------------------------------------------------------------

// Every block starts with the same 7 bytes:
//   +0 u16 header_crc   low half of the complemented CRC-32 of bytes 2..end
//                       (the main, file and end blocks' checksums are
//                       checked: archive.h, "What the walk trusts")
//   +2 u8  block_type
//   +3 u16 flags        kBlockHasData: a data area of packed_size bytes follows
//   +5 u16 header_size  the whole header, these 7 bytes included
enum {
  kHeaderCrcAt = 0,
  kBlockTypeAt = 2,
  kBlockFlagsAt = 3,
  kHeaderSizeAt = 5,
  kBlockPrefixSize = 7,  // the smallest header there is
};

// The main header (13 bytes; header_size may say more).
enum {
  kMainReserved1At = 7,   // u16
  kMainReserved2At = 9,   // u32
  kMainHeaderSize = 13,
};

// The file header (32 bytes, then name_length bytes of the name).
enum {
  kPackedSizeAt = 7,      // u32
  kUnpackedSizeAt = 11,   // u32
  kHostSystemAt = 15,     // u8
  kDataCrcAt = 16,        // u32
  kDosTimeAt = 20,        // u32
  kFormatVersionAt = 24,  // u8
  kMethodAt = 25,         // u8
  kNameLengthAt = 26,     // u16
  kAttributesAt = 28,     // u32
  kFileHeaderSize = 32,
};

// The end-of-archive block: the 7 bytes alone.
enum { kEndBlockSize = kBlockPrefixSize };

enum BlockType : uint8_t {
  kMainBlock = 0x73,
  kFileBlock = 0x74,
  kSubBlock = 0x77,
  // The block an older writer closes its archive with, which has no
  // end-of-archive block (the shipped payload's last block); the walk passes
  // over it.
  kClosingBlock = 0x79,
  kEndBlock = 0x7B,  // the walk ends here
};

enum BlockFlags : uint16_t {
  kBlockHasData = 0x8000,  // every block: a data area follows the header;
                           // set in every file header
  kMainVolume = 0x0001,    // main header: one volume of a set
  kMainSolid = 0x0008,     // main header: solid archive (not tested)
  kEntryContinuedFromPrevious = 0x0001,
  kEntryContinuedInNext = 0x0002,
  kEntryEncrypted = 0x0004,
  kEntrySolid = 0x0010,
  kEntryDictionaryMask = 0x00E0,  // all three bits set: a directory
  kEntryDictionary1M = 0x0080,
  // The flags archivers give the end-of-archive block (and the shipped
  // payload its closing block of type 0x79); the walk ends at an end block
  // whatever its flags say.
  kEndBlockFlags = 0x4000,
};

enum {
  kMethodStored = 0x30,
  kMethodBest = 0x35,
  kHostDos = 0, kHostOs2 = 1, kHostWin32 = 2,
  kAttributeReadOnly = 0x01,
  kAttributeVolumeLabel = 0x08,
  kAttributeDirectory = 0x10,
  kAttributeArchive = 0x20,
  kVersionMin = 13,  // entries of other versions are not extracted
  kVersionMax = 20,
  kVersionLz = 15,   // compressed entries of later versions are decoded
  kVersionCipher = 20,  // entries of this version and later are deciphered
};

#endif  // QZ_ARCHIVE_FORMAT_H
