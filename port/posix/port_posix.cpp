// The OS seam on POSIX systems.
//
// Paths arrive as Windows paths and are mapped here, and only here: every '\'
// becomes '/', and the ANSI code page 1252 becomes UTF-8. Windows semantics
// that the installer relies on are kept: a read-only file (no write
// permission bit at all) can neither be deleted nor opened for writing, also
// for a user who could otherwise (root).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "port/port.h"
#include "setup/paths.h"

// The system's paths are 8-bit ANSI text in the Windows code page 1252; POSIX
// names are UTF-8. Bytes 0x80..0x9F carry these characters (the code page's
// published table); the five positions it leaves free keep their C1 control
// code points, as Windows maps them. Bytes 0xA0..0xFF are Latin-1.
static const uint16_t kCodePage1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

enum { kUtf8PerSystemByte = 3 };  // the most a character of code page 1252 takes

// System text in UTF-8 into out (size bytes), NUL-terminated; with
// map_separators '\' also becomes '/'. The length, or -1 when it does not fit.
static long NativeTextInto(const char* text, bool map_separators, char* out, size_t size) {
  size_t length = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
    uint32_t code_point = *c;
    if (*c == '\\' && map_separators) code_point = '/';
    else if (*c >= 0x80 && *c < 0xA0) code_point = kCodePage1252High[*c - 0x80];
    const size_t width = code_point < 0x80 ? 1 : code_point < 0x800 ? 2 : 3;
    if (length + width >= size) return -1;
    if (width == 1) {
      out[length] = static_cast<char>(code_point);
    } else if (width == 2) {
      out[length] = static_cast<char>(0xC0 | (code_point >> 6));
      out[length + 1] = static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
      out[length] = static_cast<char>(0xE0 | (code_point >> 12));
      out[length + 1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
      out[length + 2] = static_cast<char>(0x80 | (code_point & 0x3F));
    }
    length += width;
  }
  if (size == 0) return -1;
  out[length] = '\0';
  return static_cast<long>(length);
}

// System text in UTF-8; with map_separators '\' also becomes '/'.
static std::string NativeText(const char* text, bool map_separators) {
  std::string native(std::strlen(text) * kUtf8PerSystemByte + 1, '\0');
  native.resize(static_cast<size_t>(NativeTextInto(text, map_separators, &native[0], native.size())));
  return native;
}

// A system path as a POSIX name.
static std::string NativePath(const char* path) { return NativeText(path, true); }

// A POSIX name as a system path: the reverse of NativePath. False when the
// name has a character that code page 1252 lacks, or is no valid UTF-8.
static bool SystemPath(const std::string& native, std::string* out) {
  out->clear();
  for (size_t at = 0; at < native.size();) {
    unsigned char lead = static_cast<unsigned char>(native[at]);
    uint32_t code_point;
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 0;
    if (length == 0 || at + length > native.size()) return false;
    code_point = length == 1 ? lead : lead & (length == 2 ? 0x1F : 0x0F);
    for (size_t i = 1; i < length; i++) {
      unsigned char next = static_cast<unsigned char>(native[at + i]);
      if ((next & 0xC0) != 0x80) return false;
      code_point = (code_point << 6) | (next & 0x3F);
    }
    at += length;
    int byte = -1;
    if (code_point == '/') byte = '\\';
    else if (code_point < 0x80 || (code_point >= 0xA0 && code_point <= 0xFF)) byte = static_cast<int>(code_point);
    for (int i = 0; i < 32 && byte < 0; i++) {
      if (kCodePage1252High[i] == code_point) byte = 0x80 + i;
    }
    if (byte < 0) return false;
    out->push_back(static_cast<char>(byte));
  }
  return true;
}

// The errno of the last failed file call of this thread (see port.h).
static thread_local int KeptFailure = 0;

// Keeps errno as the reason of a failed call and gives back `result`.
static PortResult KeepFailure(PortResult result) {
  KeptFailure = errno;
  return result;
}

void PortForgetFailure(void) { KeptFailure = 0; }

