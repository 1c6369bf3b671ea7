// The setup dialog: initialisation in its fixed order, command dispatch, the
// interface texts of both languages, centring and the banner.
#include "setup/win32/setup_dialog.h"

#include <cstdio>

#include "setup/languages.h"
#include "setup/paths.h"
#include "setup/product.h"
#include "setup/win32/install_location.h"
#include "setup/win32/install_sequence.h"
#include "setup/win32/language_choice.h"
#include "system/browser.h"

LOGFONTA BannerFont = {
    0,                           // height: 24 points, set at dialog start
    0, 0, 0,                     // width, escapement, orientation
    FW_NORMAL,
    0, 0, 0,                     // italic, underline, strike-out
    ANSI_CHARSET,
    OUT_STRING_PRECIS,
    CLIP_STROKE_PRECIS,
    DRAFT_QUALITY,
    VARIABLE_PITCH | FF_SWISS,
    "MS Sans Serif",
};

// ---- Interface texts -----------------------------------------------------------

struct UiText {
  int control_id;
  const char* english;
  const char* german;
};

// The language-dependent controls, in the order they are written.
static const UiText kUiTexts[] = {
    {kTargetLabelId, "Install to:", "Zielpfad:"},
    {kExitButtonId, "Exit", "Beenden"},
    {kLanguageGroupId, "Language", "Sprache"},
    {kStartMenuBoxId, "Put entry to Start Menu", "Programmgruppe erstellen"},
    {kDesktopBoxId, "Put icon to Desktop", "Desktop-Icon erstellen"},
    {kAdditionalBoxId, "Additional languages", "Weitere Sprachen"},
};

void ApplyUiTexts(HWND dialog) {
  if (UiLanguage != kUiLanguageEnglish && UiLanguage != kUiLanguageGerman) return;
  for (const UiText& text : kUiTexts) {
    SetDlgItemTextA(dialog, text.control_id, UiLanguage == kUiLanguageGerman ? text.german : text.english);
  }
}

void UpdateUiLanguage(HWND dialog) {
  int32_t language = kUiLanguageEnglish;
  if (IsDlgButtonChecked(dialog, kGermanBoxId) == BST_CHECKED) language = kUiLanguageGerman;
  if (IsDlgButtonChecked(dialog, kEnglishBoxId) == BST_CHECKED) language = kUiLanguageEnglish;
  if (language != UiLanguage) {
    UiLanguage = language;
    ApplyUiTexts(dialog);
  }
}

// ---- Placement and start-up ------------------------------------------------------

void CentreOnDesktop(HWND dialog) {
  RECT desktop, own;
  GetWindowRect(GetDesktopWindow(), &desktop);
  GetWindowRect(dialog, &own);
  // Halving rounded down, also for a dialog larger than the desktop.
  int x = ((desktop.right - desktop.left) - (own.right - own.left)) >> 1;
  int y = ((desktop.bottom - desktop.top) - (own.bottom - own.top)) >> 1;
  SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A product window that does not go away is given up on after this many
// sends, each allowed kCloseSendTimeout milliseconds and followed by a pause
// of kClosePause: about five seconds in all, so a hung product cannot keep
// the setup from showing.
enum { kCloseTries = 50, kCloseSendTimeout = 50, kClosePause = 50 };

void CloseRunningInstances(void) {
  for (int tries = 0; tries < kCloseTries; tries++) {
    HWND running = FindWindowA(kProduct.product_name, nullptr);
    if (running == nullptr) return;
    DWORD_PTR ignored;
    SendMessageTimeoutA(running, WM_DESTROY, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kCloseSendTimeout,
                        &ignored);
    if (FindWindowA(kProduct.product_name, nullptr) == nullptr) return;
    Sleep(kClosePause);
  }
}

static void InitialiseDialog(HWND dialog) {
  CutFilePrefix();
  CentreOnDesktop(dialog);

  PathBuffer target;
  DefaultTarget(target);
  SetDlgItemTextA(dialog, kTargetEditId, target);
  if (ProbePath(target) != 0) {
    CheckDlgButton(dialog, kStartMenuBoxId, BST_CHECKED);
    CheckDlgButton(dialog, kDesktopBoxId, BST_CHECKED);
  }
  if (IsGermanSystem()) PreferGerman();

  HDC context = GetDC(dialog);
  BannerFont.lfHeight = MulDiv(-24, GetDeviceCaps(context, LOGPIXELSY), 72);
  ReleaseDC(dialog, context);

  PathBuffer text;
  ComposePath(text, sizeof text, kProduct.dialog_name, "  ", kProduct.version_text);
  SetDlgItemTextA(dialog, kBannerId, text);
  ComposePath(text, sizeof text, kProduct.caption, kProduct.dialog_name);
  SetWindowTextA(dialog, text);

  // The font lives until the process ends.
  HFONT banner_font = CreateFontIndirectA(&BannerFont);
  if (banner_font != nullptr) {
    SendDlgItemMessageA(dialog, kBannerId, WM_SETFONT, reinterpret_cast<WPARAM>(banner_font), FALSE);
  }

  CloseRunningInstances();
  ShowWindow(dialog, SW_SHOW);
  SetFocus(GetDlgItem(dialog, kTargetEditId));
  TableToBoxes(dialog);
  UpdateUiLanguage(dialog);
  EnsureLanguage(dialog);
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    InitialiseDialog(dialog);
  } else if (message == WM_COMMAND) {
    switch (LOWORD(wparam)) {
      case kOkButtonId:
        BoxesToTable(dialog);
        if (RunInstall(dialog) == kInstallOk) EndDialog(dialog, 0);
        break;
      case kExitButtonId:
        EndDialog(dialog, 0);
        break;
      case kBrowseButtonId:
        BrowseForTargetFolder(dialog, kTargetEditId);
        break;
      case kGermanBoxId:
      case kEnglishBoxId:
        UpdateUiLanguage(dialog);
        BoxesToTable(dialog);
        EnsureLanguage(dialog);
        break;
      default:
        break;
    }
  }
  return FALSE;
}
