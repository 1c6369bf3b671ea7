// Where the installer's DLLs come from. The stub imports only KERNEL32 and the
// C runtime; every other system DLL it calls into is loaded from System32 at
// start, after the DLL search order has been restricted, so that no DLL lying
// beside setup.exe (a Downloads folder) is ever loaded into it.
#ifndef QZ_SETUP_WIN32_SYSTEM_DLLS_H
#define QZ_SETUP_WIN32_SYSTEM_DLLS_H

// Takes the application's folder and the current directory out of the DLL
// search (SetDefaultDllDirectories to System32 where the system has it, else
// SetDllDirectoryA("")), then maps the system DLLs that the shell, COM and the
// common controls load on their own, by their System32 path, so that later
// loads by name find them mapped. The first thing the entry point does.
void RestrictDllSearch(void);

// Loads USER32, GDI32, ADVAPI32, SHELL32 and OLE32 from System32 and fills the
// import slots that the installer's calls go through. 0 when every function
// was found; non-zero when one is missing, and then nothing of the installer
// may run.
int BindSystemFunctions(void);

#endif  // QZ_SETUP_WIN32_SYSTEM_DLLS_H
