// setup-unpack: lists, tests and extracts the archive of a setup file (or a
// bare archive) on Linux, with the installer's own extraction run.
#include <getopt.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "archive/format.h"
#include "port/port.h"
#include "setup/languages.h"
#include "setup/paths.h"
#include "setup/product.h"
#include "tools/common/password_file.h"
#include "tools/common/command_line.h"
#include "tools/common/tool_version.h"
#include "tools/unpack/archive_listing.h"

// Exit statuses; each means one thing (the man page and the README list them).
enum {
  kExitOk = 0,
  kExitTargetFailed = 1,     // an output file or DIR could not be created or written
  kExitNoArchive = 2,        // FILE cannot be opened, holds no (complete) archive
  kExitBadChecksum = 3,      // an entry failed its checksum: a damaged archive
  kExitWrongPassword = 4,    // encrypted entries and no password, or a wrong one
  kExitUnsupported = 5,      // an entry of a version this tool does not unpack
  kExitNoMemory = 255,       // also 9: no memory for the window
  kExitUsage = kExitUsageError,  // 64: usage error, or an unusable password file
};

static const char kUsage[] =
    "usage: setup-unpack list    [--json] FILE\n"
    "       setup-unpack test    [-p PATH] FILE\n"
    "       setup-unpack extract [-l CODES] [-p PATH] FILE DIR\n"
    "\n"
    "FILE is a setup executable with its archive appended, or a bare archive.\n"
    "  list      one line per file entry and a totals line; reads no entry data\n"
    "  test      decodes every entry and checks every checksum; writes nothing\n"
    "  extract   installs every entry into DIR (created when missing), as the\n"
    "            installer does with an English interface\n"
    "\n"
    "  --json                    list: one JSON document (names in UTF-8)\n"
    "  -l, --languages=CODES     comma list of the language files to install, out\n"
    "                            of DE, US and ?? (every other language); default all\n"
    "  -p, --password-file=PATH  the archive password is the first line of PATH\n"
    "                            (1 to 127 bytes); default: no password\n"
    "  -h, --help                this text\n"
    "  -V, --version             the tool's and the product's version\n"
    "\n"
    "extract prints each entry's name on standard output as the installer's\n"
    "status line shows it, and each message the installer would show as one\n"
    "line on standard error: \"setup-unpack: CAPTION: TEXT\" (paths in the\n"
    "caption written with '/').\n"
    "\n"
    "Names are read in the Windows code page 1252. On Linux a file's last-write\n"
    "time is the entry's MS-DOS time taken as local time (TZ is honoured); the\n"
    "read-only attribute clears the write permission bits, any other attribute\n"
    "sets the owner's write bit back; hidden, system and archive are ignored. An\n"
    "existing file without any write permission bit counts as read-only: it is\n"
    "not deleted, but a new file of its name replaces it.\n"
    "\n"
    "Each file is written beside its final name (NAME.qz~; a folder DIR lacks\n"
    "as FOLDER.qz~, its files inside) and renamed over it only when the whole\n"
    "archive was read and every checksum passed: a failed or interrupted\n"
    "extract leaves DIR as it was. A NAME.qz~ file that a killed run left is\n"
    "removed by the next one.\n"
    "\n"
    "exit status: 0 every entry processed and checked; 1 an output file or DIR\n"
    "could not be created, written or put in place (a full disk, no permission,\n"
    "an unsafe name); 2 FILE cannot be opened or holds no complete archive; 3 an entry\n"
    "failed its checksum (a damaged archive); 4 the archive is encrypted and no\n"
    "password or a wrong one was given; 5 an entry's version is not supported;\n"
    "9 or 255 out of memory; 64 usage error or unusable password file; 130 or\n"
    "143 stopped by SIGINT or SIGTERM.\n";

// What the walk meeting damage before the archive's end is said as.
static const char kIncompleteArchive[] = "the archive is damaged or incomplete";

// A usage error: the problem, naming the word, and the hint.
static int Refuse(const char* problem, const char* word) { return UsageError("setup-unpack", problem, word); }

// ---- The command line ------------------------------------------------------------

enum Command { kCommandList, kCommandTest, kCommandExtract };

