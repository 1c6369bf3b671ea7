// Checking the stub's PE layout for appended data.
#include "tools/pack/stub_check.h"

#include <cstdint>
#include <cstring>

#include "archive/format.h"

// End of the bytes the PE headers account for, or 0 when the layout is not PE.
// *signed_stub becomes non-zero when the image carries a certificate table.
static uint64_t ImageEnd(const unsigned char* bytes, size_t size, int* signed_stub) {
  if (size < kDosHeaderSize || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  uint64_t pe = Load32(bytes + kPeOffsetAt);
  if (pe + kOptionalHeaderAt > size || std::memcmp(bytes + pe, "PE\0\0", kPeSignatureSize) != 0) return 0;
  const unsigned char* coff = bytes + pe + kPeSignatureSize;
  uint32_t sections = Load16(coff + kCoffSectionCountAt);
  uint32_t symbol_table = Load32(coff + kCoffSymbolTableAt);
  uint32_t symbols = Load32(coff + kCoffSymbolCountAt);
  uint32_t optional_size = Load16(coff + kCoffOptionalSizeAt);
  uint64_t optional = pe + kOptionalHeaderAt;
  if (optional + optional_size > size || optional_size < kOptionalHeadersSizeAt + 4) return 0;
  const unsigned char* header = bytes + optional;
  uint32_t magic = Load16(header);
  uint64_t end = Load32(header + kOptionalHeadersSizeAt);
  // The certificate table is the one directory given as a file offset; it
  // lies behind the sections. An entry of size 0 names no table, whatever
  // its offset: the installer passes over it too (CertificateTableOffset).
  uint32_t directory_count_at = magic == kPe32PlusMagic ? kPe32PlusDirectoryCountAt : kPe32DirectoryCountAt;
  uint32_t certificate_at = directory_count_at + 4 + kCertificateDirectory * kDirectorySize;
  if (certificate_at + kDirectorySize <= optional_size && Load32(header + directory_count_at) > kCertificateDirectory) {
    uint64_t certificate = Load32(header + certificate_at);
    uint64_t certificate_size = Load32(header + certificate_at + 4);
    if (certificate != 0 && certificate_size != 0) {
      if (certificate + certificate_size > end) end = certificate + certificate_size;
      *signed_stub = 1;
    }
  }
  uint64_t table = optional + optional_size;
  if (table + static_cast<uint64_t>(sections) * kSectionHeaderSize > size) return 0;
  for (uint32_t i = 0; i < sections; i++) {
    const unsigned char* section = bytes + table + i * kSectionHeaderSize;
    uint64_t raw_size = Load32(section + kSectionRawSizeAt);
    uint64_t raw_at = Load32(section + kSectionRawOffsetAt);
    if (raw_size != 0 && raw_at + raw_size > end) end = raw_at + raw_size;
  }
  if (symbol_table != 0) {
    // COFF symbols, then the string table with its size first.
    uint64_t strings = symbol_table + static_cast<uint64_t>(symbols) * kCoffSymbolSize;
    uint64_t strings_end = strings + (strings + 4 <= size ? Load32(bytes + strings) : 0);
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
  if (size > kScanLastStart) {
    *reason = "is larger than " + std::to_string(kScanLastStart) + " bytes; the installer would not find the archive behind it";
    return 1;
  }
  for (size_t i = kMarkerSize; i + kScanCandidateBytes <= size; i++) {
    if (bytes[i] == 'R' && std::memcmp(bytes + i, kMarkerBlock, kMarkerSize) == 0 &&
        bytes[i + kMarkerSize + kBlockTypeAt] == kMainBlock) {
      *reason = "holds an archive signature at offset " + std::to_string(i) + ", which the installer would find first";
      return 1;
    }
  }
  return 0;
}
