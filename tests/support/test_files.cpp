// Test support: scratch directories, files and a recording extraction host.
//
// The decoder's tests also run in the 32-bit Windows build (under Wine), so
// the few pieces that need the system have a POSIX and a Windows form.
#include "support/test_files.h"

#include <dirent.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <process.h>

#include <filesystem>
#include <system_error>
#else
#include <ftw.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "setup/languages.h"
#include "setup/product.h"
#include "support/bit_writer.h"

#ifdef _WIN32

// A folder of the system's temporary folder, named by process and serial.
std::string MakeScratchDir() {
  static unsigned serial = 0;
  std::error_code error;
  const std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) SupportFail("no temporary folder");
  for (int attempt = 0; attempt < 1000; attempt++) {
    std::filesystem::path folder =
        base / ("qz-test-" + std::to_string(_getpid()) + "-" + std::to_string(serial++));
    if (std::filesystem::create_directory(folder, error)) return folder.string();
  }
  SupportFail("cannot make a scratch folder");
}

void RemoveTree(const std::string& path) {
  std::error_code error;
  if (!path.empty()) std::filesystem::remove_all(path, error);
}

#else

std::string MakeScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz-test-XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) SupportFail("mkdtemp failed");
  return std::string(buffer.data());
}

static int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

void RemoveTree(const std::string& path) {
  if (!path.empty()) nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

#endif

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
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  std::fclose(file);
  return bytes;
}

bool PathExists(const std::string& path) {
  struct stat info;
#ifdef _WIN32
  return stat(path.c_str(), &info) == 0;
#else
  return lstat(path.c_str(), &info) == 0;
#endif
}

Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.push_back(item->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

static void RecordStatus(void* owner, const char* entry_name) {
  static_cast<HostRecord*>(owner)->statuses.push_back(entry_name);
}

static void RecordMessage(void* owner, const char* text, const char* caption) {
  static_cast<HostRecord*>(owner)->messages.push_back({text, caption});
}

ExtractHost RecordingHost(HostRecord* record, const char* password, int verify_only) {
  ExtractHost host = {record, RecordStatus, RecordMessage, password, verify_only};
  return host;
}

ExtractResult RunExtraction(const std::string& archive_path, const std::string& target,
                            HostRecord* record, const char* password, int verify_only) {
  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;
  ExtractHost host = RecordingHost(record, password, verify_only);
  std::vector<char> target_buffer(target.size() + 2 + kPathBufferSize, '\0');
  std::memcpy(target_buffer.data(), target.data(), target.size());
  return ExtractArchive(&host, archive_path.c_str(), target_buffer.data());
}

void SelectLanguageRows(int german, int english, int additional) {
  LanguageTable[0].selected = static_cast<int16_t>(german);
  LanguageTable[1].selected = static_cast<int16_t>(english);
  LanguageTable[2].selected = static_cast<int16_t>(additional);
}

Bytes PatternBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint32_t state = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    bytes[i] = static_cast<uint8_t>(state);
  }
  return bytes;
}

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
  std::rewind(stream);
  return stream;
}

void PrepareEntryTransfer(ExtractContext* context, FILE* stream, int32_t packed_size,
                          int32_t unpacked_size) {
  context->archive_stream = stream;
  context->input_stream = stream;
  context->packed_left = packed_size;
  context->unpacked_left = unpacked_size;
  context->encryption_version = 0;
  context->skip_output = 0;
  context->format = kFormatRar;
  context->data_checksum = 0xFFFFFFFFu;
}

#ifdef _WIN32

// The Windows runtime has no streams of the program's own. Programs that link
// this file are linked with --wrap=fwrite,--wrap=fclose: every fwrite and
// fclose of the program, the core's included, comes here first, and a write to
// a recorder stream becomes a piece instead of reaching its file. A stream is
// a recorder from OpenPieceRecorder to its fclose.
extern "C" size_t __real_fwrite(const void* bytes, size_t size, size_t count, FILE* stream);
extern "C" int __real_fclose(FILE* stream);

struct PieceRecorder {
  FILE* stream;
  std::vector<Bytes>* pieces;
};
static std::vector<PieceRecorder> recorders;

extern "C" size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  for (const PieceRecorder& recorder : recorders) {
    if (recorder.stream != stream) continue;
    const uint8_t* start = static_cast<const uint8_t*>(bytes);
    if (size * count > 0) recorder.pieces->push_back(Bytes(start, start + size * count));
    return count;
  }
  return __real_fwrite(bytes, size, count, stream);
}

extern "C" int __wrap_fclose(FILE* stream) {
  recorders.erase(std::remove_if(recorders.begin(), recorders.end(),
                                 [stream](const PieceRecorder& recorder) { return recorder.stream == stream; }),
                  recorders.end());
  return __real_fclose(stream);
}

FILE* OpenPieceRecorder(std::vector<Bytes>* pieces) {
  FILE* stream = std::tmpfile();
  if (stream == nullptr) SupportFail("tmpfile failed");
  recorders.push_back({stream, pieces});
  return stream;
}

#else

static ssize_t RecordPiece(void* cookie, const char* bytes, size_t count) {
  if (count > 0) {
    static_cast<std::vector<Bytes>*>(cookie)->push_back(Bytes(bytes, bytes + count));
  }
  return static_cast<ssize_t>(count);
}

FILE* OpenPieceRecorder(std::vector<Bytes>* pieces) {
  cookie_io_functions_t functions = {};
  functions.write = RecordPiece;
  FILE* stream = fopencookie(pieces, "w", functions);
  if (stream == nullptr) SupportFail("fopencookie failed");
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

#endif

Bytes JoinPieces(const std::vector<Bytes>& pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

std::vector<size_t> PieceSizes(const std::vector<Bytes>& pieces) {
  std::vector<size_t> sizes;
  for (const Bytes& piece : pieces) sizes.push_back(piece.size());
  return sizes;
}