void PortKeepExists(void) { KeptFailure = EEXIST; }

PortResult PortFailureText(char* out, size_t size) {
  if (size == 0) return kPortFailed;
  out[0] = '\0';
  if (KeptFailure == 0) return kPortFailed;
  const char* text = std::strerror(KeptFailure);
  const size_t length = std::strlen(text);
  if (length == 0 || length >= size) return kPortFailed;
  std::memcpy(out, text, length + 1);
  return kPortOk;
}

PortResult PortWriteStream(FILE* stream, const void* bytes, size_t count, size_t* written) {
  *written = fwrite(bytes, 1, count, stream);
  return *written == count ? kPortOk : KeepFailure(kPortFailed);
}

PortResult PortFlushStream(FILE* stream) {
  return fflush(stream) == 0 ? kPortOk : KeepFailure(kPortFailed);
}

static bool IsReadOnlyFile(const std::string& native) {
  struct stat status;
  if (stat(native.c_str(), &status) != 0) return false;
  return S_ISREG(status.st_mode) && (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

static bool ModeWrites(const char* mode) {
  return std::strpbrk(mode, "wa+") != nullptr;
}

// POSIX has no share modes; other processes are not kept out.
PortResult PortOpenShared(const char* path, const char* mode, int share, FILE** stream) {
  (void)share;
  *stream = nullptr;
  std::string native = NativePath(path);
  if (ModeWrites(mode) && IsReadOnlyFile(native)) {
    errno = EACCES;
    return KeepFailure(kPortFailed);
  }
  *stream = fopen(native.c_str(), mode);
  return *stream != nullptr ? kPortOk : KeepFailure(kPortFailed);
}

PortResult PortCreateNew(const char* path, FILE** stream) {
  *stream = nullptr;
  int fd = open(NativePath(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) return KeepFailure(kPortFailed);
  *stream = fdopen(fd, "w+b");
  if (*stream != nullptr) return kPortOk;
  KeepFailure(kPortFailed);
  close(fd);
  return kPortFailed;
}

// POSIX names hold every character, so the program's path opens as any other.
PortResult PortRunningProgramPath(char* out, size_t size, size_t* length) {
  char native[PATH_MAX];
  ssize_t native_length = readlink("/proc/self/exe", native, sizeof native - 1);
  if (native_length <= 0) return kPortFailed;
  native[native_length] = '\0';
  if (PortSystemPath(native, out, size) != kPortOk) return kPortFailed;
  if (length != nullptr) *length = std::strlen(out);
  return kPortOk;
}

int PortExists(const char* path) {
  struct stat status;
  return lstat(NativePath(path).c_str(), &status) == 0;
}

int PortPathKindOf(const char* path) {
  struct stat status;
  if (lstat(NativePath(path).c_str(), &status) != 0) return kPortNothing;
  if (S_ISLNK(status.st_mode)) return kPortLink;
  if (S_ISDIR(status.st_mode)) return kPortFolder;
  return S_ISREG(status.st_mode) ? kPortPlainFile : kPortOtherKind;
}

// Unlike PortDelete, a file without write permission goes too: the run's own
// staged files carry the entry's read-only attribute already.
PortResult PortDiscard(const char* path) {
  std::string native = NativePath(path);
  struct stat status;
  if (lstat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return kPortFailed;
  return unlink(native.c_str()) == 0 ? kPortOk : kPortFailed;
}

int PortIsReadOnly(const char* path) {
  struct stat status;
  const std::string native = NativePath(path);
  if (lstat(native.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || !IsReadOnlyFile(native)) return 0;
  errno = EACCES;
  KeepFailure(kPortFailed);
  return 1;
}

// rename(2) replaces the name whatever the old file's permission bits, so a
// read-only one is refused here, as Windows refuses it (PortIsReadOnly keeps
// the reason); a symbolic link at `to` is replaced itself.
PortResult PortReplaceFile(const char* from, const char* to) {
  std::string native_to = NativePath(to);
  struct stat status;
  if (lstat(native_to.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return KeepFailure(kPortFailed);
  }
  if (PortIsReadOnly(to)) return kPortFailed;
  return rename(NativePath(from).c_str(), native_to.c_str()) == 0 ? kPortOk : KeepFailure(kPortFailed);
}

PortResult PortRenameNew(const char* from, const char* to) {
  return renameat2(AT_FDCWD, NativePath(from).c_str(), AT_FDCWD, NativePath(to).c_str(), RENAME_NOREPLACE) == 0
             ? kPortOk
             : KeepFailure(kPortFailed);
}

PortResult PortRemoveEmptyFolder(const char* path) {
  std::string native = NativePath(path);
  struct stat status;
  if (lstat(native.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return kPortFailed;
  return rmdir(native.c_str()) == 0 ? kPortOk : kPortFailed;
}

int PortIsDirectory(const char* path) {
  struct stat status;
  return stat(NativePath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

PortResult PortCreateDirectory(const char* path) {
  if (mkdir(NativePath(path).c_str(), 0777) == 0) return kPortOk;
  return KeepFailure(errno == ENOENT ? kPortPathNotFound : kPortFailed);
}

PortResult PortDelete(const char* path) {
  std::string native = NativePath(path);
  struct stat status;
  if (lstat(native.c_str(), &status) != 0) return KeepFailure(kPortFailed);
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    return KeepFailure(kPortFailed);
  }
  if (IsReadOnlyFile(native)) {
    errno = EACCES;
    return KeepFailure(kPortFailed);
  }
  return unlink(native.c_str()) == 0 ? kPortOk : KeepFailure(kPortFailed);
}

// The names here are in code page 1252, which has no lead bytes.
int PortIsLeadByte(unsigned char candidate) {
  (void)candidate;
  return 0;
}

int PortLinkBelow(const char* base, const char* path) {
  const size_t base_length = std::strlen(base);
  if (std::strncmp(base, path, base_length) != 0) return 1;
  // previous: where the character before the one at end starts.
  for (size_t end = base_length, previous = base_length;; previous = end, end = NextCharacter(path, end)) {
    if (!IsSeparatorAt(path, end, 0) && path[end] != '\0') continue;
    if (end > base_length && !IsSeparatorAt(path, previous, 0)) {
      struct stat status;
      if (lstat(NativePath(std::string(path, end).c_str()).c_str(), &status) != 0) return 0;
      if (S_ISLNK(status.st_mode)) return 1;
    }
    if (path[end] == '\0') return 0;
  }
}

// Sets the last-write time of an open file to an MS-DOS time stamp taken as
// local time; the access time stays.
static PortResult SetDosTimeOf(int fd, uint32_t dos_time) {
  // Date in the high half: years from 1980, month, day; time in the low
  // half: hours, minutes, seconds / 2.
  uint32_t date = dos_time >> 16, time_of_day = dos_time & 0xFFFF;
  struct tm local;
  std::memset(&local, 0, sizeof local);
  local.tm_year = static_cast<int>((date >> 9) & 0x7F) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 0x0F) - 1;
  local.tm_mday = static_cast<int>(date & 0x1F);
  local.tm_hour = static_cast<int>((time_of_day >> 11) & 0x1F);
  local.tm_min = static_cast<int>((time_of_day >> 5) & 0x3F);
  local.tm_sec = static_cast<int>(time_of_day & 0x1F) * 2;
  local.tm_isdst = -1;
  bool valid = local.tm_mon >= 0 && local.tm_mon <= 11 && local.tm_mday >= 1 && local.tm_hour <= 23 &&
               local.tm_min <= 59 && local.tm_sec <= 59;
  if (!valid) return kPortFailed;
  time_t seconds = mktime(&local);
  if (seconds == static_cast<time_t>(-1)) return kPortFailed;
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time as it was
  times[1].tv_sec = seconds;
  times[1].tv_nsec = 0;
  return futimens(fd, times) == 0 ? kPortOk : KeepFailure(kPortFailed);
}

// The permission bits of a file with the given attributes and now `mode`:
// read-only clears every write bit, anything else sets the owner's.
static mode_t ModeForAttributes(mode_t mode, uint32_t attributes) {
  mode &= 07777;
  if (attributes & 0x01) return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  return mode | S_IWUSR;
}

PortResult PortSetDosTime(const char* path, uint32_t dos_time) {
  std::string native = NativePath(path);
  // As on Windows, the time is set through a handle opened for writing.
  if (IsReadOnlyFile(native)) {
    errno = EACCES;
    return KeepFailure(kPortFailed);
  }
  int fd = open(native.c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return KeepFailure(kPortFailed);
  PortResult result = SetDosTimeOf(fd, dos_time);
  close(fd);
  return result;
}

PortResult PortSetAttributes(const char* path, uint32_t attributes) {
  std::string native = NativePath(path);
  struct stat status;
  if (lstat(native.c_str(), &status) != 0) return KeepFailure(kPortFailed);
  if (S_ISLNK(status.st_mode)) return kPortFailed;
  // Windows keeps files out of no folder for its read-only attribute, so a
  // folder keeps its write bits here too.
  if (S_ISDIR(status.st_mode)) return kPortOk;
  return chmod(native.c_str(), ModeForAttributes(status.st_mode, attributes)) == 0 ? kPortOk
                                                                                   : KeepFailure(kPortFailed);
}

// The descriptor's mode is changed only when the attributes ask for another
// one than the new file has (a fresh file has its owner's write bit, unless
// the umask takes it away).
PortResult PortStampOutput(FILE* stream, uint32_t dos_time, uint32_t attributes) {
  if (PortFlushStream(stream) != kPortOk) return kPortFailed;
  const int fd = fileno(stream);
  PortResult result = SetDosTimeOf(fd, dos_time);
  struct stat status;
  if (fstat(fd, &status) != 0) return KeepFailure(kPortFailed);
  const mode_t mode = ModeForAttributes(status.st_mode, attributes);
  if (mode != (status.st_mode & 07777) && fchmod(fd, mode) != 0) result = KeepFailure(kPortFailed);
  return result;
}

// The full form of a path in Windows notation: relative paths are joined to
// the current directory, and "." and ".." components are resolved by text.
PortResult PortFullPath(const char* path, char* out, size_t size, size_t* length) {
  std::string joined;
  if (path[0] != '\\' && path[0] != '/') {
    char current[PATH_MAX];
    std::string current_path;
    if (getcwd(current, sizeof current) == nullptr || !SystemPath(current, &current_path)) return kPortFailed;
    joined = current_path + "\\" + path;
  } else {
    joined = path;
  }
  std::string full;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find_first_of("\\/", start);
    if (end == std::string::npos) end = joined.size();
    std::string component = joined.substr(start, end - start);
    if (component == "..") {
      size_t last = full.rfind('\\');
      full.erase(last == std::string::npos ? 0 : last);
    } else if (!component.empty() && component != ".") {
      full += '\\';
      full += component;
    }
    start = end + 1;
  }
  const size_t path_length = std::strlen(path);
  bool directory_form = path_length > 0 && (path[path_length - 1] == '\\' || path[path_length - 1] == '/');
  if (full.empty() || (directory_form && full.back() != '\\')) full += '\\';
  if (full.size() + 1 > size) return kPortFailed;
  std::memcpy(out, full.c_str(), full.size() + 1);
  if (length != nullptr) *length = full.size();
  return kPortOk;
}

PortResult PortUserText(const char* system_text, int is_path, char* out, size_t size) {
  return NativeTextInto(system_text, is_path != 0, out, size) >= 0 ? kPortOk : kPortFailed;
}

PortResult PortSystemPath(const char* native, char* out, size_t size) {
  std::string system;
  if (!SystemPath(native, &system) || system.size() + 1 > size) return kPortFailed;
  std::memcpy(out, system.c_str(), system.size() + 1);
  return kPortOk;
}

int PortIsTerminal(FILE* stream) { return isatty(fileno(stream)); }
