// The install sequence, run synchronously inside the dialog's OK command.
#include "setup/win32/install_sequence.h"

#include <cstring>

#include "archive/archive.h"
#include "port/port.h"
#include "setup/paths.h"
#include "setup/product.h"
#include "setup/ui_texts.h"
#include "setup/win32/archive_password.h"
#include "setup/win32/setup_dialog.h"
#include "system/records.h"
#include "system/shortcuts.h"

HINSTANCE SetupInstance;

static const char* InstallFileName(InstallFile file) {
  switch (file) {
    case kInstallMainProgram: return kProduct.main_executable;
    case kInstallUninstaller: return kProduct.uninstaller;
    case kInstallProfile: return FilePrefix;
  }
  return "";
}

int ComposeInstallPath(char* work, const char* target, InstallFile file) {
  const char* tail = file == kInstallProfile ? kProduct.profile_extension : "";
  return ComposePath(work, kPathBufferSize, target, InstallFileName(file), tail);
}

// The longest of the names the sequence composes behind the target.
static size_t LongestInstallName(void) {
  static const InstallFile kFiles[] = {kInstallMainProgram, kInstallUninstaller, kInstallProfile};
  size_t longest = 0;
  for (InstallFile file : kFiles) {
    size_t length = std::strlen(InstallFileName(file));
    if (file == kInstallProfile) length += std::strlen(kProduct.profile_extension);
    if (length > longest) longest = length;
  }
  return longest;
}

// Non-zero when the target with its trailing '\' leaves `room` characters.
static int TargetLeaves(const char* target, size_t room) {
  size_t length = std::strlen(target);
  size_t separator = (length == 0 || EndsInBackslash(target)) ? 0 : 1;
  return length + separator + room <= kPathMaxLength;
}

int TargetLeavesRoom(const char* target) { return TargetLeaves(target, LongestInstallName()); }

int TargetHoldsPayload(const char* target, size_t longest_entry, size_t staged_suffix) {
  return TargetLeaves(target, longest_entry + staged_suffix);
}

size_t LongestTarget(size_t longest_entry, size_t staged_suffix) {
  size_t room = longest_entry + staged_suffix;
  if (room < LongestInstallName()) room = LongestInstallName();
  return room + 1 < kPathMaxLength ? kPathMaxLength - 1 - room : 0;
}

// ---- The extraction's view of the dialog ---------------------------------------

void StartStatusLine(StatusLine* line, HWND dialog) {
  *line = StatusLine{};
  line->dialog = dialog;
  line->tick_count = GetTickCount;
}

void ShowEntryOnStatusLine(StatusLine* line, const char* entry_name, DWORD now) {
  if (line->changed && now - line->changed_at < kStatusIntervalMs) {
    std::strncpy(line->waiting, entry_name, kPathMaxLength);
    line->waiting[kPathMaxLength] = '\0';
    line->has_waiting = 1;
    return;
  }
  SetDlgItemTextA(line->dialog, IDC_STATUS_LINE, entry_name);
  line->changed = 1;
  line->changed_at = now;
  line->has_waiting = 0;
}

void CatchUpStatusLine(StatusLine* line, DWORD now) {
  if (!line->has_waiting) return;
  SetDlgItemTextA(line->dialog, IDC_STATUS_LINE, line->waiting);
  line->changed_at = now;
  line->has_waiting = 0;
}

void KeepUpStatusLine(StatusLine* line, DWORD now) {
  if (line->has_waiting && now - line->changed_at >= kStatusIntervalMs) CatchUpStatusLine(line, now);
}

static void ShowEntryStatus(void* owner, const char* entry_name) {
  StatusLine* line = static_cast<StatusLine*>(owner);
  ShowEntryOnStatusLine(line, entry_name, line->tick_count());
}

static void KeepUpWithOutput(void* owner) {
  StatusLine* line = static_cast<StatusLine*>(owner);
  KeepUpStatusLine(line, line->tick_count());
}

// A message is about the newest entry: the line shows that one first.
static void ShowExtractMessage(void* owner, const char* text, const char* caption) {
  StatusLine* line = static_cast<StatusLine*>(owner);
  CatchUpStatusLine(line, line->tick_count());
  MessageBoxA(line->dialog, text, caption, MB_ICONERROR | MB_OK);
}

ExtractResult ExtractOnStatusLine(StatusLine* line, const char* setup_path, char* target) {
  ExtractHost host = {};
  host.owner = line;
  host.show_status = ShowEntryStatus;
  host.show_message = ShowExtractMessage;
  host.output_flushed = KeepUpWithOutput;
  host.password = ArchivePassword();
  const ExtractResult extracted = ExtractArchive(&host, setup_path, target);
  // The line ends on the last entry the run worked on, whatever came of it.
  CatchUpStatusLine(line, line->tick_count());
  return extracted;
}

// ---- The sequence ------------------------------------------------------------------


