// setup-unpack: lists, tests and extracts the archive of a setup file (or a
// bare archive) on Linux, with the installer's own extraction run.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "port/port.h"
#include "setup/languages.h"
#include "setup/paths.h"
#include "setup/product.h"

enum { kExitUsage = 64, kExitNoMemory = 255 };

static const char kUsage[] =
    "usage: setup-unpack list    FILE\n"
    "       setup-unpack test    FILE [--password-file PATH]\n"
    "       setup-unpack extract FILE DIR [--languages CODES] [--password-file PATH]\n"
    "\n"
    "FILE is a setup executable with its archive appended, or a bare archive.\n"
    "  list      one line per file entry; reads no entry data\n"
    "  test      decodes every entry and checks every checksum; writes nothing\n"
    "  extract   installs every entry into DIR (created when missing), as the\n"
    "            installer does with an English interface\n"
    "\n"
    "  --languages CODES      comma list of the language files to install, out of\n"
    "                         DE, US and ?? (every other language); default all\n"
    "  --password-file PATH   the archive password is the first line of PATH\n"
    "                         (at most 127 bytes); default: no password\n"
    "\n"
    "extract prints each entry's name on standard output as the installer's\n"
    "status line shows it, and each message the installer would show as one\n"
    "line on standard error: \"setup-unpack: CAPTION: TEXT\" (paths in the\n"
    "caption written with '/').\n"
    "\n"
    "On Linux a file's last-write time is the entry's MS-DOS time taken as local\n"
    "time (TZ is honoured); the read-only attribute clears the write permission\n"
    "bits, any other attribute sets the owner's write bit back; hidden, system\n"
    "and archive have no meaning here and are ignored. An existing file without\n"
    "any write permission bit counts as read-only: it is not deleted, but a new\n"
    "file of its name replaces it.\n"
    "\n"
    "Each file is written beside its final name (NAME.qz~; a folder DIR lacks\n"
    "as FOLDER.qz~, its files inside) and renamed over it only when the whole\n"
    "archive was read and every checksum passed: a failed or interrupted\n"
    "extract leaves DIR as it was. A NAME.qz~ file that a killed run left is\n"
    "removed by the next one.\n"
    "\n"
    "exit status: 0 every entry processed and checked; 1 an output file could\n"
    "not be created or put in place, DIR could not be created, or an entry's\n"
    "version is not supported; 2 no archive found (or the archive continues in\n"
    "another volume); 3 an entry failed its checksum; 9 or 255 out of memory;\n"
    "64 usage error or unusable password file; 130 or 143 stopped by SIGINT or\n"
    "SIGTERM.\n";

static int UsageError(const char* problem) {
  if (problem != nullptr) fprintf(stderr, "setup-unpack: %s\n", problem);
  fputs(kUsage, stderr);
  return kExitUsage;
}

// Names and captions are system text; they are printed in the user's form.
enum { kShownSize = 4 * kPathBufferSize };

