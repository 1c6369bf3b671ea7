// The install sequence that the dialog's OK button runs: make sure the target
// exists, record it, extract the payload into it, make the chosen shortcuts,
// register the uninstaller and the profile language, report success.
#ifndef QZ_SETUP_WIN32_INSTALL_SEQUENCE_H
#define QZ_SETUP_WIN32_INSTALL_SEQUENCE_H

#include <windows.h>

#include <cstdint>

// The instance handle the entry point received; its module is the setup file.
extern HINSTANCE SetupInstance;

// InstallResult of RunInstall:
//   0  installed; the success message has been shown
//   1  the target text is empty; nothing was done and nothing shown
//   2  the extraction failed (it showed its own messages)
//   3  the target was missing and could not be created, or it is too long
//      to hold the installed names (TargetLeavesRoom); a message was shown
//      when the interface language is set
typedef int32_t InstallResult;
enum : int32_t {
  kInstallOk = 0,
  kInstallEmptyTarget = 1,
  kInstallExtractFailed = 2,
  kInstallNoTarget = 3,
};

// Runs the whole sequence for the dialog's current target text.
InstallResult RunInstall(HWND dialog);

// The files whose paths the sequence composes from the target.
enum InstallFile { kInstallMainProgram, kInstallUninstaller, kInstallProfile };

// work = target (ending in '\') + the file's name: "QZPX.EXE", "UnInst.exe",
// or the cut file prefix + ".INI". 0, or non-zero (work empty) when the
// result does not fit a PathBuffer.
int ComposeInstallPath(char* work, const char* target, InstallFile file);

// Non-zero when the target text can take its trailing '\' and every composed
// name behind it within a PathBuffer. The entries of the payload are the
// extraction's own business.
int TargetLeavesRoom(const char* target);

#endif  // QZ_SETUP_WIN32_INSTALL_SEQUENCE_H
