// Works out the default target directory of the dialog.
#include "setup/win32/install_location.h"

#include <windows.h>

#include <cstring>

#include "setup/paths.h"
#include "setup/product.h"
#include "setup/win32/language_choice.h"
#include "system/records.h"

// KEY_READ as the records are read everywhere in the installer.
static const REGSAM kRecordReadAccess = 0x20019;

// The recorded install directory into out; non-zero when one was read.
static int ReadInstallDirRecord(char* out) {
  out[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kProduct.install_dir_key, 0, kRecordReadAccess, &key) !=
      ERROR_SUCCESS) {
    return 0;
  }
  // Passed in as the buffer's capacity, it comes back as the number of bytes stored, which places
  // the closing NUL.
  DWORD size = kPathBufferSize;
  LONG queried = RegQueryValueExA(key, kProduct.install_dir_value, nullptr, nullptr,
                                  reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  // Data longer than the buffer fails here too (ERROR_MORE_DATA) and counts as no record.
  if (queried != ERROR_SUCCESS) {
    out[0] = '\0';
    return 0;
  }
  // REG_SZ data need not carry its NUL.
  out[size < DWORD{kPathBufferSize} ? size : DWORD{kPathMaxLength}] = '\0';
  return 1;
}

int AppendProductFolder(char* path) {
  size_t length = std::strlen(path);
  size_t separator = (length == 0 || EndsInBackslash(path)) ? 0 : 1;
  // Checked before anything is written, so a failure leaves the path as it was.
  if (length + separator + std::strlen(kProduct.folder_word) > kPathMaxLength) return 1;
  AppendSeparator(path);
  std::strcat(path, kProduct.folder_word);
  return 0;
}

int WindowsDriveFolder(const char* windows_dir, char* out) {
  PathBuffer root;
  if (ComposePath(root, sizeof root, windows_dir, "") != 0) {
    out[0] = '\0';
    return 1;
  }
  // "C:\WINDOWS" becomes "C:", then "C:\" once the separator is back.
  CutAtLastBackslash(root);
  if (AppendSeparatorChecked(root, sizeof root) != 0 ||
      ComposePath(out, kPathBufferSize, root, kProduct.fallback_folder_german) != 0) {
    out[0] = '\0';
    return 1;
  }
  if (ProbePath(out) == 0) return 0;
  // Not probed: RunInstall creates a missing target.
  return ComposePath(out, kPathBufferSize, root, kProduct.fallback_folder_english);
}

void DefaultTarget(char* out) {
  // An empty record falls through to the next source. The detection needs the cut prefix, so
  // CutFilePrefix must have run.
  if (ReadInstallDirRecord(out) && out[0] != '\0') {
    DetectInstalledLanguages(out);
    return;
  }
  ReadProgramFilesDir(out);
  if (out[0] != '\0' && AppendProductFolder(out) == 0) return;

  PathBuffer windows_dir;
  UINT length = GetWindowsDirectoryA(windows_dir, sizeof windows_dir);
  // Zero means failure, and a length at or above the size means the buffer was too small.
  if (length == 0 || length >= sizeof windows_dir) windows_dir[0] = '\0';
  // A failed append leaves the bare program folder in out, so it is cleared.
  if (WindowsDriveFolder(windows_dir, out) != 0 || AppendProductFolder(out) != 0) out[0] = '\0';
}