// The user's form of a name from the archive, with every control character
// (C0, DEL and, UTF-8 encoded, C1) shown as '?': a hostile archive's names
// must not send escape sequences or fake lines to the maker's terminal.
static void ShowArchiveText(const char* system_text, int is_path, char* shown, size_t size) {
  if (PortUserText(system_text, is_path, shown, size) != 0) {
    shown[0] = '\0';
    return;
  }
  size_t out = 0;
  for (size_t in = 0; shown[in] != '\0'; in++) {
    unsigned char c = static_cast<unsigned char>(shown[in]);
    unsigned char next = static_cast<unsigned char>(shown[in + 1]);
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown[out++] = '?';
      in++;
    } else {
      shown[out++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
  }
  shown[out] = '\0';
}

// The line goes out in one fputs: Wine's runtime writes every printf call,
// and every putc of a line end, to the file at once, a system call per
// entry, where a whole line goes into the stream's buffer.
static void PrintStatus(void* owner, const char* entry_name) {
  (void)owner;
  char line[kShownSize + 1];
  ShowArchiveText(entry_name, 0, line, kShownSize);
  const size_t length = std::strlen(line);
  line[length] = '\n';
  line[length + 1] = '\0';
  fputs(line, stdout);
}

// Captions are paths or names; they are shown in the form of the paths given
// on the command line.
static void PrintMessage(void* owner, const char* text, const char* caption) {
  (void)owner;
  char shown[kShownSize];
  ShowArchiveText(caption, 1, shown, sizeof shown);
  fflush(stdout);
  fprintf(stderr, "setup-unpack: %s: %s\n", shown, text);
}

// Reads the first line of the file, without its line end. 0 on success.
static int ReadPasswordFile(const char* path, char* password) {
  FILE* file = fopen(path, "rb");
  if (file == nullptr) {
    fprintf(stderr, "setup-unpack: %s: cannot read the password file: %s\n", path, strerror(errno));
    return 1;
  }
  char line[kPasswordSize + 2];
  size_t length = 0;
  int c;
  while ((c = fgetc(file)) != EOF && c != '\n') {
    if (length == sizeof line - 1) break;
    line[length++] = static_cast<char>(c);
  }
  fclose(file);
  if (length > 0 && line[length - 1] == '\r') length--;
  if (length > kPasswordSize - 1) {
    fprintf(stderr, "setup-unpack: %s: the password is longer than %d bytes\n", path, kPasswordSize - 1);
    return 1;
  }
  std::memcpy(password, line, length);
  password[length] = '\0';
  std::memset(line, 0, sizeof line);
  return 0;
}

// SIGINT and SIGTERM ask the run to stop: it removes its staged files, so
// that nothing partial stays in DIR, and the tool then ends as setup-pack
// does on them, with 128 + the signal's number. A run that is already putting
// its files in place finishes that first.
static volatile std::sig_atomic_t g_stop_signal = 0;

static void RequestStop(int signal_number) { g_stop_signal = signal_number; }

static int ExitStatus(ExtractResult result) {
  if (result == kExtractStopped) return 128 + g_stop_signal;
  return result < 0 ? kExitNoMemory : result;
}

// Renders an MS-DOS time stamp (local time) as YYYY-MM-DD HH:MM:SS.
static void FormatDosTime(uint32_t dos_time, char* out, size_t size) {
  uint32_t date = dos_time >> 16, time_of_day = dos_time & 0xFFFF;
  snprintf(out, size, "%04u-%02u-%02u %02u:%02u:%02u", ((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F,
           date & 0x1F, (time_of_day >> 11) & 0x1F, (time_of_day >> 5) & 0x3F, (time_of_day & 0x1F) * 2);
}

static int ListArchive(const char* file, const char* shown_name) {
  ExtractContext* context = static_cast<ExtractContext*>(calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return kExitNoMemory;
  InitExtractContext(context, "");
  int status = 0;
  context->archive_stream = OpenArchiveFile(file);
  if (context->archive_stream == nullptr) {
    fprintf(stderr, "setup-unpack: %s: cannot open: %s\n", shown_name, strerror(errno));
    status = kExtractNoArchive;
  } else if (LocateArchive(context) == kLocateNone || SkipMainHeader(context) != 0) {
    fprintf(stderr, "setup-unpack: %s: no archive found\n", shown_name);
    status = kExtractNoArchive;
    fclose(context->archive_stream);
  } else {
    printf("%-40s %10s %10s %-10s %-4s %-17s %-8s %s\n", "name", "size", "packed", "method", "ver", "flags",
           "crc", "time");
    const FileHeader* header = &context->file_header;
    while (NextBlock(context, kEntryOrSubBlock) != 0) {
      if (context->last_block_type == kFileBlock) {
        char when[32];
        FormatDosTime(header->dos_time, when, sizeof when);
        char flags[32];
        snprintf(flags, sizeof flags, "%s%s%s", (header->flags & kEntrySolid) ? "solid" : "-",
                 (header->flags & kEntryEncrypted) ? ",encrypted" : "",
                 (header->flags & (kEntryContinuedFromPrevious | kEntryContinuedInNext)) ? ",split" : "");
        char shown[kShownSize];
        ShowArchiveText(context->name, 0, shown, sizeof shown);
        printf("%-40s %10u %10u %-10s %2u.%u %-17s %08X %s\n", shown, header->unpacked_size,
               header->packed_size, header->method == kMethodStored ? "stored" : "compressed",
               header->format_version / 10, header->format_version % 10, flags, header->data_crc, when);
      }
      SeekArchive(context, context->next_block);
    }
    fclose(context->archive_stream);
  }
  free(context);
  return status;
}

int main(int argc, char** argv) {
  const char* positional[3] = {nullptr, nullptr, nullptr};
  int positional_count = 0;
  const char* languages = nullptr;
  const char* password_file = nullptr;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
      fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(arg, "--languages") == 0 || std::strcmp(arg, "--password-file") == 0) {
      if (i + 1 >= argc) return UsageError("an option is missing its value");
      (arg[2] == 'l' ? languages : password_file) = argv[++i];
      continue;
    }
    if (arg[0] == '-' && arg[1] == '-') return UsageError("unknown option");
    if (positional_count == 3) return UsageError("too many arguments");
    positional[positional_count++] = arg;
  }
  if (positional_count == 0) return UsageError(nullptr);
  const char* command = positional[0];
  const bool list = std::strcmp(command, "list") == 0;
  const bool test = std::strcmp(command, "test") == 0;
  const bool extract = std::strcmp(command, "extract") == 0;
  if (!list && !test && !extract) return UsageError("unknown command");
  if (positional_count != (extract ? 3 : 2)) return UsageError("wrong number of arguments");
  if (languages != nullptr && !extract) return UsageError("--languages goes with extract");
  if (password_file != nullptr && list) return UsageError("list needs no password");

  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;

  // The user's paths go on in the system's own form.
  PathBuffer archive_path;
  if (PortSystemPath(positional[1], archive_path, sizeof archive_path) != 0) {
    return UsageError("FILE must fit 259 characters of the Windows code page 1252");
  }
  if (list) return ListArchive(archive_path, positional[1]);

  char password[kPasswordSize] = "";
  if (password_file != nullptr && ReadPasswordFile(password_file, password) != 0) return kExitUsage;
  if (languages != nullptr && SelectLanguagesByCodes(languages) != 0) {
    return UsageError("--languages takes a comma list of DE, US and ??");
  }

  // One more character than the target text for the '\' the run appends.
  PathBuffer target = "";
  if (extract) {
    if (PortSystemPath(positional[2], target, sizeof target - 1) != 0) {
      return UsageError("DIR must fit 258 characters of the Windows code page 1252");
    }
    if (ProbePath(target) != 0 && MakeDirectoryPath(target) != kDirectoryMade) {
      fprintf(stderr, "setup-unpack: %s: Cannot create path.\n", positional[2]);
      return kExtractEntryFailed;
    }
  }

  ExtractHost host = {nullptr, PrintStatus, PrintMessage, password, test ? 1 : 0, &g_stop_signal};
  if (extract) {
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
  }
  ExtractResult result = ExtractArchive(&host, archive_path, target);
  std::memset(password, 0, sizeof password);
  fflush(stdout);
  if (result == kExtractNoArchive) fprintf(stderr, "setup-unpack: %s: no complete archive found\n", positional[1]);
  return ExitStatus(result);
}
