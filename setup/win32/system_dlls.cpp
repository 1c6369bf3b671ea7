// The installer's system DLLs, taken from System32 at start instead of bound
// by the loader: the DLL search order, the DLLs mapped ahead, and the one
// table of the functions the installer calls in USER32, GDI32, ADVAPI32,
// SHELL32 and OLE32.
//
// The Windows headers declare those functions dllimport, so a call such as
// MessageBoxA(...) compiles to an indirect call through the import slot
// __imp__MessageBoxA@16 (on i686: "__imp_", '_', the name, '@' and the bytes
// of its arguments). An import library would define that slot and make the
// loader bind the DLL before the program runs, looking in the application's
// folder first for every DLL that is not a KnownDLL, including those the
// bound DLL imports in turn. This file defines the slots itself, so the stub
// links no import library for these DLLs (its import-table test holds it to
// KERNEL32 and the C runtime), and BindSystemFunctions fills them. The call
// sites stay plain Win32 calls; a function missing from the table below links
// against its import library again, which that test reports.
#include "setup/win32/system_dlls.h"

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <type_traits>

#include "setup/paths.h"
#include "setup/product.h"

// ---- The DLL search order ------------------------------------------------------

// LOAD_LIBRARY_SEARCH_SYSTEM32 is understood where SetDefaultDllDirectories
// exists: Windows 8 and later, Vista and 7 with update KB2533623.
static int search_flags_supported;

// System DLLs that are not KnownDLLs on every supported Windows (Vista to 11)
// and that the bound DLLs, the common controls 6, the folder browser and the
// shell link load by name on their own, some only on later systems. Where the
// search order cannot be restricted to System32 (no SetDefaultDllDirectories),
// a load by name looks in the application's folder first; a DLL already
// mapped is used whatever its folder, so these are mapped from System32 before
// anyone asks. A name the system does not have is skipped.
static const char* const kPreloadedDlls[] = {
    "uxtheme.dll",          // visual styles of the common controls 6
    "dwmapi.dll",           // desktop window manager, behind uxtheme
    "version.dll",          // file version records
    "cryptbase.dll",        // base cryptography behind advapi32
    "sspicli.dll",          // security packages behind advapi32
    "profapi.dll",          // user profiles, behind userenv
    "userenv.dll",          // profile folders behind the special folders
    "propsys.dll",          // shell item properties
    "windows.storage.dll",  // the shell's storage layer (Windows 10, 11)
    "shcore.dll",           // shell core (Windows 8.1 and later)
    "wldp.dll",             // lockdown policy, asked by the shell
    "linkinfo.dll",         // volume and share records of a saved link
    "ntshrui.dll",          // share information of folders and links
    "srvcli.dll",           // server client, behind ntshrui
    "cscapi.dll",           // offline files, asked when a link is saved
    "apphelp.dll",          // application compatibility
    "oleacc.dll",           // accessibility, behind the common controls
};

// Loads System32\name by its full path; its own imports are then looked for
// in System32 first (LOAD_WITH_ALTERED_SEARCH_PATH), never in the
// application's folder.
static HMODULE LoadBySystemPath(const char* name) {
  PathBuffer directory, path;
  UINT length = GetSystemDirectoryA(directory, sizeof directory);
  if (length == 0 || length >= sizeof directory) return nullptr;
  if (ComposePath(path, sizeof path, directory, "\\", name) != 0) return nullptr;
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Loads a DLL, and what it imports, from System32 only.
static HMODULE LoadSystemDll(const char* name) {
  if (search_flags_supported) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadBySystemPath(name);
}

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFunction)(DWORD);

void RestrictDllSearch(void) {
  // Looked up, not imported: older systems lack it, and an import the loader
  // cannot resolve stops the program before it runs.
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetDefaultDllDirectories") : nullptr;
  SetDefaultDllDirectoriesFunction set_default_directories =
      reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void*>(found));
  if (set_default_directories != nullptr && set_default_directories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    search_flags_supported = 1;
  } else {
    // Takes the current directory out of the search; the application's
    // folder stays in it, which the loads by full path below make up for.
    SetDllDirectoryA("");
  }
  for (const char* name : kPreloadedDlls) LoadBySystemPath(name);
}

// ---- The bound functions ---------------------------------------------------------

// The bytes of a stdcall function's arguments, the number in its import name:
// each argument takes a multiple of four; a reference is passed as a pointer.
template <typename Argument>
constexpr int StackBytes() {
  return static_cast<int>((sizeof(std::conditional_t<std::is_reference_v<Argument>, void*, Argument>) + 3) / 4 * 4);
}
template <typename Function>
struct ArgumentBytes;
template <typename Result, typename... Arguments>
struct ArgumentBytes<Result WINAPI(Arguments...)> {
  static constexpr int value = (0 + ... + StackBytes<Arguments>());
};

