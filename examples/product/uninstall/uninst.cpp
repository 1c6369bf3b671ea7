// UnInst.exe, the sample product's uninstaller: after a confirmation it
// removes the files its list names, the shortcuts and registry records the
// setup made, and leaves the user's POLAPAK.SET (and so the folder) in place.
//
//   UnInst.exe        asks first, reports at the end
//   UnInst.exe /S     silent: no question, no report (for scripted use)
//
// The list UnInst.lst lies beside the program: one path a line, relative to
// the program's folder, '\' between components. It is written when the
// product is staged, from the product's own file list.
//
// Exit code: 0 removed; 1 the user said no; 2 the list could not be read
// (shortcuts and records are removed all the same, installed files are not).
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstring>

static const char kGroupFolder[] = "Polaxenor";
static const char kLinkName[] = "QZ Polaxenor.lnk";
static const char kListName[] = "UnInst.lst";
static const char kSettingsFile[] = "POLAPAK.SET";
static const char kInstallDirKey[] = "Software\\QZPolaxenor";
static const char kUninstallKey[] =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QZ Polaxenor";

enum { kRemoved = 0, kDeclined = 1, kNoList = 2 };

// Folders that held listed files, removed deepest first once they are empty.
// The sample product has three; the room is generous.
enum { kMaxFolders = 64 };
struct FolderList {
  char names[kMaxFolders][MAX_PATH];
  int count;
};

// Joins two texts into a MAX_PATH buffer; false when they do not fit.
static bool JoinPath(char* out, const char* first, const char* second) {
  size_t a = std::strlen(first), b = std::strlen(second);
  if (a + b + 1 > MAX_PATH) return false;
  std::memcpy(out, first, a);
  std::memcpy(out + a, second, b + 1);
  return true;
}

// True when the command line holds /S or -S as a word of its own.
static bool IsSilent(void) {
  const char* line = GetCommandLineA();
  for (const char* p = line; *p != '\0'; p++) {
    bool starts_word = p == line || p[-1] == ' ' || p[-1] == '\t';
    bool ends_word = p[2] == '\0' || p[2] == ' ' || p[2] == '\t';
    if (starts_word && (p[0] == '/' || p[0] == '-') && (p[1] == 'S' || p[1] == 's') && ends_word) {
      return true;
    }
  }
  return false;
}

// A listed path must stay inside the product folder: no drive, no root, no "..".
static bool IsInsideFolder(const char* relative) {
  if (relative[0] == '\\' || relative[0] == '/' || std::strchr(relative, ':') != nullptr) return false;
  return std::strstr(relative, "..") == nullptr;
}

static const char* BaseName(const char* path) {
  const char* base = path;
  for (const char* p = path; *p != '\0'; p++) {
    if (*p == '\\' || *p == '/') base = p + 1;
  }
  return base;
}

// Remembers every folder level of a relative path ("samples\data\x.csv"
// gives "samples" and "samples\data"), each once.
static void RememberFolders(FolderList* folders, const char* relative) {
  for (const char* p = relative; *p != '\0'; p++) {
    if (*p != '\\' && *p != '/') continue;
    size_t length = static_cast<size_t>(p - relative);
    if (length == 0 || length >= MAX_PATH) continue;
    bool known = false;
    for (int i = 0; i < folders->count && !known; i++) {
      known = std::strlen(folders->names[i]) == length &&
              std::strncmp(folders->names[i], relative, length) == 0;
    }
    if (known || folders->count == kMaxFolders) continue;
    std::memcpy(folders->names[folders->count], relative, length);
    folders->names[folders->count][length] = '\0';
    folders->count++;
  }
}

