// Test support, the part the C library serves alone: whole-file reads and
// writes, the recording host, contexts, streams and pieces, byte patterns.
// Built for POSIX, and for the decoder's tests in the 32-bit Windows build,
// whose piece recorder is tests/win32/piece_recorder.cpp.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/languages.h"
#include "setup/product.h"
#include "tests/support/bit_writer.h"
#include "tests/support/test_files.h"

// Supplies the inputs of a test run and collects its results. RunExtraction sets the global
// language, then calls ExtractArchive with a host whose callbacks append to the caller's
// HostRecord. Tests that drive the decoder directly take a context from NewContext and a stream
// from StreamOf, and join the two with PrepareEntryTransfer. JoinPieces and PieceSizes then read
// what a piece recorder kept.
void WriteFileBytes(const std::string& path, const Bytes& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) SupportFail("cannot write a test file");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
}

Bytes ReadFileBytes(const std::string& path) {
  Bytes bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  // A file of 70000 bytes arrives as 65536 and then 4464; a read of 0 ends the loop.
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  return bytes;
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

static void RecordStatus(void* owner, const char* entry_name) {
  static_cast<HostRecord*>(owner)->statuses.push_back(entry_name);
}

static void RecordMessage(void* owner, const char* text, const char* caption) {
  static_cast<HostRecord*>(owner)->messages.push_back({text, caption});
}

// `record` is the owner pointer that both callbacks cast back, so it must outlive the host.
ExtractHost RecordingHost(HostRecord* record, const char* password, int verify_only) {
  ExtractHost host = {record, RecordStatus, RecordMessage, password, verify_only};
  return host;
}

ExtractResult RunExtraction(const std::string& archive_path, const std::string& target,
                            HostRecord* record, const char* password, int verify_only) {
  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;
  ExtractHost host = RecordingHost(record, password, verify_only);
  // The zero fill ends the copied text with a NUL, and the run writes to this copy, not to the
  // caller's string.
  std::vector<char> target_buffer(target.size() + 2 + kPathBufferSize, '\0');
  std::memcpy(target_buffer.data(), target.data(), target.size());
  return ExtractArchive(&host, archive_path.c_str(), target_buffer.data());
}

// Rows are picked by position in the global table, and the choice stays in force until it is set
// again.
void SelectLanguageRows(int german, int english, int additional) {
  LanguageTable[0].selected = static_cast<int16_t>(german);
  LanguageTable[1].selected = static_cast<int16_t>(english);
  LanguageTable[2].selected = static_cast<int16_t>(additional);
}

Bytes PatternBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  // Shifts and xors can't leave a state of 0, so the 1 keeps seed 0 from giving only zeros. There
  // the state goes 1, 0x2001, 0x2001, 0x42021, and the first byte is 0x21.
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<uint8_t>(state);
  }
  return bytes;
}

// Pairs with the calloc in NewContext; plain delete would not match it.
void ContextFree::operator()(ExtractContext* context) const { std::free(context); }

ContextHolder NewContext(const char* password) {
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) SupportFail("no memory for a context");
  InitExtractContext(context, password);
  return ContextHolder(context);
}

FILE* StreamOf(const Bytes& bytes) {
  FILE* stream = std::tmpfile();
  if (stream == nullptr) SupportFail("tmpfile failed");
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream);
  // Needed between writing and reading the same stream; without it reads would not start at the
  // first byte.
  std::rewind(stream);
  return stream;
}

// Nothing is moved in the stream here, so the caller must have it at the entry's first packed
// byte.
void PrepareEntryTransfer(ExtractContext* context, FILE* stream, int32_t packed_size,
                          int32_t unpacked_size) {
  context->archive_stream = stream;
  // Both fields hold one FILE, so a read through either moves the position for both.
  context->input_stream = stream;
  context->packed_left = packed_size;
  context->unpacked_left = unpacked_size;
  context->encryption_version = 0;
  context->skip_output = 0;
  context->format = kFormatRar;
  context->data_checksum = 0xFFFFFFFFu;
}

Bytes JoinPieces(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// Keeps the cuts that JoinPieces drops: pieces of 3 and 5 bytes give {3, 5} here and 8 joined
// bytes there.
std::vector<size_t> PieceSizes(const std::vector<Bytes>& pieces) {
  std::vector<size_t> sizes;
  for (const Bytes& piece : pieces) sizes.push_back(piece.size());
  return sizes;
}
