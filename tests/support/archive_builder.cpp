// Test support: archive and setup-file builder. Every field is written
// explicitly, in the order of the records in archive/archive.h, at offsets of
// its own rather than archive/format.h's (see the header).
#include "tests/support/archive_builder.h"

#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "tests/support/bit_writer.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

// ---- Checksums and time stamps --------------------------------------------------

uint32_t ReferenceCrc32(const uint8_t* bytes, size_t count) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

uint32_t ReferenceCrc32(const Bytes& bytes) { return ReferenceCrc32(bytes.data(), bytes.size()); }

uint16_t ReferenceLegacySum16(const Bytes& bytes) {
  uint16_t sum = 0;
  for (uint8_t value : bytes) {
    sum = static_cast<uint16_t>(sum + value);
    sum = static_cast<uint16_t>((sum << 1) | (sum >> 15));
  }
  return sum;
}

uint32_t DosTime(int year, int month, int day, int hour, int minute, int second) {
  uint32_t date = (static_cast<uint32_t>(year - 1980) << 9) | (month << 5) | day;
  uint32_t time = (hour << 11) | (minute << 5) | (second / 2);
  return (date << 16) | time;
}

uint32_t DefaultDosTime() { return DosTime(2004, 2, 23, 12, 0, 0); }

// ---- Little-endian field writers ---------------------------------------------------

static void Put8(Bytes* out, uint32_t value) { out->push_back(static_cast<uint8_t>(value)); }
static void Put16(Bytes* out, uint32_t value) {
  Put8(out, value);
  Put8(out, value >> 8);
}
static void Put32(Bytes* out, uint32_t value) {
  Put16(out, value);
  Put16(out, value >> 16);
}

// Fills in header_crc (bytes 0..1) of the header that starts at `start`:
// the low half of the complemented CRC-32 of its bytes from offset 2 to its
// end, or to `covered` bytes from its start.
static void SealHeader(Bytes* out, size_t start, int bad, size_t covered = 0) {
  if (covered == 0) covered = out->size() - start;
  uint32_t crc = ReferenceCrc32(out->data() + start + 2, covered - 2);
  if (bad) crc ^= 0x5A5A;
  (*out)[start] = static_cast<uint8_t>(crc);
  (*out)[start + 1] = static_cast<uint8_t>(crc >> 8);
}

// ---- Blocks -------------------------------------------------------------------------

static ArchiveBlock BlankBlock(BlockKind kind) {
  ArchiveBlock block = ArchiveBlock();
  block.kind = kind;
  block.host_system = 2;  // Win32: attributes are DOS attributes
  block.dos_time = DefaultDosTime();
  block.version = 20;
  block.method = 0x35;
  block.attributes = 0x20;
  return block;
}

ArchiveBlock StoredEntry(const std::string& name, const Bytes& content) {
  ArchiveBlock entry = BlankBlock(kBuildEntry);
  entry.name = name;
  entry.data = content;
  entry.unpacked_size = static_cast<uint32_t>(content.size());
  entry.data_crc = ReferenceCrc32(content);
  entry.method = 0x30;
  return entry;
}

ArchiveBlock CompressedEntry(const std::string& name, const Bytes& packed,
                             const Bytes& content, int solid) {
  ArchiveBlock entry = BlankBlock(kBuildEntry);
  entry.name = name;
  entry.data = packed;
  entry.unpacked_size = static_cast<uint32_t>(content.size());
  entry.data_crc = ReferenceCrc32(content);
  entry.flags = solid ? 0x0010 : 0;
  return entry;
}

ArchiveBlock PackedEntry(LzModel* model, const std::string& name, const Bytes& content, int solid) {
  EntryStream stream = CompressContent(model, content, solid);
  if (stream.output != content) SupportFail("the model disagrees with the content");
  return CompressedEntry(name, stream.bits.bytes, content, solid);
}

void EncryptEntry(ArchiveBlock* entry, const char* password) {
  while (entry->data.size() % 16 != 0) entry->data.push_back(0);
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) SupportFail("no memory for a context");
  InitExtractContext(context, password);
  SetupEntryKey(context, password);
  for (size_t offset = 0; offset < entry->data.size(); offset += 16) {
    EncipherBlock(context, entry->data.data() + offset);
  }
  std::free(context);
  entry->flags |= 0x0004;
}

ArchiveBlock SubBlock(const Bytes& data) {
  ArchiveBlock block = BlankBlock(kBuildSubBlock);
  block.data = data;
  return block;
}

ArchiveBlock ClosingBlock() { return BlankBlock(kBuildClosing); }
ArchiveBlock EndBlock() { return BlankBlock(kBuildEnd); }

ArchiveBlock RawBlock(const Bytes& bytes) {
  ArchiveBlock block = BlankBlock(kBuildRaw);
  block.data = bytes;
  return block;
}

