// The install sequence, run synchronously inside the dialog's OK command.
#include "setup/win32/install_sequence.h"

#include <cstring>

#include "archive/archive.h"
#include "port/port.h"
#include "setup/paths.h"
#include "setup/product.h"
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

int TargetLeavesRoom(const char* target) {
  static const InstallFile kFiles[] = {kInstallMainProgram, kInstallUninstaller, kInstallProfile};
  size_t longest = 0;
  for (InstallFile file : kFiles) {
    size_t length = std::strlen(InstallFileName(file));
    if (file == kInstallProfile) length += std::strlen(kProduct.profile_extension);
    if (length > longest) longest = length;
  }
  size_t length = std::strlen(target);
  size_t separator = (length == 0 || EndsInBackslash(target)) ? 0 : 1;
  return length + separator + longest <= kPathMaxLength;
}

// ---- The extraction's view of the dialog ---------------------------------------

void StartStatusLine(StatusLine* line, HWND dialog) {
  *line = StatusLine{};
  line->dialog = dialog;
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

static void ShowEntryStatus(void* owner, const char* entry_name) {
  ShowEntryOnStatusLine(static_cast<StatusLine*>(owner), entry_name, GetTickCount());
}

// A message is about the newest entry: the line shows that one first.
static void ShowExtractMessage(void* owner, const char* text, const char* caption) {
  StatusLine* line = static_cast<StatusLine*>(owner);
  CatchUpStatusLine(line, GetTickCount());
  MessageBoxA(line->dialog, text, caption, MB_ICONERROR | MB_OK);
}

// ---- The sequence ------------------------------------------------------------------

// The sequence's own messages in both interface languages (code page 1252).
struct SequenceMessage {
  const char* english;
  const char* german;
};
static const SequenceMessage kCannotCreatePath = {"Cannot create path.", "Kann nicht Verzeichnis erstellen."};
static const SequenceMessage kSetupFileDamaged = {
    "The setup file is damaged or incomplete.", "Die Setup-Datei ist besch\xE4" "digt oder unvollst\xE4" "ndig."};
static const SequenceMessage kOutOfMemory = {
    "There is not enough memory to install.", "Der Speicher reicht f\xFC" "r die Installation nicht aus."};

// The text in the interface language; null (no message) while it is unset.
static const char* MessageText(const SequenceMessage& message) {
  if (UiLanguage == kUiLanguageEnglish) return message.english;
  if (UiLanguage == kUiLanguageGerman) return message.german;
  return nullptr;
}

const char* ExtractFailureText(ExtractResult result) {
  switch (result) {
    case kExtractNoArchive: return MessageText(kSetupFileDamaged);
    case kExtractNoWindow:
    case kExtractNoCopyBuffer: return MessageText(kOutOfMemory);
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

  // A relative text names a folder below the current directory, which the
  // uninstall entry and the next run do not share: it becomes a full path
  // before it is used or recorded. A full path is used exactly as typed. A
  // target with no room for the installed names is refused before anything
  // is created, like one that cannot be created.
  if ((!IsFullPath(target) && MakeFullPath(target) != 0) || !TargetLeavesRoom(target) ||
      (ProbePath(target) != 0 && MakeDirectoryPath(target) != kDirectoryMade)) {
    SetCursor(saved_cursor);
    const char* text = MessageText(kCannotCreatePath);
    if (text != nullptr) MessageBoxA(dialog, text, target, MB_ICONERROR | MB_OK);
    return kInstallNoTarget;
  }

  // The port opens the running setup file by the system's own (wide) name of
  // it, which this ANSI path may not spell out.
  PathBuffer setup_path;
  if (PortRunningProgramPath(setup_path, sizeof setup_path) == 0) setup_path[0] = '\0';

  WriteInstallDirRecord(target);

  ShowWindow(GetDlgItem(dialog, IDC_START_MENU_BOX), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_DESKTOP_BOX), SW_HIDE);
  ShowWindow(GetDlgItem(dialog, IDC_STATUS_LINE), SW_SHOW);

  StatusLine status_line;
  StartStatusLine(&status_line, dialog);
  ExtractHost host = {};
  host.owner = &status_line;
  host.show_status = ShowEntryStatus;
  host.show_message = ShowExtractMessage;
  host.password = ArchivePassword();
  const ExtractResult extracted = ExtractArchive(&host, setup_path, target);
  // The line ends on the last entry the run worked on, whatever came of it.
  CatchUpStatusLine(&status_line, GetTickCount());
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
