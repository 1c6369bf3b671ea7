// The installer row of the benchmark: installs a setup file under Wine the
// way a person would, through the project's dialog driver, and prints the
// milliseconds from the start of its process to its success message.
//
//   installer-timer.exe SETUP.EXE TARGET_FOLDER
//
// Both shortcut boxes are cleared first (the peer installers make no
// shortcuts); the interface and language boxes keep their defaults. The time
// ends when the success message box is up, the installed files complete by
// then; the box is confirmed and the process awaited afterwards, untimed.
// Exit status 0 with the time on standard output, 1 with a reason on standard
// error.
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/driver/dialog_driver.h"

static int Fail(const char* what, SetupRun* run) {
  std::fprintf(stderr, "installer-timer: %s\n", what);
  EndSetup(run);
  return 1;
}

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: installer-timer SETUP.EXE TARGET_FOLDER\n");
    return 1;
  }
  PrepareDisplayForDriving();
  SetupRun run = {};
  LARGE_INTEGER frequency, started, finished;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&started);
  if (StartSetup(argv[1], &run) != kDriverOk) return Fail("cannot start the setup file", &run);
  if (WaitForSetupDialog(&run, kDriverWaitMs) != kDriverOk) return Fail("no setup dialog", &run);
  if (TypeText(run.dialog, IDC_TARGET_EDIT, argv[2]) != kDriverOk) return Fail("cannot set the target", &run);
  for (int box : {IDC_START_MENU_BOX, IDC_DESKTOP_BOX}) {
    if (CheckState(run.dialog, box) == BST_CHECKED && ClickAndWait(run.dialog, box) != kDriverOk) {
      return Fail("cannot clear a shortcut box", &run);
    }
  }
  if (ClickLater(run.dialog, IDC_OK_BUTTON) != kDriverOk) return Fail("cannot press OK", &run);
  MessageBoxSeen seen;
  if (WaitForMessageBox(run.dialog, 10 * 60 * 1000, &seen) != kDriverOk) return Fail("no message after OK", &run);
  QueryPerformanceCounter(&finished);
  if (seen.text.find("successfully installed") == std::string::npos) {
    std::fprintf(stderr, "installer-timer: the installer said: %s\n", seen.text.c_str());
    return Fail("the installation did not succeed", &run);
  }
  ConfirmMessageBox(seen, kDriverWaitMs);
  DWORD exit_code = 0;
  WaitForExit(&run, kDriverWaitMs, &exit_code);
  EndSetup(&run);
  long long milliseconds = (finished.QuadPart - started.QuadPart) * 1000 / frequency.QuadPart;
  std::printf("%lld\n", milliseconds);
  return 0;
}
