// qz_demo_install: the main job's unattended run of the installer, for a
// machine without a person at the screen. Starts the setup file, takes a
// picture of its dialog, presses OK with the defaults the dialog offers, and
// confirms the message that ends the install.
//
//   qz_demo_install SETUP.EXE DIALOG.bmp
//
// Prints the target and the closing message. Exit code 0 when the installer
// reported success and ended; 1 otherwise (its message, if any, is printed).
#include <cstdio>

#include "tests/driver/dialog_driver.h"

namespace {

// A large payload on a loaded machine: the extraction may take a while
// between OK and the closing message.
constexpr DWORD kInstallWaitMs = 300000;

int Fail(SetupRun* run, const char* what) {
  std::fprintf(stderr, "qz_demo_install: %s\n", what);
  EndSetup(run);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: qz_demo_install SETUP.EXE DIALOG.bmp\n");
    return 64;
  }
  PrepareDisplayForDriving();
  SetupRun run = {};
  if (StartSetup(argv[1], &run) != kDriverOk) return Fail(&run, "cannot start the setup file");
  if (WaitForSetupDialog(&run, kDriverWaitMs) != kDriverOk) return Fail(&run, "no setup dialog");
  if (CaptureWindow(run.dialog, argv[2]) != kDriverOk) return Fail(&run, "cannot capture the dialog");
  std::printf("target: %s\n", ControlText(run.dialog, IDC_TARGET_EDIT).c_str());
  std::fflush(stdout);

  if (ClickLater(run.dialog, IDC_OK_BUTTON) != kDriverOk) return Fail(&run, "cannot press OK");
  MessageBoxSeen seen = {};
  if (WaitForMessageBox(run.dialog, kInstallWaitMs, &seen) != kDriverOk) {
    return Fail(&run, "no message after OK");
  }
  std::printf("message: [%s] %s\n", seen.caption.c_str(), seen.text.c_str());
  std::fflush(stdout);
  const bool success = seen.icon == kIconInformation;
  if (ConfirmMessageBox(seen, kDriverWaitMs) != kDriverOk) return Fail(&run, "cannot confirm the message");
  if (!success) return Fail(&run, "the install failed");

  DWORD exit_code = 1;
  if (WaitForExit(&run, kDriverWaitMs, &exit_code) != kDriverOk) return Fail(&run, "setup did not end");
  EndSetup(&run);
  return exit_code == 0 ? 0 : 1;
}
