// Test helpers for shell links under Wine, shared by the shortcut unit tests
// and the dialog scenarios: reading a link file back through the shell's link
// object and through lnkinfo (liblnk-utils, an independent reader of the
// format), and mapping a drive letter to a folder of the Wine machine.
//
// Unix programs are started through Wine, which runs them without a process
// handle to wait on; whoever needs their result has them move a finished
// file into place and waits for it, within a bound.
#ifndef QZ_TESTS_WIN32_SHELL_LINK_READER_H
#define QZ_TESTS_WIN32_SHELL_LINK_READER_H

#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

// The names in a folder, "." and ".." left out, in byte order.
inline std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

// Starts /bin/sh -c SCRIPT on the host, without waiting; false when Wine
// cannot start it. The script must not hold a double quote.
inline bool StartUnixShell(const std::string& script) {
  std::string command = "Z:\\bin\\sh -c \"" + script + "\"";
  std::vector<char> line(command.begin(), command.end());
  line.push_back('\0');
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

// The Unix name Wine gives a Windows path (for handing files to lnkinfo).
inline std::string UnixNameOf(const std::string& windows_path) {
  typedef char*(CDECL * UnixNameFunction)(LPCWSTR);
  UnixNameFunction unix_name = reinterpret_cast<UnixNameFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return "";
  WCHAR wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide, MAX_PATH) == 0) return "";
  char* name = unix_name(wide);
  if (name == nullptr) return "";
  std::string result = name;
  HeapFree(GetProcessHeap(), 0, name);
  return result;
}

// ---- Reading links back ----------------------------------------------------------

struct LinkProperties {
  std::string target;
  std::string working_dir;
  std::string description;
};

// Loads a link file with the shell's link object; false when it cannot.
inline bool ReadThroughShell(const std::string& link_path, LinkProperties* link) {
  IShellLinkA* shell_link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shell_link)))) {
    return false;
  }
  IPersistFile* file = nullptr;
  bool loaded = false;
  if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, link_path.c_str(), -1, wide, MAX_PATH);
    loaded = SUCCEEDED(file->Load(wide, STGM_READ));
    file->Release();
  }
  if (loaded) {
    char text[MAX_PATH];
    text[0] = '\0';
    shell_link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    link->target = text;
    text[0] = '\0';
    shell_link->GetWorkingDirectory(text, MAX_PATH);
    link->working_dir = text;
    text[0] = '\0';
    shell_link->GetDescription(text, MAX_PATH);
    link->description = text;
  }
  shell_link->Release();
  return loaded;
}

