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

// ---- The picture and the banner at the dialog's scale ------------------------------

// The picture's box in the template, in dialog units.
static const RECT kPictureBox = {39, 55, 39 + 137, 55 + 95};

// The drawings, smallest first: their scale in percent and their pixels
// (resources/artwork.py).
struct PictureDrawing {
  int resource_id;
  int percent;
  int width;
  int height;
};
static const PictureDrawing kPictures[] = {
    {IDB_PICTURE, 100, 205, 154}, {IDB_PICTURE_150, 150, 308, 231}, {IDB_PICTURE_200, 200, 410, 308}};
enum { kPictureCount = sizeof kPictures / sizeof kPictures[0] };

// The drawing whose scale is nearest the box's (its smaller axis; a tie
// takes the smaller drawing), as long as it stands over the box by at most
// an eighth on each axis: the dialog's font sets the box, and a substitute
// font of other proportions makes it wider or flatter than the picture; the
// gaps around the box are a tenth of its size, so the picture never covers
// the banner, the language group or the target line.
static int PictureIndex(int box_width, int box_height) {
  const int box_percent_x = box_width * 100 / kPictures[0].width;
  const int box_percent_y = box_height * 100 / kPictures[0].height;
  const int box_percent = box_percent_x < box_percent_y ? box_percent_x : box_percent_y;
  int best = 0;
  for (int i = 1; i < kPictureCount; i++) {
    const PictureDrawing& drawing = kPictures[i];
    if (drawing.width > box_width + box_width / 8 || drawing.height > box_height + box_height / 8) break;
    const int distance = drawing.percent > box_percent ? drawing.percent - box_percent : box_percent - drawing.percent;
    const int best_distance = box_percent - kPictures[best].percent;
    if (distance < (best_distance < 0 ? -best_distance : best_distance)) best = i;
  }
  return best;
}

int ChoosePicture(int box_width, int box_height) {
  return kPictures[PictureIndex(box_width, box_height)].resource_id;
}

void ShowPictureAtScale(HWND dialog) {
  // Loaded once each; they live until the process ends.
  static HBITMAP loaded[kPictureCount];
  HWND picture = GetDlgItem(dialog, IDC_PICTURE);
  RECT box = kPictureBox;
  if (picture == nullptr || !MapDialogRect(dialog, &box)) return;
  const int box_width = box.right - box.left, box_height = box.bottom - box.top;
  const int i = PictureIndex(box_width, box_height);
  if (loaded[i] == nullptr) {
    loaded[i] = static_cast<HBITMAP>(
        LoadImageA(SetupInstance, MAKEINTRESOURCEA(kPictures[i].resource_id), IMAGE_BITMAP, 0, 0, LR_DEFAULTCOLOR));
  }
  if (loaded[i] == nullptr) return;
  // The control takes the bitmap's size; it is put in the middle of its box.
  SendMessageA(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(loaded[i]));
  const int width = kPictures[i].width, height = kPictures[i].height;
  SetWindowPos(picture, nullptr, box.left + (box_width - width) / 2, box.top + (box_height - height) / 2, width,
               height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives the banner 24-point type at the given pixels per inch; the font made
// before is deleted once the banner has the new one.
static void SetBannerFont(HWND dialog, int pixels_per_inch, BOOL redraw) {
  static HFONT banner_font;
  BannerFont.lfHeight = MulDiv(-24, pixels_per_inch, 72);
  HFONT font = CreateFontIndirectA(&BannerFont);
  if (font == nullptr) return;
  SendDlgItemMessageA(dialog, IDC_BANNER, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  if (banner_font != nullptr) DeleteObject(banner_font);
  banner_font = font;
}

// Posted by WM_DPICHANGED to the dialog itself, with the new pixels per inch.
enum { kScaleChanged = WM_APP + 1 };
#ifndef WM_DPICHANGED
#define WM_DPICHANGED 0x02E0
#endif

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

  // The dialog starts on the desktop's own monitor, whose scale is the
  // system's.
  HDC context = GetDC(dialog);
  const int pixels_per_inch = GetDeviceCaps(context, LOGPIXELSY);
  ReleaseDC(dialog, context);

  PathBuffer text;
  ComposePath(text, sizeof text, kProduct.dialog_name, "  ", kProduct.version_text);
  SetDlgItemTextA(dialog, IDC_BANNER, text);
  ComposePath(text, sizeof text, kProduct.caption, kProduct.dialog_name);
  SetWindowTextA(dialog, text);

  // The font lives until the process ends, or the scale changes.
  SetBannerFont(dialog, pixels_per_inch, FALSE);
  ShowPictureAtScale(dialog);

  CloseRunningInstances();
  ShowWindow(dialog, SW_SHOW);
  SetFocus(GetDlgItem(dialog, IDC_TARGET_EDIT));
  TableToBoxes(dialog);
  UpdateUiLanguage(dialog);
  EnsureLanguage(dialog);
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INITDIALOG) {
    InitialiseDialog(dialog);
  } else if (message == WM_DPICHANGED) {
    // Moved to a monitor of another scale (per-monitor v2): the window takes
    // the size the system suggests, and once the dialog manager has laid the
    // controls out again at that scale, the banner and the picture follow.
    const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
    SetWindowPos(dialog, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    PostMessageA(dialog, kScaleChanged, LOWORD(wparam), 0);
  } else if (message == kScaleChanged) {
    SetBannerFont(dialog, static_cast<int>(wparam), TRUE);
    ShowPictureAtScale(dialog);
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