void TargetTooLongText(size_t longest_target, char* out, size_t size) {
  const char* text = UiText(kTextTargetTooLong);
  char number[12];
  size_t at = sizeof number - 1;
  number[at] = '\0';
  do {
    number[--at] = static_cast<char>('0' + longest_target % 10);
    longest_target /= 10;
  } while (longest_target > 0 && at > 0);
  if (text == nullptr || ComposePath(out, size, text, number + at, UiText(kTextTargetTooLongTail)) != 0) {
    if (size > 0) out[0] = '\0';
  }
}

const char* ExtractFailureText(ExtractResult result) {
  switch (result) {
    case kExtractNoArchive: return UiText(kTextSetupFileDamaged);
    case kExtractNoWindow:
    case kExtractNoCopyBuffer: return UiText(kTextOutOfMemory);
    default: return nullptr;
  }
}

InstallResult RunInstall(HWND dialog) {
  PathBuffer target;
  // A longer text is cut to its first 259 characters.
  if (GetDlgItemTextA(dialog, IDC_TARGET_EDIT, target, sizeof target) == 0) target[0] = '\0';
  target[kPathMaxLength] = '\0';
  if (target[0] == '\0') return kInstallEmptyTarget;

  HCURSOR saved_cursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  // Drives that are not ready fail the call instead of asking the user.
  SetErrorMode(SEM_FAILCRITICALERRORS);

  // The port opens the running setup file by the system's own (wide) name of
  // it, which this ANSI path may not spell out.
  PathBuffer setup_path;
  if (PortRunningProgramPath(setup_path, sizeof setup_path, nullptr) != kPortOk) setup_path[0] = '\0';
  // The payload's names, read from its headers before anything is written.
  // Without a payload the extraction fails later with its own message.
  size_t longest_entry = 0;
  LongestEntryName(setup_path, &longest_entry);

  // A relative text names a folder below the current directory, which the
  // uninstall entry and the next run do not share: it becomes a full path
  // before it is used or recorded. A full path is used exactly as typed. A
  // target with no room for the installed names or the payload's files is
  // refused before anything is created or recorded: an install that stopped
  // at the first path too long would be left half done.
  const int full = IsFullPath(target) || MakeFullPath(target) == 0;
  if (full && (!TargetLeavesRoom(target) || !TargetHoldsPayload(target, longest_entry, kStagedSuffixLength))) {
    SetCursor(saved_cursor);
    char text[160];
    TargetTooLongText(LongestTarget(longest_entry, kStagedSuffixLength), text, sizeof text);
    if (text[0] != '\0') MessageBoxA(dialog, text, target, MB_ICONERROR | MB_OK);
    return kInstallNoTarget;
  }
  if (!full || (ProbePath(target) != 0 && MakeDirectoryPath(target) != kDirectoryMade)) {
    SetCursor(saved_cursor);
    const char* text = UiText(kTextCannotCreatePath);
    if (text != nullptr) MessageBoxA(dialog, text, target, MB_ICONERROR | MB_OK);
    return kInstallNoTarget;
  }

  WriteInstallDirRecord(target);

  ShowWindow(GetDlgItem(dialog, IDC_START_MENU_BOX), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_DESKTOP_BOX), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_STATUS_LINE), SW_SHOW);

  StatusLine status_line;
  StartStatusLine(&status_line, dialog);
  const ExtractResult extracted = ExtractOnStatusLine(&status_line, setup_path, target);
  if (extracted != kExtractOk) {
    SetCursor(saved_cursor);
    const char* text = ExtractFailureText(extracted);
    if (text != nullptr) MessageBoxA(dialog, text, setup_path, MB_ICONERROR | MB_OK);
    return kInstallExtractFailed;
  }

  AppendSeparator(target);  // normally there already: the extraction adds it
  SetDlgItemTextA(dialog, IDC_STATUS_LINE, "");
  SetCursor(saved_cursor);

  // TargetLeavesRoom made sure that every composed path fits.
  PathBuffer work;
  ComposeInstallPath(work, target, kInstallMainProgram);
  OleInitialize(nullptr);
  if (IsDlgButtonChecked(dialog, IDC_START_MENU_BOX) == BST_CHECKED) CreateStartMenuEntry(target);
  if (IsDlgButtonChecked(dialog, IDC_DESKTOP_BOX) == BST_CHECKED) CreateDesktopIcon(work);
  OleUninitialize();

  ComposeInstallPath(work, target, kInstallUninstaller);
  WriteUninstallRecord(work);
  ComposeInstallPath(work, target, kInstallProfile);
  UpdateProfileLanguage(work);

  // English whatever the interface language.
  ComposePath(work, sizeof work, kProduct.dialog_name, kProduct.success_tail);
  MessageBoxA(dialog, work, kProduct.caption, MB_ICONINFORMATION | MB_OK);
  return kInstallOk;
}
