// Scratch folders and whole files for the Windows tests.
#include "tests/win32/test_files.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

// Does the tests' file work through Win32 calls, reporting failure by return value where it
// reports it, so the asserting is left to the caller. MakeScratchFolder returns its path even when
// no folder was made, which is why a fixture checks it with PathExists before building on it and
// hands it to RemoveTree at the end. MakeHostLink alone leaves the ANSI calls: it gets host names
// through UnixName and runs a host program. The serial number is the only state kept between
// calls.
std::string MakeScratchFolder(const char* tag) {
  static int serial = 0;
  char temp[MAX_PATH];
  GetTempPathA(sizeof temp, temp);
  char name[MAX_PATH];
  std::snprintf(name, sizeof name, "%sqz-%s-%lu-%d", temp, tag, GetCurrentProcessId(), ++serial);
  CreateDirectoryA(name, nullptr);
  return name;
}

void RemoveTree(const std::string& path) {
  // Read once, before the reset below wipes the bits that the later branches test.
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // DeleteFileA and RemoveDirectoryA both refuse a read-only entry.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileA(path.c_str());
    return;
  }
  // A folder link skips the listing and goes straight to RemoveDirectoryA, which takes away the
  // link and leaves its target's contents alone.
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) {
          RemoveTree(path + "\\" + found.cFileName);
        }
      } while (FindNextFileA(search, &found));
      // Closed before the folder is removed, since an open search keeps the folder in use.
      FindClose(search);
    }
  }
  // Succeeds only on an empty folder, so an entry that could not be deleted above keeps its
  // parents too, without any report.
  RemoveDirectoryA(path.c_str());
}

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // A short write counts as failure; an empty text gives 0 == 0 and so true.
  return ok && written == bytes.size();
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // Cleared only after the open: a file that cannot be opened leaves *bytes as it was, while a
  // failed read leaves the part read so far.
  bytes->clear();
  char buffer[65536];
  DWORD got = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of 0 bytes is the end of the file, so an empty file gives an empty text
    // and true.
    if (got == 0) break;
    bytes->append(buffer, got);
  }
  CloseHandle(file);
  return ok;
}

std::string SystemErrorText(unsigned long code) {
  char text[512];
  // No insert arguments are passed, so marks such as %1 must stay as text. On failure the length
  // is 0 and the result empty.
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                                sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && (words.back() == '\r' || words.back() == '\n' || words.back() == ' ')) words.pop_back();
  return words;
}

// The Windows path's Unix name; "" when Wine cannot give one.
static std::string UnixName(const std::string& path) {
  typedef char*(CDECL * UnixNameCall)(const WCHAR*);
  // Looked up at run time because only Wine's kernel32 exports it; elsewhere the pointer is null
  // and the result "".
  const UnixNameCall unix_name = reinterpret_cast<UnixNameCall>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH];
  if (unix_name == nullptr || MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH) == 0) return "";
  char* converted = unix_name(wide);
  if (converted == nullptr) return "";
  std::string name = converted;
  // The name comes from the process heap and is the caller's to free, hence the copy first.
  HeapFree(GetProcessHeap(), 0, converted);
  return name;
}

bool MakeHostLink(const std::string& target, const std::string& link) {
  // The link does not exist yet: its folder is converted, then its name
  // added in UTF-8, the host's form. A '\\' behind a lead byte is part of a
  // character of a double-byte code page, not a separator.
  size_t cut = std::string::npos;
  // Steps over both bytes of a double-byte character, so cut ends at the last real separator.
  for (size_t i = 0; i < link.size(); i += IsDBCSLeadByte(static_cast<BYTE>(link[i])) ? 2 : 1) {
    if (link[i] == '\\') cut = i;
  }
  if (cut == std::string::npos) return false;
  WCHAR wide_name[MAX_PATH];
  // One UTF-16 unit becomes at most 3 bytes of UTF-8.
  char host_name[3 * MAX_PATH];
  const std::string name = link.substr(cut + 1);
  if (MultiByteToWideChar(CP_ACP, 0, name.c_str(), -1, wide_name, MAX_PATH) == 0 ||
      WideCharToMultiByte(CP_UTF8, 0, wide_name, -1, host_name, sizeof host_name, nullptr, nullptr) == 0) {
    return false;
  }
  const std::string unix_target = UnixName(target);
  const std::string unix_folder = UnixName(link.substr(0, cut));
  if (unix_target.empty() || unix_folder.empty()) return false;
  // The host's names are UTF-8, which the ANSI command line could not carry.
  const std::string command = "Z:\\bin\\ln -s \"" + unix_target + "\" \"" + unix_folder + "/" + host_name + "\"";
  // UTF-16 never needs more units than UTF-8 has bytes, so size + 1 also holds the terminator.
  // CreateProcessW may write into this buffer, so it cannot be a constant.
  std::wstring wide_command(command.size() + 1, L'\0');
  if (MultiByteToWideChar(CP_UTF8, 0, command.c_str(), -1, &wide_command[0], static_cast<int>(wide_command.size())) == 0) {
    return false;
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\ln", &wide_command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The Unix program's end is not reported to a wait: look for the link.
  for (int tries = 0; tries < 250; ++tries) {
    // 250 tries with 20 ms between them give the link about 5 seconds to appear.
    if (GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    Sleep(20);
  }
  return false;
}