struct UnpackCommandLine {
  Command command;
  const char* file;  // as the user gave it
  const char* target;
  const char* languages;
  const char* password_file;
  int json;
};

enum { kOptionJson = 256 };


// Parses the command line by the GNU conventions (options anywhere, "--",
// --opt=value). kExitOk to go on, -1 when --help or --version was answered,
// or kExitUsage with the problem said.
static int ParseCommandLine(int argc, char** argv, UnpackCommandLine* line) {
  static const option kOptions[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"json", no_argument, nullptr, kOptionJson},
      {"languages", required_argument, nullptr, 'l'},
      {"password-file", required_argument, nullptr, 'p'},
      {nullptr, 0, nullptr, 0},
  };
  *line = UnpackCommandLine{};
  opterr = 0;
  int option;
  for (int before = optind; (option = getopt_long(argc, argv, ":hVl:p:", kOptions, nullptr)) != -1;
       before = optind) {
    switch (option) {
      case 'h': std::fputs(kUsage, stdout); return -1;
      case 'V': PrintToolVersion(stdout, "setup-unpack"); return -1;
      case kOptionJson: line->json = 1; break;
      case 'l': line->languages = optarg; break;
      case 'p': line->password_file = optarg; break;
      case ':': return Refuse("this option needs a value:", RefusedOptionWord(argv, before));
      default: return Refuse("unknown option", RefusedOptionWord(argv, before));
    }
  }
  const int count = argc - optind;
  if (count == 0) return Refuse("no command: list, test or extract", nullptr);
  const char* command = argv[optind];
  if (std::strcmp(command, "list") == 0) {
    line->command = kCommandList;
  } else if (std::strcmp(command, "test") == 0) {
    line->command = kCommandTest;
  } else if (std::strcmp(command, "extract") == 0) {
    line->command = kCommandExtract;
  } else {
    return Refuse("unknown command", command);
  }
  const int wanted = line->command == kCommandExtract ? 3 : 2;
  if (count < wanted) return Refuse(line->command == kCommandExtract ? "extract needs FILE and DIR" : "no FILE", nullptr);
  if (count > wanted) return Refuse("one argument too many:", argv[optind + wanted]);
  line->file = argv[optind + 1];
  line->target = line->command == kCommandExtract ? argv[optind + 2] : nullptr;
  if (line->languages != nullptr && line->command != kCommandExtract) return Refuse("--languages goes with extract", nullptr);
  if (line->password_file != nullptr && line->command == kCommandList) return Refuse("list needs no password", nullptr);
  if (line->json && line->command != kCommandList) return Refuse("--json goes with list", nullptr);
  // The archive is found by seeking through the file: a pipe cannot be read so.
  if (std::strcmp(line->file, "-") == 0) {
    return Refuse("FILE must be a file: the archive is found by seeking, which standard input cannot do", nullptr);
  }
  return kExitOk;
}

// ---- What the run shows ------------------------------------------------------------

// Names and captions are system text; they are printed in the user's form.
enum { kShownSize = 4 * kPathBufferSize };

// What the tool knows of the archive before a run: its encrypted entries and
// any entry of a version it does not unpack, from the headers alone.
struct ArchiveSurvey {
  int encrypted;              // entries with the encrypted flag
  PathBuffer first_encrypted; // the first of them, as the run names it
  int unsupported;            // entries of another version
  PathBuffer first_unsupported;
  int unsupported_version;
};

static void SurveyEntry(void* owner, const ExtractContext* context) {
  ArchiveSurvey* survey = static_cast<ArchiveSurvey*>(owner);
  const FileHeader* header = &context->file_header;
  // Folders and volume labels are passed over by the run, data and all.
  if (header->attributes & (kAttributeVolumeLabel | kAttributeDirectory)) return;
  if ((header->flags & kEntryEncrypted) && survey->encrypted++ == 0) {
    std::memcpy(survey->first_encrypted, context->name, sizeof survey->first_encrypted);
  }
  if ((header->format_version < kVersionMin || header->format_version > kVersionMax) && survey->unsupported++ == 0) {
    std::memcpy(survey->first_unsupported, context->name, sizeof survey->first_unsupported);
    survey->unsupported_version = header->format_version;
  }
}