static void WriteEntry(Bytes* out, const ArchiveBlock& entry) {
  size_t start = out->size();
  uint16_t name_length = entry.override_name_length
                             ? entry.name_length
                             : static_cast<uint16_t>(entry.name.size());
  uint32_t packed_size = entry.override_packed_size
                             ? entry.packed_size
                             : static_cast<uint32_t>(entry.data.size());
  Put16(out, 0);                        // header_crc, sealed below
  Put8(out, 0x74);                      // block_type: file header
  Put16(out, entry.without_data_flag ? entry.flags : entry.flags | 0x8000);  // flags: a data area follows
  Put16(out, static_cast<uint32_t>(32 + entry.name.size() + entry.extra_header_bytes));  // header_size
  Put32(out, packed_size);              // packed_size
  Put32(out, entry.unpacked_size);      // unpacked_size
  Put8(out, entry.host_system);         // host_system
  Put32(out, entry.data_crc);           // data_crc
  Put32(out, entry.dos_time);           // dos_time
  Put8(out, entry.version);             // format_version
  Put8(out, entry.method);              // method
  Put16(out, name_length);              // name_length
  Put32(out, entry.attributes);         // attributes
  out->insert(out->end(), entry.name.begin(), entry.name.end());  // name, no NUL
  for (int i = 0; i < entry.extra_header_bytes; ++i) Put8(out, 0xEE);  // header tail
  SealHeader(out, start, entry.bad_header_crc, entry.header_crc_to_name ? 32 + entry.name.size() : 0);
  out->insert(out->end(), entry.data.begin(), entry.data.end());  // data area
}

static void WriteSubBlock(Bytes* out, const ArchiveBlock& block) {
  size_t start = out->size();
  int has_data = !block.data.empty();
  Put16(out, 0);                          // header_crc
  Put8(out, 0x77);                        // block_type: sub-block
  Put16(out, has_data ? 0x8000 : 0);      // flags
  Put16(out, 14);                         // header_size
  Put32(out, static_cast<uint32_t>(block.data.size()));  // size of the data area
  Put16(out, 0x0102);                     // sub-block type (not read)
  Put8(out, 0);                           // level (not read)
  SealHeader(out, start, block.bad_header_crc);
  out->insert(out->end(), block.data.begin(), block.data.end());
}

static void WriteClosing(Bytes* out, uint8_t type, uint16_t size) {
  size_t start = out->size();
  Put16(out, 0);      // header_crc
  Put8(out, type);    // block_type
  Put16(out, 0x4000); // flags
  Put16(out, size);   // header_size
  while (out->size() < start + size) Put8(out, 0);  // the block's body
  SealHeader(out, start, 0);
}

// ---- Archives ------------------------------------------------------------------------

ArchiveLayout DefaultArchive() {
  ArchiveLayout layout = ArchiveLayout();
  layout.main_flags = 0x0008;
  layout.main_header_size = 13;
  return layout;
}

Bytes BuildArchive(const ArchiveLayout& layout) {
  Bytes out;
  size_t main_start = 0;
  if (layout.legacy) {
    // The older form has no marker block: its main header begins with the
    // signature "RE~^", which takes the places of header_crc, block_type and
    // the low byte of flags.
    Put8(&out, 'R');
    Put8(&out, 'E');
    Put8(&out, '~');
    Put8(&out, '^');
    Put8(&out, layout.main_flags >> 8);    // flags, high byte
    Put16(&out, layout.main_header_size);  // header_size
    Put16(&out, 0);                      // reserved_1
    Put32(&out, 0);                      // reserved_2
  } else {
    const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};  // "Rar!" 1A 07 00
    for (uint8_t value : marker) Put8(&out, value);
    main_start = out.size();
    Put16(&out, 0);                      // header_crc
    Put8(&out, 0x73);                    // block_type: main header
    Put16(&out, layout.main_flags);        // flags
    Put16(&out, layout.main_header_size);  // header_size
    Put16(&out, 0);                      // reserved_1
    Put32(&out, 0);                      // reserved_2
  }
  for (int i = 13; i < layout.main_header_size; ++i) Put8(&out, 0xCC);  // main header tail
  if (!layout.legacy) {
    SealHeader(&out, main_start, layout.bad_main_header_crc, layout.main_header_crc_fixed_only ? 13 : 0);
  }

  for (const ArchiveBlock& block : layout.blocks) {
    switch (block.kind) {
      case kBuildEntry: WriteEntry(&out, block); break;
      case kBuildSubBlock: WriteSubBlock(&out, block); break;
      case kBuildClosing: WriteClosing(&out, 0x79, 201); break;
      case kBuildEnd: WriteClosing(&out, 0x7B, 7); break;
      case kBuildRaw: out.insert(out.end(), block.data.begin(), block.data.end()); break;
    }
  }
  if (!layout.without_end_block) WriteClosing(&out, 0x7B, 7);
  return out;
}

