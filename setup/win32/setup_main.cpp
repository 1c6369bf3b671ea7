// The installer's entry point: restricts where DLLs come from, binds the
// system functions, runs the setup dialog; the process exits with 0.
#include <windows.h>

#include "setup/win32/install_sequence.h"
#include "setup/win32/setup_dialog.h"
#include "setup/win32/system_dlls.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  // Before anything loads a DLL: the dialog, COM and the shell all do.
  RestrictDllSearch();
  // Without its system functions the installer cannot even show a message.
  if (BindSystemFunctions() != 0) return 0;
  SetupInstance = instance;
  DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_SETUP), nullptr, SetupDialogProc, 0);
  return 0;
}