// The tool's side of a run. With a password given, a failed checksum of the
// first encrypted entry, before any other failure, is taken for a wrong
// password: said once, and the rest of the run, which can only fail the same
// way, goes on without a word (nothing it fails is left behind).
struct RunShow {
  const ArchiveSurvey* survey;
  const char* shown_file;
  const char* current;   // the entry being processed (the run's own text)
  int messages;          // messages shown so far
  int wrong_password;
};

// The line goes out in one fputs: Wine's runtime writes every printf call,
// and every putc of a line end, to the file at once, a system call per
// entry, where a whole line goes into the stream's buffer.
static void PrintStatus(void* owner, const char* entry_name) {
  RunShow* show = static_cast<RunShow*>(owner);
  show->current = entry_name;
  if (show->wrong_password) return;
  char line[kShownSize + 1];
  ShowArchiveText(entry_name, 0, line, kShownSize);
  const size_t length = std::strlen(line);
  line[length] = '\n';
  line[length + 1] = '\0';
  std::fputs(line, stdout);
}

// Captions are paths or names; they are shown in the form of the paths given
// on the command line.
static void PrintMessage(void* owner, const char* text, const char* caption) {
  RunShow* show = static_cast<RunShow*>(owner);
  if (show->wrong_password) return;
  std::fflush(stdout);
  const ArchiveSurvey* survey = show->survey;
  if (show->messages++ == 0 && survey->encrypted > 0 && show->current != nullptr &&
      std::strcmp(caption, show->current) == 0 && std::strcmp(caption, survey->first_encrypted) == 0) {
    show->wrong_password = 1;
    char shown[kShownSize];
    ShowArchiveText(caption, 0, shown, sizeof shown);
    std::fprintf(stderr, "setup-unpack: %s: wrong password or damaged archive (%s, the first encrypted entry, failed its checksum)\n",
                 show->shown_file, shown);
    return;
  }
  char shown[kShownSize];
  ShowArchiveText(caption, 1, shown, sizeof shown);
  // One line: the system's reason, the message's second line, follows its first.
  const char* reason = std::strchr(text, '\n');
  const int first_length = reason != nullptr ? static_cast<int>(reason - text) : static_cast<int>(std::strlen(text));
  std::fprintf(stderr, "setup-unpack: %s: %.*s%s%s\n", shown, first_length, text, reason != nullptr ? " " : "",
               reason != nullptr ? reason + 1 : "");
}

// SIGINT and SIGTERM ask the run to stop: it removes its staged files, so
// that nothing partial stays in DIR, and the tool then ends as setup-pack
// does on them, with 128 + the signal's number. A run that is already putting
// its files in place finishes that first.
static volatile std::sig_atomic_t StopSignal = 0;

static void RequestStop(int signal_number) { StopSignal = signal_number; }

static int ExitStatus(ExtractResult result, const RunShow* show) {
  if (result == kExtractStopped) return 128 + StopSignal;
  if (show->wrong_password) return kExitWrongPassword;
  if (result == kExtractBadChecksum) return kExitBadChecksum;
  return result < 0 ? kExitNoMemory : result;
}

// Looks at the headers before a run: says what no run can get past (no
// archive, a missing password, an unsupported version) and gives its status,
// or kExitOk.
static int SurveyArchive(const UnpackCommandLine* line, const char* archive_path, ArchiveSurvey* survey) {
  const int walked = WalkArchiveEntries(archive_path, SurveyEntry, survey);
  if (walked == kWalkCannotOpen) {
    std::fprintf(stderr, "setup-unpack: %s: cannot open: %s\n", line->file, std::strerror(errno));
    return kExitNoArchive;
  }
  if (walked == kWalkNoMemory) return kExitNoMemory;
  if (walked == kWalkNoArchive) {
    std::fprintf(stderr, "setup-unpack: %s: no archive found\n", line->file);
    return kExitNoArchive;
  }
  if (walked == kWalkIncomplete) {
    std::fprintf(stderr, "setup-unpack: %s: %s\n", line->file, kIncompleteArchive);
    return kExitNoArchive;
  }
  if (survey->unsupported > 0) {
    char shown[kShownSize];
    ShowArchiveText(survey->first_unsupported, 0, shown, sizeof shown);
    std::fprintf(stderr, "setup-unpack: %s: %s: made for version %d.%d; versions 1.3 to 2.0 are supported\n",
                 line->file, shown, survey->unsupported_version / 10, survey->unsupported_version % 10);
    return kExitUnsupported;
  }
  if (survey->encrypted > 0 && line->password_file == nullptr) {
    std::fprintf(stderr, "setup-unpack: %s: the archive is encrypted: give its password with --password-file\n",
                 line->file);
    return kExitWrongPassword;
  }
  return kExitOk;
}