Bytes MakeStub(size_t size, int rsfx_at_28) {
  Bytes stub(size, 0);
  // A deterministic filler; every 97th byte an 'R' that starts no signature.
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    uint8_t filler = static_cast<uint8_t>(state >> 16);
    if (filler == 'R') filler = 'Q';
    stub[i] = (i % 97 == 5) ? 'R' : filler;
  }
  if (size >= 2) stub[0] = 'M', stub[1] = 'Z';
  if (rsfx_at_28 && size >= 32) std::memcpy(stub.data() + 28, "RSFX", 4);
  if (size >= 0x200) {
    // A marker block whose main header type is not 's'.
    const uint8_t false_marker[10] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0x00, 0x00, 0x74};
    std::memcpy(stub.data() + 0x100, false_marker, sizeof false_marker);
    // The older signature, which counts only with "RSFX" at offset 28.
    if (!rsfx_at_28) std::memcpy(stub.data() + 0x180, "RE~^", 4);
    // "Rar!" cut short.
    std::memcpy(stub.data() + 0x1C0, "Rar!\x1A", 5);
  }
  return stub;
}

Bytes Concat(const Bytes& first, const Bytes& second) {
  Bytes out = first;
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

// ---- Signed setup files ------------------------------------------------------------------

static void Poke16(Bytes* file, size_t at, uint32_t value) {
  (*file)[at] = static_cast<uint8_t>(value);
  (*file)[at + 1] = static_cast<uint8_t>(value >> 8);
}

static void Poke32(Bytes* file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*file)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The optional header's magic, then NumberOfRvaAndSizes and the directories.
static size_t OptionalHeaderAt() { return kPeOffset + 4 + 20; }
static size_t DirectoriesAt(const Bytes& file) {
  const bool pe32_plus = file[OptionalHeaderAt()] == 0x0B && file[OptionalHeaderAt() + 1] == 0x02;
  return OptionalHeaderAt() + (pe32_plus ? 112 : 96);
}

Bytes MakePeStub(size_t size, int pe32_plus) {
  if (size < 0x1000) SupportFail("a PE stub needs at least 0x1000 bytes");
  Bytes stub = MakeStub(size, 0);
  Poke32(&stub, 0x3C, kPeOffset);                     // e_lfanew
  std::memcpy(stub.data() + kPeOffset, "PE\0\0", 4);   // signature
  const size_t coff = kPeOffset + 4;
  const uint32_t optional_size = pe32_plus ? 240 : 224;
  std::memset(stub.data() + coff, 0, 20 + optional_size);
  Poke16(&stub, coff + 0, 0x014C);                    // Machine: i386
  Poke16(&stub, coff + 2, 0);                         // NumberOfSections
  Poke16(&stub, coff + 16, optional_size);            // SizeOfOptionalHeader
  Poke16(&stub, coff + 18, 0x0102);                   // Characteristics: executable, 32-bit
  const size_t optional = OptionalHeaderAt();
  Poke16(&stub, optional, pe32_plus ? 0x020B : 0x010B);  // Magic
  Poke32(&stub, optional + (pe32_plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  return stub;
}

void SetCertificateDirectory(Bytes* file, uint32_t offset, uint32_t size) {
  const size_t entry = DirectoriesAt(*file) + 4 * 8;  // entry 4: the certificate table
  Poke32(file, entry, offset);                        // a file offset, not an address
  Poke32(file, entry + 4, size);
}

Bytes CertificateTable(const Bytes& content) {
  Bytes table;
  Put32(&table, static_cast<uint32_t>(8 + content.size()));  // dwLength
  Put16(&table, 0x0200);                                     // wRevision
  Put16(&table, 0x0002);                                     // wCertificateType: PKCS#7
  table.insert(table.end(), content.begin(), content.end());  // bCertificate
  while (table.size() % 8 != 0) table.push_back(0);
  return table;
}

Bytes PaddedCertificateTable(const Bytes& padding) {
  Bytes content = PatternBytes(506, 11);
  content[0] = 0x30;  // a DER sequence, as PKCS#7 signed data starts
  content[1] = 0x82;
  content.insert(content.end(), padding.begin(), padding.end());
  return CertificateTable(content);
}

Bytes BlocksOnly(const ArchiveLayout& layout) {
  const Bytes archive = BuildArchive(layout);
  const size_t front = (layout.legacy ? 0 : 7) + layout.main_header_size;
  return Bytes(archive.begin() + static_cast<long>(front), archive.end());
}

Bytes SignedSetup(const Bytes& pe_stub, const Bytes& archive, const Bytes& table) {
  Bytes file = Concat(pe_stub, archive);
  SetCertificateDirectory(&file, static_cast<uint32_t>(file.size()), static_cast<uint32_t>(table.size()));
  file.insert(file.end(), table.begin(), table.end());
  return file;
}
