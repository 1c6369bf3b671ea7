// Test support: builds archives and setup files byte by byte, field by field,
// in the layout the extraction core reads (pictured in archive/archive.h):
// entries stored, compressed (streams from support/lz_stream.h), solid and
// enciphered; sub-blocks, closing blocks, the end-of-archive block behind
// them all, bad header checksums, volumes; the
// archive at offset 0, behind a stub, or in the older "RE~^" form.
//
// The field offsets, sizes and checksums here (CRC-32, the 16-bit legacy sum)
// are this file's own, written from the format and not taken from
// archive/format.h on purpose: the builder is the check on that header, so
// expected values never come from the core.
// Enciphering uses the core's cipher (SetupEntryKey + EncipherBlock); the
// cipher itself is checked against an independent model in its own test.
#ifndef QZ_TESTS_SUPPORT_ARCHIVE_BUILDER_H
#define QZ_TESTS_SUPPORT_ARCHIVE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// ---- Checksums and time stamps --------------------------------------------------

// Standard CRC-32 (reflected, polynomial 0xEDB88320, complemented in and out).
uint32_t ReferenceCrc32(const uint8_t* bytes, size_t count);
uint32_t ReferenceCrc32(const Bytes& bytes);

// 16-bit sum: add each byte, then rotate left by one, from 0.
uint16_t ReferenceLegacySum16(const Bytes& bytes);

// MS-DOS time stamp: date in the high 16 bits, time (2-second steps) low.
uint32_t DosTime(int year, int month, int day, int hour, int minute, int second);

// ---- Blocks -----------------------------------------------------------------------

enum BlockKind {
  kBuildEntry,     // a file header (0x74) and its data area
  kBuildSubBlock,  // a sub-block (0x77), with a data area when data is not empty
  kBuildClosing,   // the closing block the shipped payload ends with (0x79)
  kBuildEnd,       // a bare end-of-archive block (0x7B)
  kBuildRaw,       // bytes exactly as given (for damaged headers)
};

struct ArchiveBlock {
  BlockKind kind;
  std::string name;      // entry name as stored ('/' or '\' separators)
  Bytes data;            // the data area as stored (packed, maybe enciphered)
  uint32_t unpacked_size;
  uint32_t data_crc;
  uint16_t flags;        // entry flags; 0x8000 (data follows) is added
  uint8_t host_system;
  uint32_t dos_time;
  uint8_t version;       // format_version
  uint8_t method;
  uint32_t attributes;
  int override_packed_size;   // non-zero: write packed_size below instead of data.size()
  uint32_t packed_size;
  int override_name_length;   // non-zero: write name_length below
  uint16_t name_length;
  uint16_t extra_header_bytes;  // filler behind the name, counted in header_size
  int bad_header_crc;         // non-zero: the header's checksum is wrong
  // Non-zero: the checksum covers the header up to the end of the name only,
  // not the filler behind it.
  int header_crc_to_name;
  int without_data_flag;      // non-zero: flags lack 0x8000
};

// The payload's defaults: Win32 host, version 20, archive attribute, a fixed
// time stamp (23 February 2004, 12:00).
uint32_t DefaultDosTime();

// A stored entry (method 0x30) with the content's CRC-32.
ArchiveBlock StoredEntry(const std::string& name, const Bytes& content);

// A compressed entry (method 0x35) with the given packed stream and the bytes
// it stands for; `solid` sets the solid flag 0x0010.
ArchiveBlock CompressedEntry(const std::string& name, const Bytes& packed,
                             const Bytes& content, int solid);

// Compresses the content with support/lz_stream.h (continuing the model's
// solid chain when `solid`) and wraps it as a compressed entry.
struct LzModel;
ArchiveBlock PackedEntry(LzModel* model, const std::string& name, const Bytes& content, int solid);

