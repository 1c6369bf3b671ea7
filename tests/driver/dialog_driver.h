// Drives the installer's dialog from outside, as a person at the screen would:
// starts a setup file, finds its dialog, reads and changes its controls, reads
// and confirms the message boxes it opens, and waits for it to end.
//
// Everything the installer does is watched across the process boundary, with
// bounded waits: every Wait... call polls until its condition holds or its
// time is up, and then says so by its result. Results are small codes:
//   kDriverOk       0  done
//   kDriverTimeout  1  the condition did not come true in time
//   kDriverFailed   2  a system call failed (CreateProcessA, a capture, ...)
// Tests turn a non-zero result into a failure with their own words.
//
// Plain functions over plain records, so that every end-to-end test of the
// Windows build (setup dialog, shortcuts, folder browser) can use them.
#ifndef QZ_TESTS_DRIVER_DIALOG_DRIVER_H
#define QZ_TESTS_DRIVER_DIALOG_DRIVER_H

#include <windows.h>

#include <string>
#include <vector>

// The dialog's controls go by the installer's ids (IDC_TARGET_EDIT, ...).
// tests/win32/resources_test.cpp checks the template against its numbers
// written out, so a wrong number in this header is caught there.
#include "resources/resource_ids.h"

enum DriverResult : int {
  kDriverOk = 0,
  kDriverTimeout = 1,
  kDriverFailed = 2,
};

// How long the waits of a scenario last unless it says otherwise: long
// enough for a loaded two-core machine running Wine, short enough that a
// hang fails the test instead of the whole run.
constexpr DWORD kDriverWaitMs = 30000;

// One started setup process and, once found, its dialog.
struct SetupRun {
  PROCESS_INFORMATION process;  // zero-filled until StartSetup succeeds
  HWND dialog;                  // null until WaitForSetupDialog finds it
};

// The icon a message box shows, told apart by its pixels.
enum MessageIcon : int {
  kIconNone = 0,  // no icon control, or nothing drawn in it
  kIconError,
  kIconWarning,
  kIconInformation,
  kIconQuestion,
};

// A message box seen on the screen.
struct MessageBoxSeen {
  HWND window;
  std::string caption;
  std::string text;  // the static text control 0xFFFF
  MessageIcon icon;
};

// ---- Paths between the Linux build and the Wine machine ---------------------

// The Wine machine's name for a path of the host (Wine maps Z: to "/").
std::string WindowsPathOfHost(const std::string& host_path);

// The environment variable's value taken as a host path, as a Windows path;
// empty when the variable is not set.
std::string WindowsPathFromEnvironment(const char* name);

// ---- Starting and ending ------------------------------------------------------

// Under Wine without a window manager (Xvfb), makes the windows of programs
// started from now on unmanaged and framed by Wine itself: title bars show
// in pictures, and a closing window does not wait two seconds for a window
// manager that never answers. Sets a key of Wine's own (HKCU\Software\Wine\X11 Driver);
// nothing on Windows reads it.
void PrepareDisplayForDriving(void);

// Starts the setup file (CreateProcessA, no command line, the driver's
// environment and current directory).
int StartSetup(const std::string& setup_path, SetupRun* run);

// Starts the setup file by its wide name (CreateProcessW), in the given
// current directory (empty: the driver's own): for setup files in folders
// whose names the ANSI code page cannot hold, and for relative targets.
int StartSetupWide(const std::wstring& setup_path, const std::wstring& current_directory, SetupRun* run);

// Waits until the process shows its dialog: a visible top-level window of
// class "#32770" without owner that belongs to the process.
int WaitForSetupDialog(SetupRun* run, DWORD timeout_ms);

// Waits until the process has ended, and gives its exit code.
int WaitForExit(SetupRun* run, DWORD timeout_ms, DWORD* exit_code);

// Ends the process if it still runs (after a failed check) and closes the
// handles. Safe to call twice and on a run that never started.
void EndSetup(SetupRun* run);

// ---- Reading the dialog --------------------------------------------------------

// The text of a window (its title, for a top-level window).
std::string WindowText(HWND window);

// The text of a control of the dialog; empty when there is no such control.
std::string ControlText(HWND dialog, int control_id);

// BST_CHECKED (1), BST_UNCHECKED (0), or -1 when there is no such control.
int CheckState(HWND dialog, int control_id);

// True when the control exists and is visible.
bool ControlVisible(HWND dialog, int control_id);

// ---- Acting on the dialog --------------------------------------------------------

// Puts text into an edit control, as if typed (WM_SETTEXT; returns when set).
int TypeText(HWND dialog, int control_id, const std::string& text);

// Clicks a check box and returns once the dialog has handled the click.
// Only for controls whose handler does not open a window of its own.
int ClickAndWait(HWND dialog, int control_id);

// Clicks a button without waiting (posted BM_CLICK): for OK, Exit and "...",
// whose handlers may open modal windows.
int ClickLater(HWND dialog, int control_id);

// Clicks a button and waits at most timeout_ms for the dialog to handle it.
// kDriverTimeout when the handler did not return in that time (it is waiting
// in a modal window, say).
int ClickWithin(HWND dialog, int control_id, DWORD timeout_ms);

// ---- Message boxes and other owned windows --------------------------------------------

// The visible windows of class "#32770" that the owner owns.
std::vector<HWND> OwnedDialogs(HWND owner);

// Waits for a message box owned by the owner, then reads it (caption, text,
// icon; waits too until its icon is drawn, when it has one).
int WaitForMessageBox(HWND owner, DWORD timeout_ms, MessageBoxSeen* seen);

// Presses the message box's OK button and waits until the box is gone.
int ConfirmMessageBox(const MessageBoxSeen& seen, DWORD timeout_ms);

// Waits until no message box (or other dialog) is owned by the owner.
int WaitForNoOwnedDialog(HWND owner, DWORD timeout_ms);

// ---- Pictures -------------------------------------------------------------------------

// Writes what the screen shows of the window, frame included, as a 24-bit
// BMP file.
int CaptureWindow(HWND window, const std::string& bmp_path);

// A readable name of an icon kind, for failure messages.
const char* MessageIconName(MessageIcon icon);

#endif  // QZ_TESTS_DRIVER_DIALOG_DRIVER_H