// Runs lnkinfo on a link file and gives its "Key : value" lines as a map
// (first occurrence of each key), plus the whole text under "" for messages.
// Wine starts Unix programs without a handle to wait on, so the script moves
// its finished output into place and the test waits for that file (bounded,
// so a missing tool fails instead of hanging).
inline std::map<std::string, std::string> ReadWithLnkinfo(const std::string& link_path,
                                                          const std::string& scratch) {
  std::map<std::string, std::string> fields;
  std::string unix_link = UnixNameOf(link_path);
  std::string unix_scratch = UnixNameOf(scratch);
  if (unix_link.empty() || unix_scratch.empty()) return fields;
  std::string partial = unix_scratch + "/lnkinfo.partial";
  std::string done_windows = scratch + "\\lnkinfo.txt";
  DeleteFileA(done_windows.c_str());
  std::string script = "PATH=/usr/local/bin:/usr/bin:/bin; lnkinfo '" + unix_link + "' > '" + partial +
                       "' 2>&1 || echo 'lnkinfo failed or missing (liblnk-utils)' >> '" + partial + "'; mv '" +
                       partial + "' '" + unix_scratch + "/lnkinfo.txt'";
  if (!StartUnixShell(script)) return fields;
  for (int waited = 0; waited < 300; waited++) {
    if (GetFileAttributesA(done_windows.c_str()) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(100);
  }

  FILE* output = std::fopen(done_windows.c_str(), "rb");
  if (output == nullptr) return fields;
  std::string whole;
  char text[1024];
  while (std::fgets(text, sizeof text, output) != nullptr) {
    whole += text;
    std::string entry = text;
    while (!entry.empty() && (entry.back() == '\n' || entry.back() == '\r')) entry.pop_back();
    size_t colon = entry.find(" : ");
    size_t tab_colon = entry.find("\t: ");
    if (tab_colon != std::string::npos && (colon == std::string::npos || tab_colon < colon)) colon = tab_colon;
    if (colon == std::string::npos) continue;
    std::string key = entry.substr(0, colon);
    while (!key.empty() && (key.front() == '\t' || key.front() == ' ')) key.erase(0, 1);
    while (!key.empty() && (key.back() == '\t' || key.back() == ' ')) key.pop_back();
    if (fields.count(key) == 0) fields[key] = entry.substr(colon + 3);
  }
  std::fclose(output);
  fields[""] = whole;
  return fields;
}

// Both readers agree with the expected three properties.
inline void ExpectLink(const std::string& link_path, const LinkProperties& expected,
                       const std::string& scratch) {
  SCOPED_TRACE(link_path);
  LinkProperties read;
  ASSERT_TRUE(ReadThroughShell(link_path, &read))
      << "no link file the shell can load; attributes " << GetFileAttributesA(link_path.c_str());
  EXPECT_EQ(expected.target, read.target);
  EXPECT_EQ(expected.working_dir, read.working_dir);
  EXPECT_EQ(expected.description, read.description);

  std::map<std::string, std::string> fields = ReadWithLnkinfo(link_path, scratch);
  ASSERT_FALSE(fields[""].empty()) << "lnkinfo gave nothing (is liblnk-utils installed?)";
  const std::string& whole = fields[""];
  EXPECT_EQ(expected.target, fields["Local path"]) << whole;
  EXPECT_EQ(expected.working_dir, fields["Working directory"]) << whole;
  EXPECT_EQ(expected.description, fields["Description"]) << whole;
  // Only the three properties: no arguments, icon or hot key of our own.
  EXPECT_EQ(std::string::npos, whole.find("command line arguments")) << whole;
  EXPECT_EQ(std::string::npos, whole.find("icon location")) << whole;
  EXPECT_EQ("0", fields["Hot Key value"]) << whole;
}

// ---- Drive letters ------------------------------------------------------------------

// A drive letter mapped to a scratch folder through Wine's dosdevices links,
// removed again at the end.
struct MappedDrive {
  std::string link;  // Unix path of the dosdevices entry, empty when not made
  char letter;
};

inline MappedDrive MapDrive(const std::string& folder) {
  MappedDrive drive = {"", 0};
  std::string c_root = UnixNameOf("C:\\");  // .../dosdevices/c:/
  size_t cut = c_root.rfind("/c:");
  std::string unix_folder = UnixNameOf(folder);
  if (cut == std::string::npos || unix_folder.empty()) return drive;
  for (char letter = 'q'; letter <= 'y'; letter++) {
    char upper[4] = {static_cast<char>(letter - 'a' + 'A'), ':', '\\', '\0'};
    // A letter without a drive, or one left dangling by an earlier run.
    if (GetDriveTypeA(upper) != DRIVE_NO_ROOT_DIR) continue;
    std::string link = c_root.substr(0, cut) + "/" + letter + ":";
    if (!StartUnixShell("ln -sfn '" + unix_folder + "' '" + link + "'")) return drive;
    for (int waited = 0; waited < 100 && GetDriveTypeA(upper) == DRIVE_NO_ROOT_DIR; waited++) Sleep(100);
    if (GetDriveTypeA(upper) == DRIVE_NO_ROOT_DIR) return drive;
    drive.link = link;
    drive.letter = upper[0];
    return drive;
  }
  return drive;
}

inline void UnmapDrive(const MappedDrive& drive) {
  if (drive.link.empty()) return;
  StartUnixShell("rm -f '" + drive.link + "'");
}

#endif  // QZ_TESTS_WIN32_SHELL_LINK_READER_H
