// setup-pack: the command line of the packer.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "port/port.h"
#include "encode/pack_levels.h"
#include "tools/pack/pack_run.h"

enum { kExitOk = 0, kExitFailed = 1, kExitUsage = 64 };

static const char kUsage[] =
    "usage: setup-pack [--stub FILE] [--password-file PATH] [--level 1..9] [--store]\n"
    "                  [--order LISTFILE] [-j N] [--quiet] -o OUT SOURCE_DIR\n"
    "\n"
    "Packs every regular file under SOURCE_DIR into one solid RAR 2.0 archive.\n"
    "  -o OUT               the archive, or with --stub the setup file\n"
    "  --stub FILE          put the installer stub FILE (a PE executable) first\n"
    "  --password-file PATH encrypt every entry with the password on PATH's first line\n"
    "  --level N            1 fastest .. 9 smallest (default 6)\n"
    "  --store              no compression\n"
    "  --order LISTFILE     entry order: one relative path a line, every file once\n"
    "  -j, --jobs N         parse on N threads, 1..256 (default: one per processor);\n"
    "                       the output is the same for every N\n"
    "  --quiet              no progress bar\n"
    "SOURCE_DATE_EPOCH, when set, caps every time stamp.\n";

// An interrupted run removes its temporary file, so that nothing partial
// stays beside OUT. Whichever thread takes the signal, _Exit ends them all at
// once: no parse or write goes on after the removal.
static char g_temporary_path[4096];

static void RemoveTemporaryAndExit(int signal_number) {
  std::remove(g_temporary_path);
  std::_Exit(128 + signal_number);
}

static int UsageError(const char* what) {
  std::fprintf(stderr, "setup-pack: %s\n%s", what, kUsage);
  return kExitUsage;
}

int main(int argc, char** argv) {
  PackOptions options = {};
  options.level = kLevelDefault;
  int quiet = 0;
  for (int i = 1; i < argc; i++) {
    const char* argument = argv[i];
    auto value = [&](const char** into) {
      if (i + 1 >= argc) return 0;
      *into = argv[++i];
      return 1;
    };
    if (std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0) {
      std::fputs(kUsage, stdout);
      return kExitOk;
    } else if (std::strcmp(argument, "-o") == 0) {
      if (!value(&options.output_path)) return UsageError("-o needs a file");
    } else if (std::strcmp(argument, "--stub") == 0) {
      if (!value(&options.stub_path)) return UsageError("--stub needs a file");
    } else if (std::strcmp(argument, "--password-file") == 0) {
      if (!value(&options.password_path)) return UsageError("--password-file needs a path");
    } else if (std::strcmp(argument, "--order") == 0) {
      if (!value(&options.order_path)) return UsageError("--order needs a list file");
    } else if (std::strcmp(argument, "--level") == 0) {
      const char* text = nullptr;
      if (!value(&text)) return UsageError("--level needs a number 1..9");
      char* end = nullptr;
      long level = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || level < kLevelMin || level > kLevelMax) {
        return UsageError("--level needs a number 1..9");
      }
      options.level = static_cast<int>(level);
    } else if (std::strcmp(argument, "-j") == 0 || std::strcmp(argument, "--jobs") == 0) {
      const char* text = nullptr;
      if (!value(&text)) return UsageError("-j needs a number 1..256");
      char* end = nullptr;
      long threads = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || threads < 1 || threads > kMostThreads) {
        return UsageError("-j needs a number 1..256");
      }
      options.threads = static_cast<int>(threads);
    } else if (std::strcmp(argument, "--store") == 0) {
      options.store_only = 1;
    } else if (std::strcmp(argument, "--quiet") == 0 || std::strcmp(argument, "-q") == 0) {
      quiet = 1;
    } else if (argument[0] == '-' && argument[1] != '\0') {
      return UsageError((std::string("unknown option ") + argument).c_str());
    } else if (options.source_dir == nullptr) {
      options.source_dir = argument;
    } else {
      return UsageError("only one SOURCE_DIR");
    }
  }
  if (options.output_path == nullptr) return UsageError("no -o OUT");
  if (options.source_dir == nullptr) return UsageError("no SOURCE_DIR");
  options.show_progress = !quiet && PortIsTerminal(stderr);
  std::string temporary = TemporaryOutputPath(options.output_path);
  if (temporary.size() < sizeof g_temporary_path) {
    std::memcpy(g_temporary_path, temporary.c_str(), temporary.size() + 1);
    std::signal(SIGINT, RemoveTemporaryAndExit);
    std::signal(SIGTERM, RemoveTemporaryAndExit);
  }

  PackReport report;
  if (PackArchive(&options, &report) != kPackOk) {
    std::fprintf(stderr, "setup-pack: %s\n", report.message.c_str());
    return kExitFailed;
  }
  return kExitOk;
}
