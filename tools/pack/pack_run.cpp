// A packing run: files in order, each coded from the parsed stream or stored,
// headers patched behind them, the result renamed into place.
#include "tools/pack/pack_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "port/port.h"
#include "archive/archive_writer.h"
#include "encode/pack_levels.h"
#include "tools/pack/parse_pipeline.h"
#include "tools/pack/progress.h"
#include "tools/pack/source_tree.h"
#include "encode/stream_coder.h"
#include "tools/pack/stub_check.h"
#include "tools/common/password_file.h"

enum : uint64_t {
  kArchiveLimit = 0x7FFFFFFFull,  // file positions are signed 32-bit in the reader
  kStoredPiece = 1 << 16,
};

namespace {

// Everything a run holds, released by FinishRun on every way out.
struct Run {
  const PackOptions* options;
  PackReport* report;
  std::string temporary_path;
  FILE* out;
  ExtractContext* cipher;  // holds the CRC table, and the cipher state when encrypting
  char password[kPasswordFileBufferSize];  // "" none; wiped at the end of the run
  int encrypted;
  std::vector<SourceFile> files;
  StreamCoder coder;
  int coder_ready;
  ParsePipeline* pipeline;
  StreamSegment* segment;  // the segment being coded, from `cursor` on
  SegmentCursor cursor;
  ProgressMeter progress;
};

int Fail(Run* run, const std::string& message) {
  run->report->message = message;
  return kPackFailed;
}

// OUT cannot be written: its path, what failed, and why (errno).
int FailOutput(Run* run, const char* what) {
  run->report->message = std::string(run->options->output_path) + ": " + what + ": " + std::strerror(errno);
  return kPackOutputFailed;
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
// The bytes count for the progress bar unless the parse counted them. A
// kRead... result.
int StoreEntry(Run* run, const SourceFile& file, PackedOutput* output, int count_progress, uint32_t* crc,
               uint64_t* packed_size) {
  FILE* input = std::fopen(file.path.c_str(), "rb");
  if (input == nullptr) return kReadOpenFailed;
  std::vector<unsigned char> piece(kStoredPiece);
  uint32_t running = 0xFFFFFFFFu;
  uint64_t left = file.size;
  int result = kReadOk;
  while (left > 0 && result == kReadOk) {
    size_t want = left < kStoredPiece ? static_cast<size_t>(left) : kStoredPiece;
    size_t got = std::fread(piece.data(), 1, want, input);
    if (got == 0) {
      result = std::ferror(input) ? kReadFailed : kReadChanged;
      break;
    }
    running = Crc32Update(run->cipher->crc_table, running, piece.data(), got);
    WritePacked(output, piece.data(), got);
    left -= got;
    if (count_progress) AdvanceProgress(&run->progress, got);
  }
  unsigned char extra;
  if (result == kReadOk && std::fread(&extra, 1, 1, input) != 0) result = kReadChanged;
  std::fclose(input);
  *crc = ~running;
  *packed_size = FinishPackedOutput(output);
  return result;
}

std::string EntryProblem(const SourceFile& file, int result) {
  switch (result) {
    case kReadOpenFailed: return file.display + ": cannot open the file";
    case kReadFailed: return file.display + ": cannot read the file";
    case kReadOutOfMemory: return file.display + ": out of memory";
    default: return file.display + ": the file changed while it was packed";
  }
}

// Codes the entry's `size` bytes of the stream, from stream position
// `stream_begin`, segment by segment. A FinishCodedEntry result, or -1 when
// the stream ended before the entry did (its plan says why).
int CodeEntry(Run* run, PackedOutput* output, uint64_t stream_begin, uint32_t size, uint64_t* packed_size) {
  BeginCodedEntry(&run->coder, output, stream_begin, size);
  uint32_t left = size;
  while (left > 0) {
    if (run->segment == nullptr) {
      run->segment = NextParsedSegment(run->pipeline);
      if (run->segment == nullptr) return -1;
      run->cursor = SegmentCursor{};
    }
    // The coder and the reader walk the same stream: a segment that is not
    // where the entry goes on, or a parse that covers less than its segment,
    // is a fault of the packer.
    if (run->segment->start + run->cursor.offset != stream_begin + (size - left)) std::abort();
    uint32_t done = CodeSegmentSteps(&run->coder, run->segment, &run->cursor, left);
    if (done == 0 && run->cursor.offset < run->segment->size) std::abort();
    left -= done;
    if (run->cursor.offset == run->segment->size) {
      ReleaseSegment(run->pipeline, run->segment);
      run->segment = nullptr;
      ShowProgress(&run->progress);
    }
  }
  return FinishCodedEntry(&run->coder, run->encrypted, packed_size);
}

int PackOne(Run* run, size_t index) {
  const SourceFile& file = run->files[index];
  const int encrypted = run->encrypted;
  const char* password = run->password;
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
  if (WriteAll(run, header_bytes, header_size) != 0) return FailOutput(run, "cannot write");
  long data_at = std::ftell(run->out);

  PackedOutput output;
  ExtractContext* cipher = encrypted ? run->cipher : nullptr;
  uint32_t crc = 0;
  uint64_t packed_size = 0;
  int parsed = 0;       // the parse went over its bytes
  int compressed = 0;
  if (run->pipeline != nullptr && file.size > 0) {
    EntryPlan plan = WaitForPlan(run->pipeline, index, 0);
    if (plan.state == kPlanFailed) return Fail(run, EntryProblem(file, plan.read_result));
    if (plan.state != kPlanStore) {
      parsed = 1;
      BeginPackedOutput(&output, run->out, cipher, password);
      int coded = CodeEntry(run, &output, plan.stream_begin, static_cast<uint32_t>(file.size), &packed_size);
      plan = WaitForPlan(run->pipeline, index, 1);
      if (coded < 0 || plan.state == kPlanFailed) return Fail(run, EntryProblem(file, plan.read_result));
      crc = plan.crc;
      compressed = coded == kEntryCompressed;
    }
  }
  if (!compressed) {
    uint32_t compressed_crc = crc;
    std::fseek(run->out, data_at, SEEK_SET);
    BeginPackedOutput(&output, run->out, cipher, password);
    int result = StoreEntry(run, file, &output, !parsed, &crc, &packed_size);
    if (result == kReadOk && parsed && crc != compressed_crc) result = kReadChanged;
    if (result != kReadOk) return Fail(run, EntryProblem(file, result));
    header.stored = 1;
    run->report->stored_entries++;
  }
  if (output.failed) return FailOutput(run, "cannot write");

  header.packed_size = static_cast<uint32_t>(packed_size);
  header.data_crc = crc;
  header.solid = compressed && run->coder.snapshot.chain_started;
  long end_at = data_at + static_cast<long>(packed_size);
  if (static_cast<uint64_t>(end_at) + kEndBlockSize > kArchiveLimit) {
    return Fail(run, file.display + ": the archive would pass 2 GiB, which the installer cannot read");
  }
  EncodeEntryHeader(run->cipher->crc_table, &header, header_bytes);
  if (std::fseek(run->out, header_at, SEEK_SET) != 0 || WriteAll(run, header_bytes, header_size) != 0 ||
      std::fseek(run->out, end_at, SEEK_SET) != 0) {
    return FailOutput(run, "cannot write");
  }
  run->report->entries++;
  run->report->input_bytes += file.size;
  return kPackOk;
}

// The parse threads for a stream of up to `stream_bytes` bytes: as asked (or
// one per processor), but no more than it has segments.
int ParseThreads(const PackOptions* options, uint64_t stream_bytes, uint32_t segment_size) {
  int threads = options->threads > 0 ? options->threads : DefaultThreads();
  if (threads > kMostThreads) threads = kMostThreads;
  uint64_t segments = (stream_bytes + segment_size - 1) / segment_size;
  if (segments < static_cast<uint64_t>(threads)) threads = segments > 0 ? static_cast<int>(segments) : 1;
  return threads;
}

int StartParse(Run* run, uint64_t stream_bytes) {
  const PackLevel* level = LevelParameters(run->options->level);
  if (InitStreamCoder(&run->coder, level) != 0) return Fail(run, "out of memory");
  run->coder_ready = 1;
  PipelineSettings settings = {};
  settings.files = &run->files;
  settings.level = level;
  settings.crc_table = run->cipher->crc_table;
  settings.progress = &run->progress;
  settings.segment_size =
      run->options->segment_size != 0 ? run->options->segment_size : SegmentSize(level, stream_bytes);
  settings.threads = ParseThreads(run->options, stream_bytes, settings.segment_size);
  settings.max_in_flight = kSegmentsInFlightPerThread * static_cast<uint32_t>(settings.threads);
  run->report->threads = settings.threads;
  run->pipeline = StartPipeline(&settings);
  if (run->pipeline == nullptr) return Fail(run, "cannot start the parse threads: out of memory or threads");
  return kPackOk;
}

// Makes the run's own temporary file in OUT's folder (mkstemp: two runs for
// the same OUT never share one) and tells the signal handler's buffer about
// it; SIGINT and SIGTERM wait meanwhile, so that no temporary is made that
// the handler does not know. Its mode is what a new file gets (mkstemp
// gives 0600).
int MakeTemporary(Run* run) {
  const PackOptions* options = run->options;
  std::string pattern = std::string(options->output_path) + ".partial-XXXXXX";
  sigset_t interrupting, before;
  sigemptyset(&interrupting);
  sigaddset(&interrupting, SIGINT);
  sigaddset(&interrupting, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &interrupting, &before);
  int descriptor = mkstemp(&pattern[0]);
  const int saved_errno = errno;
  if (descriptor >= 0) {
    run->temporary_path = pattern;
    if (options->temporary_path != nullptr && pattern.size() < options->temporary_path_size) {
      std::memcpy(options->temporary_path, pattern.c_str(), pattern.size() + 1);
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (descriptor < 0) {
    errno = saved_errno;
    return FailOutput(run, "cannot create a temporary file beside it");
  }
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(descriptor, 0666 & ~mask);
  run->out = fdopen(descriptor, "w+b");
  if (run->out == nullptr) {
    close(descriptor);
    return FailOutput(run, "cannot create a temporary file beside it");
  }
  return kPackOk;
}

// What the folder walk leaves out: OUT itself (when it exists) and this
// run's temporary, by identity, and the temporaries of other runs for the
// same OUT, by name in OUT's folder.
int SkipTheOutput(Run* run, CollectRules* rules) {
  const std::string out = run->options->output_path;
  struct stat info;
  if (stat(out.c_str(), &info) == 0) rules->skip_files.emplace_back(info.st_dev, info.st_ino);
  if (fstat(fileno(run->out), &info) == 0) rules->skip_files.emplace_back(info.st_dev, info.st_ino);
  const size_t slash = out.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : out.substr(0, slash);
  if (stat(folder.c_str(), &info) == 0) {
    rules->skip_folder = std::make_pair(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
    rules->skip_name_prefix = (slash == std::string::npos ? out : out.substr(slash + 1)) + ".partial-";
  }
  return 0;
}

int PackFiles(Run* run) {
  const PackOptions* options = run->options;
  if (options->password_path != nullptr) {
    const int read = ReadPasswordFile(options->password_path, run->password);
    if (read != kPasswordFileOk) {
      run->report->message = std::string(options->password_path) + ": " + PasswordFileProblem(read);
      return kPackBadSetting;
    }
    run->encrypted = 1;
  }
  int64_t clamp = 0;
  int epoch = ReadSourceDateEpoch(&clamp);
  if (epoch < 0) {
    run->report->message = "SOURCE_DATE_EPOCH: not a number of seconds";
    return kPackBadSetting;
  }
  struct stat existing;
  if (lstat(options->output_path, &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) {
      errno = EISDIR;
      return FailOutput(run, "cannot be written");
    }
    if (!options->overwrite) {
      run->report->message = std::string(options->output_path) + ": exists already; give -f (--force) to replace it";
      return kPackOutputFailed;
    }
  }
  if (MakeTemporary(run) != kPackOk) return kPackOutputFailed;

  CollectRules rules;
  rules.follow_links = options->follow_links;
  rules.clamp_time = epoch > 0 ? clamp : 0;
  // Under SOURCE_DATE_EPOCH the bytes must not depend on the time zone of
  // the machine that packs: every time stamp is written as UTC.
  rules.utc = epoch > 0;
  SkipTheOutput(run, &rules);
  if (CollectSourceFiles(options->source_dir, options->order_path, &rules, &run->files, &run->report->message) != 0) {
    return kPackFailed;
  }
  std::vector<unsigned char> stub;
  if (options->stub_path != nullptr) {
    if (ReadWholeFile(options->stub_path, &stub) != 0) {
      return Fail(run, std::string(options->stub_path) + ": cannot read the stub: " + std::strerror(errno));
    }
    std::string reason;
    if (CheckStub(stub.data(), stub.size(), &reason) != 0) {
      return Fail(run, std::string(options->stub_path) + ": the stub " + reason);
    }
  }

  run->cipher = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (run->cipher == nullptr) return Fail(run, "out of memory");
  InitExtractContext(run->cipher, run->password);

  uint64_t total = 0;
  for (const SourceFile& file : run->files) total += file.size;
  StartProgress(&run->progress, options->show_progress ? stderr : nullptr, total);
  if (!options->store_only && StartParse(run, total) != kPackOk) return kPackFailed;

  unsigned char start[kArchiveStartSize];
  EncodeArchiveStart(run->cipher->crc_table, start);
  if ((!stub.empty() && WriteAll(run, stub.data(), stub.size()) != 0) || WriteAll(run, start, sizeof start) != 0) {
    return FailOutput(run, "cannot write");
  }
  for (size_t i = 0; i < run->files.size(); i++) {
    const int packed = PackOne(run, i);
    if (packed != kPackOk) return packed;
  }
  unsigned char closing[kEndBlockSize];
  EncodeClosingBlock(run->cipher->crc_table, closing);
  if (WriteAll(run, closing, sizeof closing) != 0) return FailOutput(run, "cannot write");
  run->report->output_bytes = static_cast<uint64_t>(std::ftell(run->out));
  if (run->coder_ready) run->report->symbols = run->coder.stats;
  if (run->pipeline != nullptr) run->report->segments = PipelineSegments(run->pipeline);
  if (std::fflush(run->out) != 0) return FailOutput(run, "cannot write");
  return kPackOk;
}

}  // namespace

int DefaultThreads() {
  unsigned processors = std::thread::hardware_concurrency();
  if (processors == 0) return 1;
  return processors < static_cast<unsigned>(kMostThreads) ? static_cast<int>(processors) : kMostThreads;
}

// Renames the temporary to OUT. Without overwrite it never replaces a file
// that appeared at OUT meanwhile (another run's): renameat2's
// RENAME_NOREPLACE, or where the file system lacks it a hard link and the
// temporary's removal, both of which fail on an existing OUT.
int PutInPlace(const char* temporary, const char* output, int overwrite) {
  if (overwrite) return std::rename(temporary, output);
  if (renameat2(AT_FDCWD, temporary, AT_FDCWD, output, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (link(temporary, output) != 0) return -1;
  unlink(temporary);
  return 0;
}

int PackArchive(const PackOptions* options, PackReport* report) {
  *report = PackReport{};
  Run run = {};
  run.options = options;
  run.report = report;
  int result = PackFiles(&run);
  // Every thread ends before anything they read goes away.
  StopPipeline(run.pipeline);
  FinishProgress(&run.progress, result == kPackOk);
  if (run.out != nullptr && std::fclose(run.out) != 0 && result == kPackOk) result = FailOutput(&run, "cannot write");
  // An entry taken back for storing may leave bytes behind the end.
  if (result == kPackOk && truncate(run.temporary_path.c_str(), static_cast<off_t>(report->output_bytes)) != 0) {
    result = FailOutput(&run, "cannot write");
  }
  if (result == kPackOk && PutInPlace(run.temporary_path.c_str(), options->output_path, options->overwrite) != 0) {
    if (errno == EEXIST) {
      report->message = std::string(options->output_path) +
                        ": appeared while packing (another run's?); give -f (--force) to replace it";
      result = kPackOutputFailed;
    } else {
      result = FailOutput(&run, "cannot put the output in place");
    }
  }
  if (result != kPackOk && !run.temporary_path.empty()) std::remove(run.temporary_path.c_str());
  if (options->temporary_path != nullptr && options->temporary_path_size > 0) options->temporary_path[0] = '\0';
  if (run.coder_ready) FreeStreamCoder(&run.coder);
  // The password and the cipher state keyed with it are not left in memory.
  WipeSecret(run.password, sizeof run.password);
  if (run.cipher != nullptr) WipeSecret(run.cipher, sizeof *run.cipher);
  std::free(run.cipher);
  return result;
}