// Every function the installer calls in these DLLs, with its argument bytes
// (checked against its declaration below).
#define QZ_USER32_FUNCTIONS(F) \
  F(CheckDlgButton, 12)        \
  F(DialogBoxParamA, 20)       \
  F(EndDialog, 8)              \
  F(FindWindowExA, 16)         \
  F(GetDC, 4)                  \
  F(GetDesktopWindow, 0)       \
  F(GetDlgItem, 8)             \
  F(GetDlgItemTextA, 16)       \
  F(GetWindowRect, 8)          \
  F(IsDlgButtonChecked, 8)     \
  F(LoadCursorA, 8)            \
  F(LoadImageA, 24)            \
  F(MapDialogRect, 8)          \
  F(MessageBoxA, 16)           \
  F(PostMessageA, 16)          \
  F(ReleaseDC, 8)              \
  F(SendDlgItemMessageA, 20)   \
  F(SendMessageA, 16)          \
  F(SendMessageTimeoutA, 28)   \
  F(SetCursor, 4)              \
  F(SetDlgItemTextA, 12)       \
  F(SetFocus, 4)               \
  F(SetWindowPos, 28)          \
  F(SetWindowTextA, 8)         \
  F(ShowWindow, 8)
#define QZ_GDI32_FUNCTIONS(F) \
  F(CreateFontIndirectA, 4)   \
  F(DeleteObject, 4)          \
  F(GetDeviceCaps, 8)
#define QZ_ADVAPI32_FUNCTIONS(F) \
  F(RegCloseKey, 4)              \
  F(RegCreateKeyExA, 36)         \
  F(RegOpenKeyExA, 20)           \
  F(RegQueryValueExA, 24)        \
  F(RegSetValueExA, 24)
#define QZ_SHELL32_FUNCTIONS(F) \
  F(SHBrowseForFolderA, 4)      \
  F(SHGetDesktopFolder, 4)      \
  F(SHGetMalloc, 4)             \
  F(SHGetPathFromIDListA, 8)    \
  F(SHGetSpecialFolderLocation, 12)
#define QZ_OLE32_FUNCTIONS(F) \
  F(CoCreateInstance, 20)     \
  F(OleInitialize, 4)         \
  F(OleUninitialize, 0)

// The slot the call sites jump through, under the import name the compiler
// gives it; null until bound.
#define QZ_DEFINE_SLOT(function, argument_bytes)                                    \
  static_assert(ArgumentBytes<decltype(::function)>::value == argument_bytes,       \
                #function " does not take " #argument_bytes " bytes of arguments"); \
  FARPROC slot_##function __asm__("__imp__" #function "@" #argument_bytes) = nullptr;
QZ_USER32_FUNCTIONS(QZ_DEFINE_SLOT)
QZ_GDI32_FUNCTIONS(QZ_DEFINE_SLOT)
QZ_ADVAPI32_FUNCTIONS(QZ_DEFINE_SLOT)
QZ_SHELL32_FUNCTIONS(QZ_DEFINE_SLOT)
QZ_OLE32_FUNCTIONS(QZ_DEFINE_SLOT)

struct BoundFunction {
  const char* name;
  FARPROC* slot;
};

#define QZ_SLOT_ROW(function, argument_bytes) {#function, &slot_##function},
static const BoundFunction kUser32Functions[] = {QZ_USER32_FUNCTIONS(QZ_SLOT_ROW)};
static const BoundFunction kGdi32Functions[] = {QZ_GDI32_FUNCTIONS(QZ_SLOT_ROW)};
static const BoundFunction kAdvapi32Functions[] = {QZ_ADVAPI32_FUNCTIONS(QZ_SLOT_ROW)};
static const BoundFunction kShell32Functions[] = {QZ_SHELL32_FUNCTIONS(QZ_SLOT_ROW)};
static const BoundFunction kOle32Functions[] = {QZ_OLE32_FUNCTIONS(QZ_SLOT_ROW)};

struct BoundDll {
  const char* file;
  const BoundFunction* functions;
  size_t count;
};

#define QZ_DLL_ROW(file, functions) {file, functions, sizeof functions / sizeof functions[0]}
static const BoundDll kBoundDlls[] = {
    QZ_DLL_ROW("user32.dll", kUser32Functions),     QZ_DLL_ROW("gdi32.dll", kGdi32Functions),
    QZ_DLL_ROW("advapi32.dll", kAdvapi32Functions), QZ_DLL_ROW("shell32.dll", kShell32Functions),
    QZ_DLL_ROW("ole32.dll", kOle32Functions),
};

int BindSystemFunctions(void) {
  for (const BoundDll& dll : kBoundDlls) {
    HMODULE module = LoadSystemDll(dll.file);
    if (module == nullptr) return 1;
    for (size_t i = 0; i < dll.count; i++) {
      FARPROC function = GetProcAddress(module, dll.functions[i].name);
      if (function == nullptr) return 1;
      *dll.functions[i].slot = function;
    }
  }
  return 0;
}
