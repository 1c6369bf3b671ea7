// A packing run: files in order, each compressed or stored, headers patched
// behind them, the result renamed into place.
#include "tools/pack/pack_run.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "port/port.h"
#include "tools/pack/archive_writer.h"
#include "tools/pack/compressor.h"
#include "tools/pack/progress.h"
#include "tools/pack/source_tree.h"
#include "tools/pack/stub_check.h"

enum : uint64_t {
  kArchiveLimit = 0x7FFFFFFFull,  // file positions are signed 32-bit in the reader
  kStoredPiece = 1 << 16,
};

std::string TemporaryOutputPath(const char* output_path) { return std::string(output_path) + ".partial"; }

int ReadPasswordFile(const char* path, std::string* password, std::string* message) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *message = std::string(path) + ": cannot open the password file";
    return 1;
  }
  password->clear();
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') password->push_back(static_cast<char>(c));
  std::fclose(file);
  if (!password->empty() && password->back() == '\r') password->pop_back();
  if (password->empty() || password->size() > 127 || password->find('\0') != std::string::npos) {
    *message = std::string(path) + ": the password on its first line must be 1 to 127 bytes";
    return 1;
  }
  return 0;
}

namespace {

// Everything a run holds, released by FinishRun on every way out.
struct Run {
  const PackOptions* options;
  PackReport* report;
  std::string temporary_path;
  FILE* out;
  ExtractContext* cipher;  // holds the CRC table, and the cipher state when encrypting
  std::string password;
  PackCompressor compressor;
  int compressor_ready;
  ProgressMeter progress;
};

int Fail(Run* run, const std::string& message) {
  run->report->message = message;
  return kPackFailed;
}

int ReadWholeFile(const char* path, std::vector<unsigned char>* bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  unsigned char piece[65536];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) bytes->insert(bytes->end(), piece, piece + n);
  int failed = std::ferror(file);
  std::fclose(file);
  return failed;
}

int WriteAll(Run* run, const unsigned char* bytes, size_t count) {
  return std::fwrite(bytes, 1, count, run->out) == count ? 0 : 1;
}

// Copies the file as a stored entry; *crc is the CRC-32 of what was read.
int StoreEntry(Run* run, FILE* input, uint64_t size, PackedOutput* output, uint32_t* crc,
               uint64_t* packed_size) {
  std::vector<unsigned char> piece(kStoredPiece);
  uint64_t done_before = run->progress.done;
  uint32_t running = 0xFFFFFFFFu;
  uint64_t left = size;
  while (left > 0) {
    size_t want = left < kStoredPiece ? static_cast<size_t>(left) : kStoredPiece;
    size_t got = std::fread(piece.data(), 1, want, input);
    if (got == 0) return std::ferror(input) ? kEntryReadFailed : kEntryChanged;
    running = Crc32Update(run->cipher->crc_table, running, piece.data(), got);
    WritePacked(output, piece.data(), got);
    left -= got;
    AdvanceProgress(&run->progress, got);
  }
  unsigned char extra;
  if (std::fread(&extra, 1, 1, input) != 0) return kEntryChanged;
  *crc = ~running;
  *packed_size = FinishPackedOutput(output);
  run->progress.done = done_before;  // the caller counts the whole entry once
  return 0;
}

std::string EntryProblem(const SourceFile& file, int result) {
  if (result == kEntryReadFailed) return file.display + ": cannot read the file";
  return file.display + ": the file changed while it was packed";
}

int PackOne(Run* run, const SourceFile& file) {
  const int encrypted = !run->password.empty();
  const char* password = run->password.c_str();
  long header_at = std::ftell(run->out);
  EntryHeader header = {};
  header.name = file.name.c_str();
  header.name_length = static_cast<uint32_t>(file.name.size());
  header.unpacked_size = static_cast<uint32_t>(file.size);
  header.dos_time = file.dos_time;
  header.attributes = file.attributes;
  header.encrypted = encrypted;
  unsigned char header_bytes[static_cast<int>(kFileHeaderSize) + static_cast<int>(kPathBufferSize)];
  uint32_t header_size = EncodeEntryHeader(run->cipher->crc_table, &header, header_bytes);
  if (WriteAll(run, header_bytes, header_size) != 0) return Fail(run, std::string(run->options->output_path) + ": cannot write");
  long data_at = std::ftell(run->out);

  FILE* input = std::fopen(file.path.c_str(), "rb");
  if (input == nullptr) return Fail(run, file.display + ": cannot open the file");
  PackedOutput output;
  ExtractContext* cipher = encrypted ? run->cipher : nullptr;
  BeginPackedOutput(&output, run->out, cipher, password);
  uint32_t crc = 0;
  uint64_t packed_size = 0;
  const uint64_t done_before = run->progress.done;
  int result = kEntryNotSmaller;
  int solid = 0;
  if (!run->options->store_only && file.size > 0) {
    result = CompressEntry(&run->compressor, input, static_cast<uint32_t>(file.size), &output, encrypted,
                           &solid, &crc, &packed_size);
  }
  if (result == kEntryNotSmaller) {
    uint32_t compressed_crc = crc;
    int compressed = !run->options->store_only && file.size > 0;
    std::fseek(run->out, data_at, SEEK_SET);
    std::rewind(input);
    run->progress.done = done_before;
    BeginPackedOutput(&output, run->out, cipher, password);
    result = StoreEntry(run, input, file.size, &output, &crc, &packed_size);
    if (result == 0 && compressed && crc != compressed_crc) result = kEntryChanged;
    header.stored = 1;
    solid = 0;
    run->report->stored_entries++;
  }
  std::fclose(input);
  if (result != 0) return Fail(run, EntryProblem(file, result));
  if (output.failed) return Fail(run, std::string(run->options->output_path) + ": cannot write");

  header.packed_size = static_cast<uint32_t>(packed_size);
  header.data_crc = crc;
  header.solid = solid;
  long end_at = data_at + static_cast<long>(packed_size);
  if (static_cast<uint64_t>(end_at) + kClosingBlockSize > kArchiveLimit) {
    return Fail(run, file.display + ": the archive would pass 2 GiB, which the installer cannot read");
  }
  EncodeEntryHeader(run->cipher->crc_table, &header, header_bytes);
  if (std::fseek(run->out, header_at, SEEK_SET) != 0 || WriteAll(run, header_bytes, header_size) != 0 ||
      std::fseek(run->out, end_at, SEEK_SET) != 0) {
    return Fail(run, std::string(run->options->output_path) + ": cannot write");
  }
  run->report->entries++;
  run->report->input_bytes += file.size;
  run->progress.done = done_before;
  AdvanceProgress(&run->progress, file.size);
  return kPackOk;
}

