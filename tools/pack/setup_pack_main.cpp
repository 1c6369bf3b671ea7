// setup-pack: the command line of the packer.
#include <getopt.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/port.h"
#include "encode/pack_levels.h"
#include "tools/common/command_line.h"
#include "tools/common/tool_version.h"
#include "tools/pack/pack_run.h"

// Exit statuses; each means one thing (the man page and the README list them).
enum {
  kExitOk = 0,
  kExitInputFailed = 1,   // the product folder, a file in it, the order list or the stub cannot be packed
  kExitOutputFailed = 2,  // OUT cannot be written: exists (without -f), no permission, a full disk
  kExitUsage = kExitUsageError,  // 64: usage error, an unusable password file or SOURCE_DATE_EPOCH
};                        // 128 + N: ended by signal N (SIGINT, SIGTERM)

static const char kUsage[] =
    "usage: setup-pack [OPTION]... -o OUT SOURCE_DIR\n"
    "\n"
    "Packs every regular file under SOURCE_DIR into one solid RAR 2.0 archive.\n"
    "  -o, --output=OUT          the archive, or with --stub the setup file; a\n"
    "                            file (the headers are written by seeking back)\n"
    "  -f, --force               replace an existing OUT\n"
    "      --stub=FILE           put the installer stub FILE (a PE executable) first\n"
    "  -p, --password-file=PATH  encrypt every entry with the password on PATH's\n"
    "                            first line (1 to 127 bytes)\n"
    "  -1 .. -9, --level=N       1 fastest .. 9 smallest (default 6)\n"
    "      --store               no compression\n"
    "      --order=LISTFILE      entry order: one relative path a line, every file once\n"
    "  -j, --jobs=N              parse on N threads, 1..256 (default: one per\n"
    "                            processor); the output is the same for every N\n"
    "      --follow-links        pack what symbolic links point to (else a link is\n"
    "                            an error)\n"
    "  -q, --quiet               no progress bar\n"
    "  -v, --verbose             a summary at the end (files, bytes, ratio, time)\n"
    "  -h, --help                this text\n"
    "  -V, --version             the tool's and the product's version\n"
    "\n"
    "SOURCE_DATE_EPOCH, when set, caps every time stamp, and every time stamp is\n"
    "then written as UTC, so that the bytes are the same in every time zone;\n"
    "without it time stamps are local time.\n"
    "\n"
    "exit status: 0 packed; 1 SOURCE_DIR, a file in it, the order list or the\n"
    "stub cannot be packed; 2 OUT cannot be written (it exists and -f was not\n"
    "given, no permission, a full disk); 64 usage error, unusable password file\n"
    "or SOURCE_DATE_EPOCH; 128+N ended by signal N (nothing is left behind).\n";

// An interrupted run removes its temporary file, so that nothing partial
// stays beside OUT. Whichever thread takes the signal, _Exit ends them all at
// once: no parse or write goes on after the removal.
static char g_temporary_path[4096];

static void RemoveTemporaryAndExit(int signal_number) {
  if (g_temporary_path[0] != '\0') unlink(g_temporary_path);
  std::_Exit(128 + signal_number);
}

// A usage error: the problem, naming the word, and the hint.
static int Refuse(const char* problem, const char* word) { return UsageError("setup-pack", problem, word); }

// A whole decimal number in [low, high], or -1.
static long NumberIn(const char* text, long low, long high) {
  char* end = nullptr;
  long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < low || value > high) return -1;
  return value;
}

struct PackCommandLine {
  PackOptions options;
  int quiet;
  int verbose;
};

enum { kOptionStub = 256, kOptionStore, kOptionOrder, kOptionLevel, kOptionFollowLinks };

