// The OS seam on Windows: the runtime's streams with share modes, and the
// kernel's file attributes, times, directories and full paths, all in their
// ANSI forms but one: the running program opens its own file by its wide
// name. Paths are already the system's own; nothing is translated.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <share.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "port/port.h"
#include "setup/paths.h"

// ---- Why a file call failed ----------------------------------------------------
// The system's code of the last failed file call (see port.h). Not per thread:
// the installer and the Windows tools make their file calls on one thread.
static DWORD KeptFailure = 0;

// Keeps the failure of a kernel call and gives back `result`.
static PortResult KeepSystemFailure(PortResult result) {
  KeptFailure = GetLastError();
  return result;
}

// The C runtime's calls fail on a kernel call whose code it keeps in
// _doserrno. Callers clear both before the runtime call.
static void ClearRuntimeFailure(void) {
  _doserrno = 0;
  SetLastError(ERROR_SUCCESS);
}

static PortResult KeepRuntimeFailure(PortResult result) {
  DWORD code = static_cast<DWORD>(_doserrno);
  if (code == 0) code = GetLastError();
  KeptFailure = code;
  return result;
}

// A write that the system took only in part, without a failure of its own,
// found the disk full: the C runtime reads it so (ENOSPC; Wine's runtime says
// EINVAL, and Wine's WriteFile takes part of a write to a full disk).
static PortResult KeepWriteFailure(PortResult result) {
  KeepRuntimeFailure(result);
  if (KeptFailure == 0) KeptFailure = ERROR_DISK_FULL;
  return result;
}

void PortForgetFailure(void) { KeptFailure = 0; }

void PortKeepExists(void) { KeptFailure = ERROR_FILE_EXISTS; }

PortResult PortFailureText(char* out, size_t size) {
  if (size == 0) return kPortFailed;
  out[0] = '\0';
  if (KeptFailure == 0 || size > 0xFFFF) return kPortFailed;
  // Language 0: the thread's, the user's or the system's language, the first
  // that has the text.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                KeptFailure, 0, out, static_cast<DWORD>(size), nullptr);
  while (length > 0 && (out[length - 1] == '\r' || out[length - 1] == '\n' || out[length - 1] == ' ')) {
    length--;
  }
  out[length < size ? length : 0] = '\0';
  return length > 0 ? kPortOk : kPortFailed;
}

PortResult PortWriteStream(FILE* stream, const void* bytes, size_t count, size_t* written) {
  ClearRuntimeFailure();
  *written = fwrite(bytes, 1, count, stream);
  return *written == count ? kPortOk : KeepWriteFailure(kPortFailed);
}

PortResult PortFlushStream(FILE* stream) {
  ClearRuntimeFailure();
  return fflush(stream) == 0 ? kPortOk : KeepWriteFailure(kPortFailed);
}

// The runtime's share flags for PortShare's values: 0 keeps other readers
// out, 1 other writers, 2 nobody.
static int RuntimeShareFlag(int share) {
  switch (share) {
    case kPortDenyReaders: return _SH_DENYRD;
    case kPortDenyWriters: return _SH_DENYWR;
    default: return _SH_DENYNO;
  }
}

PortResult PortRunningProgramPath(char* out, size_t size, size_t* length) {
  char path[MAX_PATH];
  DWORD path_length = GetModuleFileNameA(nullptr, path, sizeof path);
  if (path_length == 0 || path_length >= sizeof path || path_length >= size) return kPortFailed;
  std::memcpy(out, path, path_length + 1);
  if (length != nullptr) *length = path_length;
  return kPortOk;
}

