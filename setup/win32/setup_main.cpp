// The installer's entry point: runs the setup dialog; the process exits with 0.
#include <windows.h>

#include "setup/win32/install_sequence.h"
#include "setup/win32/setup_dialog.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  SetupInstance = instance;
  DialogBoxParamA(instance, MAKEINTRESOURCEA(kSetupDialogId), nullptr, SetupDialogProc, 0);
  return 0;
}
