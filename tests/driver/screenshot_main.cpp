// qz_screenshot: starts a setup file, takes a picture of its dialog (and, when
// asked, of the folder browser that "..." opens), then ends it with Exit.
//
//   qz_screenshot SETUP.EXE DIALOG.bmp [BROWSER.bmp]
//
// Exit code 0 when every picture was written; scripts/screenshots.sh turns
// the BMP files into the README's PNG files.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/driver/dialog_driver.h"

namespace {

int Fail(SetupRun* run, const char* what) {
  std::fprintf(stderr, "qz_screenshot: %s\n", what);
  EndSetup(run);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: qz_screenshot SETUP.EXE DIALOG.bmp [BROWSER.bmp]\n");
    return 64;
  }
  PrepareDisplayForDriving();
  SetupRun run = {};
  if (StartSetup(argv[1], &run) != kDriverOk) return Fail(&run, "cannot start the setup file");
  if (WaitForSetupDialog(&run, kDriverWaitMs) != kDriverOk) return Fail(&run, "no setup dialog");
  if (CaptureWindow(run.dialog, argv[2]) != kDriverOk) return Fail(&run, "cannot capture the dialog");
  std::printf("%s\n", argv[2]);

  if (argc == 4) {
    if (ClickLater(run.dialog, IDC_BROWSE_BUTTON) != kDriverOk) return Fail(&run, "cannot click \"...\"");
    std::vector<HWND> owned;
    const DWORD start = GetTickCount();
    while ((owned = OwnedDialogs(run.dialog)).empty() && GetTickCount() - start < kDriverWaitMs) {
      Sleep(50);
    }
    if (owned.empty()) return Fail(&run, "\"...\" opened no folder browser");
    if (CaptureWindow(owned[0], argv[3]) != kDriverOk) return Fail(&run, "cannot capture the browser");
    std::printf("%s\n", argv[3]);
    PostMessageA(owned[0], WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    if (WaitForNoOwnedDialog(run.dialog, kDriverWaitMs) != kDriverOk) {
      return Fail(&run, "the folder browser did not close");
    }
  }

  DWORD exit_code = 1;
  if (ClickLater(run.dialog, IDC_EXIT_BUTTON) != kDriverOk ||
      WaitForExit(&run, kDriverWaitMs, &exit_code) != kDriverOk) {
    return Fail(&run, "setup did not end on Exit");
  }
  EndSetup(&run);
  return exit_code == 0 ? 0 : 1;
}