// The running program's file, when path is the ANSI name that
// PortRunningProgramPath gives: opened by its wide name, which holds every
// character of a folder such as C:\Users\<a name in another script>\Downloads.
// Null when path names another file.
static FILE* OpenRunningProgram(const char* path, const char* mode, int share) {
  char own[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
  if (length == 0 || length >= sizeof own || std::strcmp(own, path) != 0) return nullptr;
  wchar_t wide[MAX_PATH];
  DWORD wide_length = GetModuleFileNameW(nullptr, wide, MAX_PATH);
  if (wide_length == 0 || wide_length >= MAX_PATH) return nullptr;
  wchar_t wide_mode[8];
  size_t i = 0;
  for (; mode[i] != '\0' && i + 1 < sizeof wide_mode / sizeof wide_mode[0]; i++) wide_mode[i] = mode[i];
  wide_mode[i] = L'\0';
  return _wfsopen(wide, wide_mode, RuntimeShareFlag(share));
}

PortResult PortOpenShared(const char* path, const char* mode, int share, FILE** stream) {
  if (std::strpbrk(mode, "wa+") == nullptr) {
    *stream = OpenRunningProgram(path, mode, share);
    if (*stream != nullptr) return kPortOk;
  }
  ClearRuntimeFailure();
  *stream = _fsopen(path, mode, RuntimeShareFlag(share));
  return *stream != nullptr ? kPortOk : KeepRuntimeFailure(kPortFailed);
}

// The handle as the runtime's shared open makes it for "w+b" and no denial,
// but CREATE_NEW; the runtime then takes it over.
PortResult PortCreateNew(const char* path, FILE** stream) {
  *stream = nullptr;
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (file == INVALID_HANDLE_VALUE) return KeepSystemFailure(kPortFailed);
  ClearRuntimeFailure();
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (fd < 0) {
    KeepRuntimeFailure(kPortFailed);
    CloseHandle(file);
    return kPortFailed;
  }
  *stream = _fdopen(fd, "w+b");
  if (*stream != nullptr) return kPortOk;
  KeepRuntimeFailure(kPortFailed);
  _close(fd);
  return kPortFailed;
}

int PortExists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

int PortPathKindOf(const char* path) {
  // GetFileAttributesA reports a link itself, not what it points to.
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return kPortNothing;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return kPortLink;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return kPortFolder;
  return (attributes & FILE_ATTRIBUTE_DEVICE) ? kPortOtherKind : kPortPlainFile;
}

// DeleteFileA refuses a read-only file, and the run's staged files may carry
// the entry's read-only attribute already. The folder's own listing is asked
// as well: under Wine GetFileAttributesA shows a symbolic link to a file as
// the plain file it names, and DeleteFileA then deletes that file.
PortResult PortDiscard(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(path, &found);
  if (search == INVALID_HANDLE_VALUE) return kPortFailed;
  FindClose(search);
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))) {
    return kPortFailed;
  }
  if (DeleteFileA(path)) return kPortOk;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return kPortFailed;
  if (!SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) return kPortFailed;
  if (DeleteFileA(path)) return kPortOk;
  SetFileAttributesA(path, attributes);
  return kPortFailed;
}

int PortIsReadOnly(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return 0;
  }
  SetLastError(ERROR_ACCESS_DENIED);
  KeepSystemFailure(kPortFailed);
  return 1;
}

// MoveFileEx replaces the directory entry at `to`: a symbolic link there is
// replaced, not written through. It refuses (ERROR_ACCESS_DENIED) an old file
// that is read-only, and an old file that another process holds open; one
// opened with FILE_SHARE_DELETE as well, unless the system renames with POSIX
// semantics (FILE_RENAME_INFORMATION's FILE_RENAME_FLAG_POSIX_SEMANTICS, which
// MoveFileEx does not ask for). A read-only old file stays refused: its
// protection is the user's. For hidden and system the rename is tried once
// more without them; the old file gets them back when that fails too.
PortResult PortReplaceFile(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return kPortOk;
  KeepSystemFailure(kPortFailed);
  if (GetLastError() != ERROR_ACCESS_DENIED) return kPortFailed;
  const DWORD kRefusing = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const DWORD attributes = GetFileAttributesA(to);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & kRefusing) || (attributes & FILE_ATTRIBUTE_READONLY) ||
      (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    // The rename says only "access denied"; when another process holds the
    // old file without letting it be deleted, that is the reason to give.
    HANDLE old_file = CreateFileA(to, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, NULL);
    if (old_file != INVALID_HANDLE_VALUE) {
      CloseHandle(old_file);
    } else if (GetLastError() == ERROR_SHARING_VIOLATION) {
      KeepSystemFailure(kPortFailed);
    }
    return kPortFailed;
  }
  const DWORD cleared = attributes & ~kRefusing;
  if (!SetFileAttributesA(to, cleared != 0 ? cleared : FILE_ATTRIBUTE_NORMAL)) return kPortFailed;
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return kPortOk;
  KeepSystemFailure(kPortFailed);
  SetFileAttributesA(to, attributes);
  return kPortFailed;
}

PortResult PortRenameNew(const char* from, const char* to) {
  return MoveFileExA(from, to, 0) ? kPortOk : KeepSystemFailure(kPortFailed);
}

// RemoveDirectoryA removes only an empty folder; a link to a folder is no
// folder of the run's own and stays.
PortResult PortRemoveEmptyFolder(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return kPortFailed;
  }
  return RemoveDirectoryA(path) ? kPortOk : kPortFailed;
}

