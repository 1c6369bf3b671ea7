// The installer rows of the benchmark: times one installation under Wine and
// prints its milliseconds, for our setup file and for a silent peer installer
// alike, both started here by CreateProcessA.
//
//   installer-timer.exe setup  SETUP.EXE TARGET_FOLDER
//   installer-timer.exe silent INSTALLER.EXE [ARGUMENT...]
//
// The time runs from the moment before CreateProcessA to the end of the
// installing:
//   silent  the installer ends by itself when it has installed: until its
//           process has ended (exit code 0 required).
//   setup   the dialog is worked through the project's dialog driver like a
//           person would: the target typed, both shortcut boxes cleared (the
//           peers make no shortcuts), OK pressed. The installing ends when it
//           opens its success message box, which disables the dialog (its
//           owner); the text is checked afterwards, untimed. What the driver
//           takes between the dialog's being ready for input
//           (WaitForInputIdle) and its pressing OK is left out, so the time
//           is process start to ready plus OK to the message.
// Exit status 0 with the time on standard output, 1 with a reason on standard
// error.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/driver/dialog_driver.h"

// How often the end of the installing is looked for. Each look is a request
// to the Wine server, which the installer's own file requests queue behind:
// looking every millisecond made the installs 0.1 to 0.2 s slower, every
// 10 ms costs them nothing and the time at most 10 ms.
constexpr DWORD kEndPollMs = 10;
constexpr DWORD kInstallWaitMs = 10 * 60 * 1000;

static double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

static int Fail(const char* what, SetupRun* run) {
  std::fprintf(stderr, "installer-timer: %s\n", what);
  if (run != nullptr) EndSetup(run);
  return 1;
}

static int TimeSilent(int argc, char** argv) {
  std::string command_line;
  for (int i = 0; i < argc; i++) {
    if (i > 0) command_line += ' ';
    const bool quoted = i == 0 || std::strchr(argv[i], ' ') != nullptr;
    command_line += quoted ? "\"" + std::string(argv[i]) + "\"" : std::string(argv[i]);
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  LARGE_INTEGER started, finished;
  QueryPerformanceCounter(&started);
  if (!CreateProcessA(argv[0], &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return Fail("cannot start the installer", nullptr);
  }
  DWORD waited = WaitForSingleObject(process.hProcess, kInstallWaitMs);
  QueryPerformanceCounter(&finished);
  DWORD exit_code = 1;
  GetExitCodeProcess(process.hProcess, &exit_code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (waited != WAIT_OBJECT_0) return Fail("the installer did not end", nullptr);
  if (exit_code != 0) return Fail("the installer failed", nullptr);
  std::printf("%.0f\n", Milliseconds(started, finished));
  return 0;
}

static int TimeSetup(const char* setup_path, const char* target) {
  PrepareDisplayForDriving();
  SetupRun run = {};
  LARGE_INTEGER started, ready, pressed, finished;
  QueryPerformanceCounter(&started);
  if (StartSetup(setup_path, &run) != kDriverOk) return Fail("cannot start the setup file", &run);
  if (WaitForInputIdle(run.process.hProcess, kDriverWaitMs) != 0) return Fail("the setup never waited for input", &run);
  QueryPerformanceCounter(&ready);
  if (WaitForSetupDialog(&run, kDriverWaitMs) != kDriverOk) return Fail("no setup dialog", &run);
  if (TypeText(run.dialog, IDC_TARGET_EDIT, target) != kDriverOk) return Fail("cannot set the target", &run);
  for (int box : {IDC_START_MENU_BOX, IDC_DESKTOP_BOX}) {
    if (CheckState(run.dialog, box) == BST_CHECKED && ClickAndWait(run.dialog, box) != kDriverOk) {
      return Fail("cannot clear a shortcut box", &run);
    }
  }
  QueryPerformanceCounter(&pressed);
  if (ClickLater(run.dialog, IDC_OK_BUTTON) != kDriverOk) return Fail("cannot press OK", &run);
  const DWORD waiting_since = GetTickCount();
  while (IsWindowEnabled(run.dialog)) {
    if (GetTickCount() - waiting_since > kInstallWaitMs) return Fail("no message after OK", &run);
    Sleep(kEndPollMs);
  }
  QueryPerformanceCounter(&finished);
  MessageBoxSeen seen;
  if (WaitForMessageBox(run.dialog, kDriverWaitMs, &seen) != kDriverOk) return Fail("no message box", &run);
  if (seen.text.find("successfully installed") == std::string::npos) {
    std::fprintf(stderr, "installer-timer: the installer said: %s\n", seen.text.c_str());
    return Fail("the installation did not succeed", &run);
  }
  ConfirmMessageBox(seen, kDriverWaitMs);
  DWORD exit_code = 0;
  WaitForExit(&run, kDriverWaitMs, &exit_code);
  EndSetup(&run);
  std::fprintf(stderr, "installer-timer: ready for input after %.0f ms, installed %.0f ms after OK\n",
               Milliseconds(started, ready), Milliseconds(pressed, finished));
  std::printf("%.0f\n", Milliseconds(started, ready) + Milliseconds(pressed, finished));
  return 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "setup") == 0) return TimeSetup(argv[2], argv[3]);
  if (argc >= 3 && std::strcmp(argv[1], "silent") == 0) return TimeSilent(argc - 2, argv + 2);
  std::fprintf(stderr,
               "usage: installer-timer setup SETUP.EXE TARGET_FOLDER\n"
               "       installer-timer silent INSTALLER.EXE [ARGUMENT...]\n");
  return 1;
}