// Deletes the listed files below `folder` (ending in '\'); false when the
// list cannot be read.
static bool RemoveListedFiles(const char* folder, FolderList* folders) {
  char list_path[MAX_PATH];
  if (!JoinPath(list_path, folder, kListName)) return false;
  FILE* list = std::fopen(list_path, "rb");
  if (list == nullptr) return false;
  char line[MAX_PATH];
  while (std::fgets(line, sizeof line, list) != nullptr) {
    size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == '\r' ||
                          line[length - 1] == ' ')) {
      line[--length] = '\0';
    }
    if (length == 0 || line[0] == ';' || !IsInsideFolder(line)) continue;
    // The user's settings stay even if a list ever names them.
    if (lstrcmpiA(BaseName(line), kSettingsFile) == 0) continue;
    char path[MAX_PATH];
    if (!JoinPath(path, folder, line)) continue;
    SetFileAttributesA(path, FILE_ATTRIBUTE_NORMAL);
    DeleteFileA(path);
    RememberFolders(folders, line);
  }
  std::fclose(list);
  DeleteFileA(list_path);
  return true;
}

// Removes the remembered folders that are empty now, deepest first.
static void RemoveEmptyFolders(const char* folder, const FolderList* folders) {
  bool removed[kMaxFolders] = {};
  for (int round = 0; round < folders->count; round++) {
    int deepest = -1;
    for (int i = 0; i < folders->count; i++) {
      if (!removed[i] && (deepest < 0 || std::strlen(folders->names[i]) >
                                             std::strlen(folders->names[deepest]))) {
        deepest = i;
      }
    }
    removed[deepest] = true;
    char path[MAX_PATH];
    if (JoinPath(path, folder, folders->names[deepest])) RemoveDirectoryA(path);
  }
}

// Deletes a link in a special folder, and the group folder around it when
// `group` is given and nothing else is left in it.
static void RemoveLink(int csidl, const char* group) {
  char special[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, special, csidl, FALSE)) return;
  char folder[MAX_PATH], link[MAX_PATH];
  if (!JoinPath(folder, special, "\\")) return;
  if (group != nullptr) {
    char group_path[MAX_PATH];
    if (!JoinPath(group_path, folder, group) || !JoinPath(folder, group_path, "\\")) return;
  }
  if (!JoinPath(link, folder, kLinkName)) return;
  DeleteFileA(link);
  if (group != nullptr) {
    folder[std::strlen(folder) - 1] = '\0';
    RemoveDirectoryA(folder);
  }
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  bool silent = IsSilent();
  if (!silent &&
      MessageBoxA(nullptr,
                  "Remove QZ Polaxenor, its shortcuts and its registry entries from this "
                  "computer?\n\nYour settings in POLAPAK.SET are kept.",
                  "QZ Polaxenor Uninstall", MB_YESNO | MB_ICONQUESTION) != IDYES) {
    return kDeclined;
  }

  char program[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
  if (length == 0 || length >= sizeof program) return kNoList;
  char folder[MAX_PATH];
  std::memcpy(folder, program, length + 1);
  char* last = std::strrchr(folder, '\\');
  if (last == nullptr) return kNoList;
  last[1] = '\0';

  static FolderList folders;
  bool listed = RemoveListedFiles(folder, &folders);
  RemoveEmptyFolders(folder, &folders);

  RemoveLink(CSIDL_COMMON_PROGRAMS, kGroupFolder);
  RemoveLink(CSIDL_PROGRAMS, kGroupFolder);
  RemoveLink(CSIDL_DESKTOPDIRECTORY, nullptr);
  RegDeleteKeyA(HKEY_CURRENT_USER, kInstallDirKey);
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kUninstallKey);

  // A running program cannot delete itself on Windows: ask for its removal
  // at the next start, which needs rights the user may not have. The folder
  // goes only when nothing (POLAPAK.SET above all) is left in it.
  if (!DeleteFileA(program)) MoveFileExA(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  *last = '\0';
  RemoveDirectoryA(folder);

  if (!silent) {
    MessageBoxA(nullptr,
                listed ? "QZ Polaxenor has been removed from this computer."
                       : "The list of installed files is missing; only the shortcuts and "
                         "registry entries of QZ Polaxenor have been removed.",
                "QZ Polaxenor Uninstall", MB_OK | (listed ? MB_ICONINFORMATION : MB_ICONWARNING));
  }
  return listed ? kRemoved : kNoList;
}