// Enciphers the entry's data area with the password, as the archiver does:
// padded with zeros to whole 16-byte blocks, key set up afresh for the entry,
// blocks enciphered in order. Sets the encrypted flag 0x0004.
//
// A compressed stream padded this way ends in up to 15 zero bytes, which the
// decoder's trailing check reads as one symbol; streams of this support code
// make sixteen zero bits a literal (never the table code 269).
void EncryptEntry(ArchiveBlock* entry, const char* password);

ArchiveBlock SubBlock(const Bytes& data);
ArchiveBlock ClosingBlock();
ArchiveBlock EndBlock();
ArchiveBlock RawBlock(const Bytes& bytes);

// ---- Archives and setup files ------------------------------------------------------

struct ArchiveLayout {
  int legacy;              // the older form: "RE~^" main header, no marker
  uint16_t main_flags;     // 0x0001 volume; the payload uses 0x0008
  uint16_t main_header_size;  // 13, or more (filler bytes behind the 13)
  int bad_main_header_crc;    // non-zero: the main header's checksum is wrong
  // Non-zero: the main header's checksum covers its 13 fixed bytes only, not
  // the filler behind them.
  int main_header_crc_fixed_only;
  std::vector<ArchiveBlock> blocks;
  // Every archiver ends the archive with an end-of-archive block (0x7B)
  // behind the blocks; non-zero leaves it out, as older writers do (which
  // close with a closing block, or with nothing).
  int without_end_block;
};

ArchiveLayout DefaultArchive();  // marker form, main flags 0x0008, size 13

Bytes BuildArchive(const ArchiveLayout& layout);

// A stand-in for the installer's executable: `size` bytes of filler that hold
// stray 'R's, "RE~^" without "RSFX" and a false marker "Rar!" 1A 07 00 whose
// main-header type is not 's' (so a scan must pass over them). With
// rsfx_at_28 the file carries "RSFX" at offset 28, which the older form needs.
Bytes MakeStub(size_t size, int rsfx_at_28);

// stub + archive.
Bytes Concat(const Bytes& first, const Bytes& second);

// ---- Signed setup files (Microsoft's PE and Authenticode layouts) ---------------------

// Where MakePeStub puts the "PE\0\0" signature (the DOS header's 0x3C says so);
// the COFF header follows it, then the optional header at kPeOffset + 24.
enum : size_t { kPeOffset = 0x300 };

// MakeStub's filler (without "RSFX") with a minimal PE header: "MZ", the
// signature at kPeOffset, a COFF header (i386, no sections) and an optional
// header of PE32 (magic 0x10B, 224 bytes) or PE32+ (0x20B, 240 bytes) with
// 16 data directories, all empty. size must be at least 0x1000.
Bytes MakePeStub(size_t size, int pe32_plus);

// Sets the file's certificate table entry (data directory 4: a file offset
// and a size) in a header made by MakePeStub.
void SetCertificateDirectory(Bytes* file, uint32_t offset, uint32_t size);

// A certificate table: one WIN_CERTIFICATE (dwLength, wRevision 0x0200,
// wCertificateType 2 for PKCS#7) holding `content`, padded with zeros to a
// multiple of 8 bytes as Authenticode aligns it.
Bytes CertificateTable(const Bytes& content);

// A certificate table padded after signing: a stand-in PKCS#7 blob of 506
// bytes, then the padding. The table's first eight bytes, read as a block
// header, give 514 bytes and no data area, so a walk that runs on into the
// table lands on the padding's first byte.
Bytes PaddedCertificateTable(const Bytes& padding);

// A signed setup file as signing leaves it: stub + archive, then the table,
// which the certificate directory names.
Bytes SignedSetup(const Bytes& pe_stub, const Bytes& archive, const Bytes& table);

// The layout's blocks as they stand in an archive, without the marker block
// and the main header: what someone would append to an archive.
Bytes BlocksOnly(const ArchiveLayout& layout);

#endif  // QZ_TESTS_SUPPORT_ARCHIVE_BUILDER_H
