// The install sequence that the dialog's OK button runs: make sure the target
// exists, record it, extract the payload into it, make the chosen shortcuts,
// register the uninstaller and the profile language, report success.
#ifndef QZ_SETUP_WIN32_INSTALL_SEQUENCE_H
#define QZ_SETUP_WIN32_INSTALL_SEQUENCE_H

#include <windows.h>

#include <cstdint>

#include "archive/archive.h"
#include "setup/product.h"

// The instance handle the entry point received; its module is the setup file.
extern HINSTANCE SetupInstance;

// InstallResult of RunInstall:
//   0  installed; the success message has been shown
//   1  the target text is empty; nothing was done and nothing shown
//   2  the extraction failed (it showed its own messages, or the sequence
//      one message of ExtractFailureText)
//   3  the target was missing and could not be created, or it is too long
//      to hold the installed names (TargetLeavesRoom) or the payload's
//      entries (TargetHoldsPayload), also once a relative text is made a
//      full path; a message was shown when the interface language is set,
//      and nothing was created or recorded for a target too long
typedef int32_t InstallResult;
enum : int32_t {
  kInstallOk = 0,
  kInstallEmptyTarget = 1,
  kInstallExtractFailed = 2,
  kInstallNoTarget = 3,
};

// Runs the whole sequence for the dialog's current target text.
InstallResult RunInstall(HWND dialog);

// The message, in the interface language, for an extraction that failed
// without a message of its own: no archive found (a cut or altered download,
// an archive continued in another volume) or no memory (results 2, 9, -1).
// Null for the other results, and while the interface language is unset.
// No context memory gives result 1 too, which also stands for files that
// showed their own message: it shows none here.
const char* ExtractFailureText(ExtractResult result);

// The files whose paths the sequence composes from the target.
enum InstallFile { kInstallMainProgram, kInstallUninstaller, kInstallProfile };

// work = target (ending in '\') + the file's name: "QZPX.EXE", "UnInst.exe",
// or the cut file prefix + ".INI". 0, or non-zero (work empty) when the
// result does not fit a PathBuffer.
int ComposeInstallPath(char* work, const char* target, InstallFile file);

// Non-zero when the target text can take its trailing '\' and every composed
// name behind it within a PathBuffer.
int TargetLeavesRoom(const char* target);

// Non-zero when the target text can take its trailing '\' and, behind it,
// the payload's longest entry name (LongestEntryName) with the suffix of the
// file that each output is written to before it takes its own name, within
// the 259 characters the system's ANSI calls take.
int TargetHoldsPayload(const char* target, size_t longest_entry, size_t staged_suffix);

// The longest target text, without a trailing '\', that holds the installed
// names and the payload (for the message that refuses a longer one).
size_t LongestTarget(size_t longest_entry, size_t staged_suffix);

// The message, in the interface language, for a target too long for the
// payload: it names longest_target, the most characters that fit. Into out
// (size bytes); "" while the interface language is unset.
void TargetTooLongText(size_t longest_target, char* out, size_t size);

// ---- The status line during the extraction ------------------------------------------

// The line shows the name of the entry at work, for a person to read: a name
// that stands for less than about 50 ms cannot be read, and each change costs
// the installer time (a quarter of a millisecond under Wine, 1,600 of them in
// a big install). So the text changes at most once per kStatusIntervalMs; an
// entry that comes sooner waits, and only the newest waiting one is kept. It
// is shown before a message box (which is about it) and when the extraction
// ends, so that after a failure and at the end the line reads what it would
// read had every name been shown. The extraction itself still reports every
// entry (setup-unpack prints each one).
// A name that waits is shown as soon as the interval has passed: the
// extraction reports each piece of output it produces, so the name of an
// entry that takes long comes up within about the interval even when it came
// too soon after the one before.
enum { kStatusIntervalMs = 50 };

struct StatusLine {
  HWND dialog;
  int changed;            // the text has been set since StartStatusLine
  DWORD changed_at;       // tick count of the last change
  int has_waiting;        // `waiting` holds a name not shown yet
  PathBuffer waiting;
  DWORD (WINAPI* tick_count)(void);  // the clock: GetTickCount
};

void StartStatusLine(StatusLine* line, HWND dialog);

// An entry's name at tick count `now`: shown at once when the line has not
// changed for kStatusIntervalMs (or ever), else kept waiting.
void ShowEntryOnStatusLine(StatusLine* line, const char* entry_name, DWORD now);

// Shows the waiting name once the line has not changed for kStatusIntervalMs.
void KeepUpStatusLine(StatusLine* line, DWORD now);

// Shows the waiting name, if there is one, whenever the last change was.
void CatchUpStatusLine(StatusLine* line, DWORD now);

// Runs the extraction (ExtractArchive with the build's archive password) with
// the line showing its entries by the line's clock: each entry's name, each
// piece of output (KeepUpStatusLine), a catch-up before each message box and
// one at the end.
ExtractResult ExtractOnStatusLine(StatusLine* line, const char* setup_path, char* target);

#endif  // QZ_SETUP_WIN32_INSTALL_SEQUENCE_H
