// The installer's registry records (install directory, uninstall record,
// program-files directory) and the profile's language value.
#include "system/records.h"

#include <windows.h>

#include <cstring>

#include "setup/languages.h"
#include "setup/paths.h"
#include "setup/product.h"

// The access the records are opened with: KEY_WRITE (0x20006) for the two
// written keys, KEY_READ (0x20019) for the read ones.
static const REGSAM kRecordWriteAccess = KEY_WRITE;
static const REGSAM kRecordReadAccess = KEY_READ;

static const char kUninstallKeyBase[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
static const char kWindowsVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";
static const char kProgramFilesValue[] = "ProgramFilesDir";
static const char kProfileLanguageKey[] = "Language";

// Creates or opens a key for writing. The class string is stored by Windows
// only when the key is new. Null when it fails.
static HKEY CreateRecordKey(HKEY root, const char* path, const char* class_string) {
  HKEY key = nullptr;
  LONG created = RegCreateKeyExA(root, path, 0, const_cast<char*>(class_string), REG_OPTION_NON_VOLATILE,
                                 kRecordWriteAccess, nullptr, &key, nullptr);
  return created == ERROR_SUCCESS ? key : nullptr;
}

// Every value is REG_SZ with its NUL counted in the length.
static void SetTextValue(HKEY key, const char* name, const char* text) {
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                 static_cast<DWORD>(std::strlen(text) + 1));
}

void WriteInstallDirRecord(const char* directory) {
  HKEY key = CreateRecordKey(HKEY_CURRENT_USER, kProduct.install_dir_key, directory);
  if (key == nullptr) return;
  SetTextValue(key, kProduct.install_dir_value, directory);
  RegCloseKey(key);
}

void WriteUninstallRecord(const char* uninstaller_path) {
  char key_path[512];
  if (ComposePath(key_path, sizeof key_path, kUninstallKeyBase, kProduct.system_name) != 0) return;
  HKEY key = CreateRecordKey(HKEY_LOCAL_MACHINE, key_path, kProduct.system_name);
  if (key == nullptr) return;
  SetTextValue(key, "DisplayName", kProduct.system_name);
  // A PathBuffer's text and the two quotes.
  char quoted[kPathBufferSize + 2];
  if (ComposePath(quoted, sizeof quoted, "\"", uninstaller_path, "\"") == 0) {
    SetTextValue(key, "UninstallString", quoted);
  }
  RegCloseKey(key);
}

void ReadProgramFilesDir(char* out) {
  out[0] = '\0';
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kWindowsVersionKey, 0, kRecordReadAccess, &key) != ERROR_SUCCESS) {
    return;
  }
  DWORD size = kPathBufferSize;
  LONG queried =
      RegQueryValueExA(key, kProgramFilesValue, nullptr, nullptr, reinterpret_cast<BYTE*>(out), &size);
  RegCloseKey(key);
  if (queried != ERROR_SUCCESS) {
    out[0] = '\0';
    return;
  }
  // REG_SZ data need not carry its NUL.
  out[size < DWORD{kPathBufferSize} ? size : DWORD{kPathMaxLength}] = '\0';
}

// The profile value holds at most 15 characters; a longer stored value takes
// part cut to its first 15.
enum { kProfileValueSize = 16 };

void UpdateProfileLanguage(const char* profile_path) {
  const char* section = kProduct.product_name;
  char value[kProfileValueSize];
  GetPrivateProfileStringA(section, kProfileLanguageKey, "", value, sizeof value, profile_path);
  // A value beginning with "GR" stands for German: it becomes "DE" at once.
  if (value[0] == 'G' && value[1] == 'R') {
    std::strcpy(value, "DE");
    WritePrivateProfileStringA(section, kProfileLanguageKey, value, profile_path);
  }
  int selected_count = 0;
  const LanguageEntry* last_selected = nullptr;
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) {
    const LanguageEntry* row = &LanguageTable[i];
    if (!row->selected) continue;
    selected_count++;
    last_selected = row;
    if (std::strcmp(LanguageCode(row), value) == 0) return;  // the value stays
  }
  // With no row selected (the dialog never allows it) nothing is written.
  if (selected_count == 1) {
    WritePrivateProfileStringA(section, kProfileLanguageKey, LanguageCode(last_selected), profile_path);
  }
}
