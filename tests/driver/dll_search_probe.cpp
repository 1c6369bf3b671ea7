// A program that starts as the installer does, restricting the DLL search
// first thing with the installer's own RestrictDllSearch (setup/win32/
// system_dlls.cpp, linked like the stub: the loader binds only KERNEL32 and
// the C runtime), then asks what a later load by name would find.
//
//   dll_search_probe (restricted|unrestricted) REPORT NAME...
//
// Writes one line per NAME to REPORT: "NAME loaded" or "NAME refused" for
// LoadLibraryA(NAME) when the name is not mapped yet, "NAME mapped" when it
// is. Exit status 0, or 2 on a usage or report error.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "setup/win32/system_dlls.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const bool restricted = std::strcmp(argv[1], "restricted") == 0;
  if (!restricted && std::strcmp(argv[1], "unrestricted") != 0) return 2;
  if (restricted) RestrictDllSearch();
  FILE* report = std::fopen(argv[2], "wb");
  if (report == nullptr) return 2;
  for (int i = 3; i < argc; i++) {
    if (GetModuleHandleA(argv[i]) != nullptr) {
      std::fprintf(report, "%s mapped\n", argv[i]);
    } else {
      std::fprintf(report, "%s %s\n", argv[i], LoadLibraryA(argv[i]) != nullptr ? "loaded" : "refused");
    }
  }
  return std::fclose(report) == 0 ? 0 : 2;
}