int PackFiles(Run* run) {
  const PackOptions* options = run->options;
  if (options->password_path != nullptr &&
      ReadPasswordFile(options->password_path, &run->password, &run->report->message) != 0) {
    return kPackFailed;
  }
  int64_t clamp = 0;
  int epoch = ReadSourceDateEpoch(&clamp);
  if (epoch < 0) return Fail(run, "SOURCE_DATE_EPOCH: not a number of seconds");
  std::vector<SourceFile> files;
  if (CollectSourceFiles(options->source_dir, options->order_path, epoch > 0 ? clamp : 0, &files,
                         &run->report->message) != 0) {
    return kPackFailed;
  }
  std::vector<unsigned char> stub;
  if (options->stub_path != nullptr) {
    if (ReadWholeFile(options->stub_path, &stub) != 0) {
      return Fail(run, std::string(options->stub_path) + ": cannot read the stub");
    }
    std::string reason;
    if (CheckStub(stub.data(), stub.size(), &reason) != 0) {
      return Fail(run, std::string(options->stub_path) + ": the stub " + reason);
    }
  }

  run->cipher = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (run->cipher == nullptr) return Fail(run, "out of memory");
  InitExtractContext(run->cipher, run->password.c_str());
  if (!options->store_only) {
    if (InitCompressor(&run->compressor, LevelParameters(options->level), run->cipher->crc_table) != 0) {
      return Fail(run, "out of memory");
    }
    run->compressor_ready = 1;
    run->compressor.progress = &run->progress;
  }

  run->temporary_path = TemporaryOutputPath(options->output_path);
  std::remove(run->temporary_path.c_str());
  run->out = std::fopen(run->temporary_path.c_str(), "w+bx");
  if (run->out == nullptr) return Fail(run, run->temporary_path + ": cannot create the output");

  uint64_t total = 0;
  for (const SourceFile& file : files) total += file.size;
  StartProgress(&run->progress, options->show_progress ? stderr : nullptr, total);

  unsigned char start[kArchiveStartSize];
  EncodeArchiveStart(run->cipher->crc_table, start);
  if ((!stub.empty() && WriteAll(run, stub.data(), stub.size()) != 0) || WriteAll(run, start, sizeof start) != 0) {
    return Fail(run, std::string(options->output_path) + ": cannot write");
  }
  for (const SourceFile& file : files) {
    if (PackOne(run, file) != kPackOk) return kPackFailed;
  }
  unsigned char closing[kClosingBlockSize];
  EncodeClosingBlock(run->cipher->crc_table, closing);
  if (WriteAll(run, closing, sizeof closing) != 0) return Fail(run, std::string(options->output_path) + ": cannot write");
  run->report->output_bytes = static_cast<uint64_t>(std::ftell(run->out));
  if (run->compressor_ready) run->report->symbols = run->compressor.stats;
  if (std::fflush(run->out) != 0) return Fail(run, std::string(options->output_path) + ": cannot write");
  return kPackOk;
}

}  // namespace

int PackArchive(const PackOptions* options, PackReport* report) {
  *report = PackReport{};
  Run run = {};
  run.options = options;
  run.report = report;
  int result = PackFiles(&run);
  FinishProgress(&run.progress, result == kPackOk);
  if (run.out != nullptr && std::fclose(run.out) != 0 && result == kPackOk) {
    result = Fail(&run, std::string(options->output_path) + ": cannot write");
  }
  if (result == kPackOk) {
    // An entry taken back for storing may leave bytes behind the end.
    std::error_code error;
    std::filesystem::resize_file(run.temporary_path, report->output_bytes, error);
    if (!error) std::filesystem::rename(run.temporary_path, options->output_path, error);
    if (error) {
      result = Fail(&run, std::string(options->output_path) + ": cannot put the output in place");
    }
  }
  if (result != kPackOk && !run.temporary_path.empty()) std::remove(run.temporary_path.c_str());
  if (run.compressor_ready) FreeCompressor(&run.compressor);
  std::free(run.cipher);
  return result;
}