// Parses the command line by the GNU conventions (combined short options,
// --opt=value, "--", options anywhere). kExitOk to go on, -1 when --help or
// --version was answered, or kExitUsage with the problem said.
static int ParseCommandLine(int argc, char** argv, PackCommandLine* line) {
  static const option kOptions[] = {
      {"output", required_argument, nullptr, 'o'},
      {"force", no_argument, nullptr, 'f'},
      {"stub", required_argument, nullptr, kOptionStub},
      {"password-file", required_argument, nullptr, 'p'},
      {"level", required_argument, nullptr, kOptionLevel},
      {"store", no_argument, nullptr, kOptionStore},
      {"order", required_argument, nullptr, kOptionOrder},
      {"jobs", required_argument, nullptr, 'j'},
      {"follow-links", no_argument, nullptr, kOptionFollowLinks},
      {"quiet", no_argument, nullptr, 'q'},
      {"verbose", no_argument, nullptr, 'v'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  PackOptions& options = line->options;
  options.level = kLevelDefault;
  opterr = 0;
  int option;
  for (int before = optind; (option = getopt_long(argc, argv, ":o:fp:j:qvhV123456789", kOptions, nullptr)) != -1;
       before = optind) {
    switch (option) {
      case 'h': std::fputs(kUsage, stdout); return -1;
      case 'V': PrintToolVersion(stdout, "setup-pack"); return -1;
      case 'o': options.output_path = optarg; break;
      case 'f': options.overwrite = 1; break;
      case 'p': options.password_path = optarg; break;
      case kOptionStub: options.stub_path = optarg; break;
      case kOptionOrder: options.order_path = optarg; break;
      case kOptionStore: options.store_only = 1; break;
      case kOptionFollowLinks: options.follow_links = 1; break;
      case 'q': line->quiet = 1; break;
      case 'v': line->verbose = 1; break;
      case kOptionLevel: {
        const long level = NumberIn(optarg, kLevelMin, kLevelMax);
        if (level < 0) return Refuse("--level takes a number 1..9, not", optarg);
        options.level = static_cast<int>(level);
        break;
      }
      case 'j': {
        const long threads = NumberIn(optarg, 1, kMostThreads);
        if (threads < 0) return Refuse("-j (--jobs) takes a number 1..256, not", optarg);
        options.threads = static_cast<int>(threads);
        break;
      }
      case ':': return Refuse("this option needs a value:", RefusedOptionWord(argv, before));
      case '?': return Refuse("unknown option", RefusedOptionWord(argv, before));
      default: options.level = option - '0'; break;  // -1 .. -9
    }
  }
  if (options.output_path == nullptr) return Refuse("no -o OUT", nullptr);
  if (optind == argc) return Refuse("no SOURCE_DIR", nullptr);
  if (optind + 1 < argc) return Refuse("only one SOURCE_DIR; one too many:", argv[optind + 1]);
  options.source_dir = argv[optind];
  // The entries' headers are written after their data, by seeking back: a
  // pipe cannot take the archive.
  if (std::strcmp(options.output_path, "-") == 0) {
    return Refuse("OUT must be a file: the archive's headers are written by seeking back, which standard "
                      "output cannot do",
                      nullptr);
  }
  return kExitOk;
}

// The summary of -v, on standard error like the progress bar.
static void PrintSummary(const PackReport& report, double seconds, const char* output_path) {
  const double ratio =
      report.input_bytes ? 100.0 * static_cast<double>(report.output_bytes) / static_cast<double>(report.input_bytes) : 0;
  std::fprintf(stderr,
               "setup-pack: %s: %u files (%u stored), %llu bytes in, %llu bytes out (%.1f%%), %.2f s, %.1f MB/s, "
               "%d %s\n",
               output_path, report.entries, report.stored_entries, static_cast<unsigned long long>(report.input_bytes),
               static_cast<unsigned long long>(report.output_bytes), ratio, seconds,
               seconds > 0 ? static_cast<double>(report.input_bytes) / 1e6 / seconds : 0.0,
               report.threads > 1 ? report.threads : 1, report.threads > 1 ? "threads" : "thread");
}

int main(int argc, char** argv) {
  PackCommandLine line = {};
  const int parsed = ParseCommandLine(argc, argv, &line);
  if (parsed != kExitOk) return parsed < 0 ? kExitOk : parsed;
  PackOptions& options = line.options;
  options.show_progress = !line.quiet && PortIsTerminal(stderr);
  options.temporary_path = g_temporary_path;
  options.temporary_path_size = sizeof g_temporary_path;
  std::signal(SIGINT, RemoveTemporaryAndExit);
  std::signal(SIGTERM, RemoveTemporaryAndExit);

  const auto started = std::chrono::steady_clock::now();
  PackReport report;
  const int result = PackArchive(&options, &report);
  if (result != kPackOk) {
    std::fprintf(stderr, "setup-pack: %s\n", report.message.c_str());
    return result == kPackOutputFailed ? kExitOutputFailed : result == kPackBadSetting ? kExitUsage : kExitInputFailed;
  }
  if (line.verbose) {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    PrintSummary(report, took.count(), options.output_path);
  }
  return kExitOk;
}
