// The OS seam on POSIX systems.
//
// Paths arrive as Windows paths and are mapped here, and only here: every '\'
// becomes '/'. Windows semantics that the installer relies on are kept: a
// read-only file (no write permission bit at all) can neither be deleted nor
// opened for writing, also for a user who could otherwise (root).
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "port/port.h"

static std::string NativePath(const char* path) {
  std::string native(path);
  for (char& c : native) {
    if (c == '\\') c = '/';
  }
  return native;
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
FILE* PortOpenShared(const char* path, const char* mode, int share) {
  (void)share;
  std::string native = NativePath(path);
  if (ModeWrites(mode) && IsReadOnlyFile(native)) {
    errno = EACCES;
    return nullptr;
  }
  return fopen(native.c_str(), mode);
}

FILE* PortOpenDiscard(void) { return fopen("/dev/null", "wb"); }

int PortProbe(const char* path) {
  struct stat status;
  return lstat(NativePath(path).c_str(), &status) == 0 ? 0 : 2;
}

int PortCreateDirectory(const char* path) {
  if (mkdir(NativePath(path).c_str(), 0777) == 0) return kPortOk;
  return errno == ENOENT ? kPortPathNotFound : kPortFailed;
}

int PortDelete(const char* path) {
  std::string native = NativePath(path);
  struct stat status;
  if (lstat(native.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return kPortFailed;
  if (IsReadOnlyFile(native)) return kPortFailed;
  return unlink(native.c_str()) == 0 ? kPortOk : kPortFailed;
}

int PortSetDosTime(const char* path, uint32_t dos_time) {
  std::string native = NativePath(path);
  // As on Windows, the time is set through a handle opened for writing.
  if (IsReadOnlyFile(native)) return kPortFailed;
  int fd = open(native.c_str(), O_WRONLY | O_NOFOLLOW);
  if (fd < 0) return kPortFailed;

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
  int result = kPortFailed;
  if (valid) {
    time_t seconds = mktime(&local);
    if (seconds != static_cast<time_t>(-1)) {
      struct timespec times[2];
      times[0].tv_sec = 0;
      times[0].tv_nsec = UTIME_OMIT;  // access time as it was
      times[1].tv_sec = seconds;
      times[1].tv_nsec = 0;
      if (futimens(fd, times) == 0) result = kPortOk;
    }
  }
  close(fd);
  return result;
}

int PortSetAttributes(const char* path, uint32_t attributes) {
  std::string native = NativePath(path);
  struct stat status;
  if (lstat(native.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) return kPortFailed;
  mode_t mode = status.st_mode & 07777;
  if (attributes & 0x01) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  return chmod(native.c_str(), mode) == 0 ? kPortOk : kPortFailed;
}

// The full form of a path in Windows notation: relative paths are joined to
// the current directory, and "." and ".." components are resolved by text.
size_t PortFullPath(const char* path, char* out, size_t size) {
  std::string native = NativePath(path);
  std::string joined;
  if (native.empty() || native[0] != '/') {
    char current[PATH_MAX];
    if (getcwd(current, sizeof current) == nullptr) return 0;
    joined = std::string(current) + "/" + native;
  } else {
    joined = native;
  }
  std::string full;
  size_t start = 0;
  while (start <= joined.size()) {
    size_t end = joined.find('/', start);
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
  bool directory_form = !native.empty() && native.back() == '/';
  if (full.empty() || (directory_form && full.back() != '\\')) full += '\\';
  if (full.size() + 1 > size) return 0;
  std::memcpy(out, full.c_str(), full.size() + 1);
  return full.size();
}

int PortReplaceFile(const char* from, const char* to) {
  return rename(NativePath(from).c_str(), NativePath(to).c_str()) == 0 ? kPortOk : kPortFailed;
}

int PortIsTerminal(FILE* stream) { return isatty(fileno(stream)); }
