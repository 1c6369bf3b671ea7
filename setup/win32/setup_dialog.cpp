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
    {IDC_TARGET_LABEL, "Install to:", "Zielpfad:"},
    {IDC_EXIT_BUTTON, "Exit", "Beenden"},
    {IDC_LANGUAGE_GROUP, "Language", "Sprache"},
    {IDC_START_MENU_BOX, "Put entry to Start Menu", "Programmgruppe erstellen"},
    {IDC_DESKTOP_BOX, "Put icon to Desktop", "Desktop-Icon erstellen"},
    {IDC_ADDITIONAL_BOX, "Additional languages", "Weitere Sprachen"},
};

void ApplyUiTexts(HWND dialog) {
  if (UiLanguage != kUiLanguageEnglish && UiLanguage != kUiLanguageGerman) return;
  for (const UiText& text : kUiTexts) {
    SetDlgItemTextA(dialog, text.control_id, UiLanguage == kUiLanguageGerman ? text.german : text.english);
  }
}

void UpdateUiLanguage(HWND dialog) {
  int32_t language = kUiLanguageEnglish;
  if (IsDlgButtonChecked(dialog, IDC_GERMAN_BOX) == BST_CHECKED) language = kUiLanguageGerman;
  if (IsDlgButtonChecked(dialog, IDC_ENGLISH_BOX) == BST_CHECKED) language = kUiLanguageEnglish;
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

// Every running window of the product's class gets WM_DESTROY once: a send
// that times out is not withdrawn, so a second one would have the product
// handle it twice. Each send may take kCloseSendTimeout milliseconds
// (SMTO_ABORTIFHUNG returns at once for a window that has stopped taking
// messages); windows still there after kCloseWaitLimit milliseconds in all are
// left as they are, so that a hung product cannot keep the setup from showing.
enum { kCloseSendTimeout = 3000, kCloseWaitLimit = 5000, kClosePause = 50, kCloseWindowsMax = 32 };

static bool AlreadySent(const HWND* sent, int sent_count, HWND window) {
  for (int i = 0; i < sent_count; i++) {
    if (sent[i] == window) return true;
  }
  return false;
}

void CloseRunningInstances(void) {
  HWND sent[kCloseWindowsMax];
  int sent_count = 0;
  const DWORD start = GetTickCount();
  for (;;) {
    bool running = false;
    HWND not_sent = nullptr;
    for (HWND window = FindWindowExA(nullptr, nullptr, kProduct.product_name, nullptr); window != nullptr;
         window = FindWindowExA(nullptr, window, kProduct.product_name, nullptr)) {
      running = true;
      if (!AlreadySent(sent, sent_count, window)) {
        not_sent = window;
        break;
      }
    }
    const DWORD waited = GetTickCount() - start;
    if (!running || waited >= kCloseWaitLimit) return;
    if (not_sent != nullptr && sent_count < kCloseWindowsMax) {
      sent[sent_count++] = not_sent;
      const DWORD left = kCloseWaitLimit - waited;
      DWORD_PTR ignored;
      SendMessageTimeoutA(not_sent, WM_DESTROY, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                          left < kCloseSendTimeout ? left : static_cast<DWORD>(kCloseSendTimeout), &ignored);
    } else {
      Sleep(kClosePause);  // the windows sent to are still ending
    }
  }
}

static void InitialiseDialog(HWND dialog) {
  CutFilePrefix();
  CentreOnDesktop(dialog);

  PathBuffer target;
  DefaultTarget(target);
  SetDlgItemTextA(dialog, IDC_TARGET_EDIT, target);
  if (ProbePath(target) != 0) {
    CheckDlgButton(dialog, IDC_START_MENU_BOX, BST_CHECKED);
    CheckDlgButton(dialog, IDC_DESKTOP_BOX, BST_CHECKED);
  }
  if (IsGermanSystem()) PreferGerman();

  HDC context = GetDC(dialog);
  BannerFont.lfHeight = MulDiv(-24, GetDeviceCaps(context, LOGPIXELSY), 72);
  ReleaseDC(dialog, context);

  PathBuffer text;
  ComposePath(text, sizeof text, kProduct.dialog_name, "  ", kProduct.version_text);
  SetDlgItemTextA(dialog, IDC_BANNER, text);
  ComposePath(text, sizeof text, kProduct.caption, kProduct.dialog_name);
  SetWindowTextA(dialog, text);

  // The font lives until the process ends.
  HFONT banner_font = CreateFontIndirectA(&BannerFont);
  if (banner_font != nullptr) {
    SendDlgItemMessageA(dialog, IDC_BANNER, WM_SETFONT, reinterpret_cast<WPARAM>(banner_font), FALSE);
  }

  CloseRunningInstances();
  ShowWindow(dialog, SW_SHOW);
  SetFocus(GetDlgItem(dialog, IDC_TARGET_EDIT));
  TableToBoxes(dialog);
  UpdateUiLanguage(dialog);
  EnsureLanguage(dialog);
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    InitialiseDialog(dialog);
  } else if (message == WM_COMMAND) {
    switch (LOWORD(wparam)) {
      case IDC_OK_BUTTON:
        BoxesToTable(dialog);
        if (RunInstall(dialog) == kInstallOk) EndDialog(dialog, 0);
        break;
      case IDC_EXIT_BUTTON:
        EndDialog(dialog, 0);
        break;
      case IDC_BROWSE_BUTTON:
        BrowseForTargetFolder(dialog, IDC_TARGET_EDIT);
        break;
      case IDC_GERMAN_BOX:
      case IDC_ENGLISH_BOX:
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
