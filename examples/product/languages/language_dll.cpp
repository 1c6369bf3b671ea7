// The code part of a language DLL of the sample product: nothing but the
// entry point. QZPX.EXE loads these DLLs as data and reads their string
// tables; the strings are in the .rc file of each language.
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
