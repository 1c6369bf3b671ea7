// Checking the stub's PE layout for appended data.
#include "tools/pack/stub_check.h"

#include <cstdint>
#include <cstring>

#include "archive/archive.h"

// The installer scans file offsets 7..250,005 for the marker block and the
// main header type nine bytes behind it, so the archive must start by here.
enum : size_t { kLastArchiveStart = 250005 - 9 };

static uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static uint32_t Get32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// End of the bytes the PE headers account for, or 0 when the layout is not PE.
// *signed_stub becomes non-zero when the image carries a certificate table.
static uint64_t ImageEnd(const unsigned char* bytes, size_t size, int* signed_stub) {
  if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  uint64_t pe = Get32(bytes + 0x3C);
  if (pe + 24 > size || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) return 0;
  const unsigned char* coff = bytes + pe + 4;
  uint32_t sections = Get16(coff + 2);
  uint32_t symbol_table = Get32(coff + 8);
  uint32_t symbols = Get32(coff + 12);
  uint32_t optional_size = Get16(coff + 16);
  uint64_t optional = pe + 24;
  if (optional + optional_size > size || optional_size < 64) return 0;
  const unsigned char* header = bytes + optional;
  uint32_t magic = Get16(header);
  uint64_t end = Get32(header + 60);  // SizeOfHeaders
  // The certificate table (data directory 4) is the one directory given as a
  // file offset; it lies behind the sections.
  uint32_t directory_count_at = magic == 0x20B ? 108 : 92;
  uint32_t directories_at = directory_count_at + 4;
  if (directories_at + 5 * 8 <= optional_size && Get32(header + directory_count_at) > 4) {
    uint64_t certificate = Get32(header + directories_at + 4 * 8);
    uint64_t certificate_size = Get32(header + directories_at + 4 * 8 + 4);
    if (certificate != 0 && certificate + certificate_size > end) end = certificate + certificate_size;
    if (certificate != 0 && certificate_size != 0) *signed_stub = 1;
  }
  uint64_t table = optional + optional_size;
  if (table + static_cast<uint64_t>(sections) * 40 > size) return 0;
  for (uint32_t i = 0; i < sections; i++) {
    const unsigned char* section = bytes + table + i * 40;
    uint64_t raw_size = Get32(section + 16);
    uint64_t raw_at = Get32(section + 20);
    if (raw_size != 0 && raw_at + raw_size > end) end = raw_at + raw_size;
  }
  if (symbol_table != 0) {
    // COFF symbols (18 bytes each), then the string table with its size first.
    uint64_t strings = symbol_table + static_cast<uint64_t>(symbols) * 18;
    uint64_t strings_end = strings + (strings + 4 <= size ? Get32(bytes + strings) : 0);
    if (strings_end > end) end = strings_end;
  }
  return end;
}

int CheckStub(const unsigned char* bytes, size_t size, std::string* reason) {
  int signed_stub = 0;
  uint64_t end = ImageEnd(bytes, size, &signed_stub);
  if (end == 0) {
    *reason = "not a Windows executable (no MZ/PE headers)";
    return 1;
  }
  // The installer reads its archive only in front of a certificate table,
  // which a signature does not cover; behind a signed stub it would find none.
  if (signed_stub) {
    *reason = "is signed: the archive would stand behind its certificate table (sign the setup file after packing)";
    return 1;
  }
  if (end < size) {
    *reason = "carries " + std::to_string(size - end) + " bytes of appended data behind its image (already a setup file?)";
    return 1;
  }
  if (end > size) {
    *reason = "is cut short: its sections reach past the end of the file";
    return 1;
  }
  if (size > kLastArchiveStart) {
    *reason = "is larger than " + std::to_string(kLastArchiveStart) + " bytes; the installer would not find the archive behind it";
    return 1;
  }
  for (size_t i = kMarkerSize; i + 10 <= size; i++) {
    if (bytes[i] == 'R' && std::memcmp(bytes + i, kMarkerBlock, kMarkerSize) == 0 && bytes[i + 9] == kMainBlock) {
      *reason = "holds an archive signature at offset " + std::to_string(i) + ", which the installer would find first";
      return 1;
    }
  }
  return 0;
}