int PortIsDirectory(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

PortResult PortCreateDirectory(const char* path) {
  if (CreateDirectoryA(path, NULL)) return kPortOk;
  return KeepSystemFailure(GetLastError() == ERROR_PATH_NOT_FOUND ? kPortPathNotFound : kPortFailed);
}

PortResult PortDelete(const char* path) {
  ClearRuntimeFailure();
  return remove(path) == 0 ? kPortOk : KeepRuntimeFailure(kPortFailed);
}

int PortIsLeadByte(unsigned char candidate) { return IsDBCSLeadByte(candidate); }

int PortLinkBelow(const char* base, const char* path) {
  const size_t base_length = std::strlen(base);
  if (std::strncmp(base, path, base_length) != 0) return 1;
  char prefix[MAX_PATH];
  // previous: where the character before the one at end starts.
  for (size_t end = base_length, previous = base_length;; previous = end, end = NextCharacter(path, end)) {
    if (!IsSeparatorAt(path, end, 0) && path[end] != '\0') continue;
    if (end > base_length && !IsSeparatorAt(path, previous, 0)) {
      if (end >= sizeof prefix) return 1;
      std::memcpy(prefix, path, end);
      prefix[end] = '\0';
      // GetFileAttributesA reports a link itself, not what it points to.
      DWORD attributes = GetFileAttributesA(prefix);
      if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
      if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return 1;
    }
    if (path[end] == '\0') return 0;
  }
}

// Only the last-write time changes; the creation and access times are written
// back as they were read.
PortResult PortSetDosTime(const char* path, uint32_t dos_time) {
  HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) return KeepSystemFailure(kPortFailed);
  PortResult result = kPortFailed;
  FILETIME created, accessed, written, local;
  if (GetFileTime(file, &created, &accessed, &written) &&
      DosDateTimeToFileTime(static_cast<WORD>(dos_time >> 16), static_cast<WORD>(dos_time), &local) &&
      LocalFileTimeToFileTime(&local, &written) &&
      SetFileTime(file, &created, &accessed, &written)) {
    result = kPortOk;
  } else {
    KeepSystemFailure(kPortFailed);
  }
  CloseHandle(file);
  return result;
}

PortResult PortSetAttributes(const char* path, uint32_t attributes) {
  return SetFileAttributesA(path, attributes) ? kPortOk : KeepSystemFailure(kPortFailed);
}

// One call on the stream's own handle sets both: in FILE_BASIC_INFO a time of
// 0 and attributes of 0 stay as they are, so the creation and access times
// keep theirs, and a file that is to keep the archive attribute that every new
// file gets keeps its attributes. Other attributes go in as SetFileAttributesA
// hands them on, with FILE_ATTRIBUTE_NORMAL, which stands for none.
PortResult PortStampOutput(FILE* stream, uint32_t dos_time, uint32_t attributes) {
  if (PortFlushStream(stream) != kPortOk) return kPortFailed;
  HANDLE file = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  if (file == INVALID_HANDLE_VALUE) return kPortFailed;
  PortResult result = kPortOk;
  FILE_BASIC_INFO info = {};
  FILETIME local, written;
  if (DosDateTimeToFileTime(static_cast<WORD>(dos_time >> 16), static_cast<WORD>(dos_time), &local) &&
      LocalFileTimeToFileTime(&local, &written)) {
    info.LastWriteTime.LowPart = written.dwLowDateTime;
    info.LastWriteTime.HighPart = static_cast<LONG>(written.dwHighDateTime);
  } else {
    result = kPortFailed;
  }
  if (attributes != FILE_ATTRIBUTE_ARCHIVE) info.FileAttributes = attributes | FILE_ATTRIBUTE_NORMAL;
  const bool anything = info.LastWriteTime.QuadPart != 0 || info.FileAttributes != 0;
  if (anything && !SetFileInformationByHandle(file, FileBasicInfo, &info, sizeof info)) {
    result = KeepSystemFailure(kPortFailed);
  }
  return result;
}

PortResult PortFullPath(const char* path, char* out, size_t size, size_t* length) {
  char full[MAX_PATH];
  DWORD full_length = GetFullPathNameA(path, sizeof full, full, NULL);
  if (full_length == 0 || full_length >= sizeof full || full_length >= size) return kPortFailed;
  std::memcpy(out, full, full_length + 1);
  if (length != nullptr) *length = full_length;
  return kPortOk;
}

// A Windows user gives paths in the system's own form already.
static PortResult CopyIfFits(const char* text, char* out, size_t size) {
  size_t length = std::strlen(text);
  if (length >= size) return kPortFailed;
  std::memcpy(out, text, length + 1);
  return kPortOk;
}

PortResult PortSystemPath(const char* native, char* out, size_t size) { return CopyIfFits(native, out, size); }

PortResult PortUserText(const char* system_text, int is_path, char* out, size_t size) {
  (void)is_path;
  return CopyIfFits(system_text, out, size);
}

int PortIsTerminal(FILE* stream) { return _isatty(_fileno(stream)); }
