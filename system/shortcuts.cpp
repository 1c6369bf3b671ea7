// The installer's shell shortcuts: the Start-menu group entry and the desktop
// icon, each one link file made through the shell's link object.
//
// Every path is composed in a PathBuffer. A composition that would not fit
// (a deep special folder with the group and link names, or a long target)
// makes no shortcut at all rather than a link to a cut-off path.
#include "system/shortcuts.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>

#include "setup/paths.h"
#include "setup/product.h"

// The extension of every link file the shell reads as a shortcut.
static const char kLinkExtension[] = ".lnk";

void SpecialFolderPath(int csidl, char* out) {
  out[0] = '\0';
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK || list == nullptr) return;
  // The buffer is a PathBuffer, which is the MAX_PATH the call writes at most.
  if (!SHGetPathFromIDListA(list, out)) out[0] = '\0';
  IMalloc* allocator = nullptr;
  if (SHGetMalloc(&allocator) == S_OK && allocator != nullptr) {
    allocator->Free(list);
    allocator->Release();
  }
}

HRESULT CreateShellLink(const char* link_target, const char* working_dir, const char* link_file,
                        const char* description) {
  IShellLinkA* link = nullptr;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                    reinterpret_cast<void**>(&link));
  if (FAILED(result)) return result;
  link->SetPath(link_target);
  link->SetDescription(description);
  link->SetWorkingDirectory(working_dir);
  IPersistFile* file = nullptr;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(result)) {
    link->Release();
    return result;
  }
  WCHAR wide_path[kPathBufferSize];
  if (MultiByteToWideChar(CP_ACP, 0, link_file, -1, wide_path, kPathBufferSize) != 0) {
    result = file->Save(wide_path, TRUE);
  } else {
    // Only a name longer than the wide buffer gets here; saving a cut name
    // would put the link somewhere else.
    result = HRESULT_FROM_WIN32(GetLastError());
  }
  file->Release();
  link->Release();
  return result;
}

void AddProgramShortcut(const char* name, const char* file_name, const char* folder,
                        const char* directory) {
  if (name == nullptr || name[0] == '\0' || file_name == nullptr || file_name[0] == '\0') return;
  PathBuffer link_target, working_dir, link_file;
  if (ComposePath(link_target, sizeof link_target, directory, file_name) != 0) return;
  std::memcpy(working_dir, link_target, sizeof working_dir);
  CutAtLastSeparator(working_dir);
  if (ComposePath(link_file, sizeof link_file, folder, name, kLinkExtension) != 0) return;
  if (ProbePath(link_target) == 0) {
    CreateShellLink(link_target, working_dir, link_file, name);
  }
}

void CreateStartMenuEntry(const char* target_dir) {
  PathBuffer group;
  SpecialFolderPath(CSIDL_COMMON_PROGRAMS, group);
  if (group[0] == '\0') SpecialFolderPath(CSIDL_PROGRAMS, group);
  if (group[0] == '\0') return;
  if (AppendSeparatorChecked(group, sizeof group) != 0) return;
  PathBuffer folder;
  if (ComposePath(folder, sizeof folder, group, kProduct.folder_word) != 0) return;
  if (ProbePath(folder) != 0) CreateDirectoryA(folder, nullptr);
  if (ProbePath(folder) != 0) return;
  if (AppendSeparatorChecked(folder, sizeof folder) != 0) return;
  AddProgramShortcut(kProduct.system_name, kProduct.main_executable, folder, target_dir);
}

void CreateDesktopIcon(const char* program_path) {
  PathBuffer desktop;
  SpecialFolderPath(CSIDL_DESKTOP, desktop);
  if (desktop[0] == '\0') return;
  if (AppendSeparatorChecked(desktop, sizeof desktop) != 0) return;
  PathBuffer link_file;
  if (ComposePath(link_file, sizeof link_file, desktop, kProduct.system_name, kLinkExtension) != 0) {
    return;
  }
  PathBuffer working_dir;
  if (ComposePath(working_dir, sizeof working_dir, program_path, "") != 0) return;
  CutAtLastSeparator(working_dir);
  CreateShellLink(program_path, working_dir, link_file, kProduct.system_name);
}