int main(int argc, char** argv) {
  UnpackCommandLine line;
  const int parsed = ParseCommandLine(argc, argv, &line);
  if (parsed != kExitOk) return parsed < 0 ? kExitOk : parsed;

  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;

  // The user's paths go on in the system's own form.
  PathBuffer archive_path;
  if (PortSystemPath(line.file, archive_path, sizeof archive_path) != kPortOk) {
    return Refuse("FILE must fit 259 characters of the Windows code page 1252", nullptr);
  }
  if (line.command == kCommandList) {
    const int listed = ListArchive(archive_path, line.json, stdout);
    if (listed == kWalkNoMemory) return kExitNoMemory;
    if (listed == kWalkCannotOpen) {
      std::fprintf(stderr, "setup-unpack: %s: cannot open: %s\n", line.file, std::strerror(errno));
      return kExitNoArchive;
    }
    if (listed == kWalkNoArchive) {
      std::fprintf(stderr, "setup-unpack: %s: no archive found\n", line.file);
      return kExitNoArchive;
    }
    if (listed == kWalkIncomplete) {
      std::fprintf(stderr, "setup-unpack: %s: %s\n", line.file, kIncompleteArchive);
      return kExitNoArchive;
    }
    return std::fflush(stdout) == 0 ? kExitOk : kExitTargetFailed;
  }

  char password[kPasswordFileBufferSize] = "";
  if (line.password_file != nullptr) {
    const int read = ReadPasswordFile(line.password_file, password);
    if (read != kPasswordFileOk) {
      std::fprintf(stderr, "setup-unpack: %s: %s\n", line.password_file, PasswordFileProblem(read));
      return kExitUsage;
    }
  }
  if (line.languages != nullptr && SelectLanguagesByCodes(line.languages) != 0) {
    WipeSecret(password, sizeof password);
    return Refuse("--languages takes a comma list of DE, US and ??, not", line.languages);
  }
  ArchiveSurvey survey = {};
  const int surveyed = SurveyArchive(&line, archive_path, &survey);
  if (surveyed != kExitOk) {
    WipeSecret(password, sizeof password);
    return surveyed;
  }

  // One more character than the target text for the '\' the run appends.
  PathBuffer target = "";
  if (line.command == kCommandExtract) {
    if (PortSystemPath(line.target, target, sizeof target - 1) != kPortOk) {
      WipeSecret(password, sizeof password);
      return Refuse("DIR must fit 258 characters of the Windows code page 1252", nullptr);
    }
    if (ProbePath(target) != 0 && MakeDirectoryPath(target) != kDirectoryMade) {
      std::fprintf(stderr, "setup-unpack: %s: cannot create the folder: %s\n", line.target, std::strerror(errno));
      WipeSecret(password, sizeof password);
      return kExitTargetFailed;
    }
  }

  RunShow show = {&survey, line.file, nullptr, 0, 0};
  ExtractHost host = {&show, PrintStatus, PrintMessage, password, line.command == kCommandTest ? 1 : 0,
                      nullptr, &StopSignal};
  if (line.command == kCommandExtract) {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
  }
  ExtractResult result = ExtractArchive(&host, archive_path, target);
  WipeSecret(password, sizeof password);
  if (std::fflush(stdout) != 0 && result == kExtractOk) result = kExtractEntryFailed;
  if (result == kExtractNoArchive) std::fprintf(stderr, "setup-unpack: %s: no complete archive found\n", line.file);
  return ExitStatus(result, &show);
}
