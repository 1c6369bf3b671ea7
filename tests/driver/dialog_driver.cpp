// The dialog driver: watches and works the installer's windows from another
// process, with bounded polling waits (see dialog_driver.h).
#include "tests/driver/dialog_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How often a wait looks again: often enough that scenarios run quickly,
// rarely enough that the polling does not steal the installer's time.
constexpr DWORD kPollMs = 20;

// Polls the condition until it holds or the time is up.
template <typename Condition>
bool PollUntil(DWORD timeout_ms, Condition condition) {
  // The unsigned subtraction below stays right when the tick count wraps: with start 0xFFFFFFF0
  // and a present count of 0x10, the difference is 0x20, so 32 ms have passed.
  const DWORD start = GetTickCount();
  for (;;) {
    if (condition()) return true;
    // The condition gets one more look after the time is up, so a slow first look does not decide
    // alone. A timeout of 0 therefore still tests it. Conditions that store what they saw leave
    // the result of their last look behind.
    if (GetTickCount() - start >= timeout_ms) return condition();
    Sleep(kPollMs);
  }
}

// The buffer is zero-filled, so a window that has gone in the meantime gives an empty name, which
// matches no class, rather than an error.
std::string ClassOf(HWND window) {
  char name[256] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// Windows uses this class for dialog templates and for message boxes alike, so the class alone
// does not tell the setup dialog from a box it opened. The callbacks below add a test of the
// owner.
bool IsDialogClass(HWND window) {
  return ClassOf(window) == "#32770";
}

// ---- Finding windows --------------------------------------------------------

struct ProcessDialogSearch {
  // Set by the caller before the enumeration. The callback writes found only when a window fits,
  // so it must start as null.
  DWORD process_id;
  HWND found;
};

BOOL CALLBACK FindProcessDialog(HWND window, LPARAM param) {
  ProcessDialogSearch* search = reinterpret_cast<ProcessDialogSearch*>(param);
  DWORD owner_process = 0;
  GetWindowThreadProcessId(window, &owner_process);
  // The missing owner keeps out message boxes that the dialog opened, and the visibility test
  // keeps out a dialog that is still being built.
  if (owner_process == search->process_id && IsDialogClass(window) &&
      GetWindow(window, GW_OWNER) == nullptr && IsWindowVisible(window)) {
    search->found = window;
    // Returning FALSE stops the enumeration and makes EnumWindows itself return FALSE, so callers
    // judge by found and not by the return value.
    return FALSE;
  }
  return TRUE;
}

// The vector belongs to the caller and has to outlive the EnumWindows call that fills it.
struct OwnedSearch {
  HWND owner;
  std::vector<HWND>* found;
};

BOOL CALLBACK FindOwnedDialogs(HWND window, LPARAM param) {
  OwnedSearch* search = reinterpret_cast<OwnedSearch*>(param);
  // Only the direct owner counts: a dialog owned by one of these dialogs is not collected.
  if (GetWindow(window, GW_OWNER) == search->owner && IsDialogClass(window) &&
      IsWindowVisible(window)) {
    search->found->push_back(window);
  }
  return TRUE;
}

BOOL CALLBACK FindIconControl(HWND window, LPARAM param) {
  HWND* found = reinterpret_cast<HWND*>(param);
  const LONG style = GetWindowLongA(window, GWL_STYLE);
  // The low bits of the style hold the kind of static control and the rest are flags, so the mask
  // comes first: a style of 0x50000003 masked with 0x1F gives 3, which is SS_ICON.
  if (ClassOf(window) == "Static" && (style & SS_TYPEMASK) == SS_ICON) {
    *found = window;
    return FALSE;
  }
  return TRUE;
}

// ---- Screen pixels ------------------------------------------------------------

// Pixels of a screen rectangle, 32-bit BGRX, rows top-down.
struct ScreenPixels {
  int width;
  int height;
  std::vector<unsigned int> pixels;
};

// Reads from the screen and not from the window, so whatever covers the rectangle ends up in the
// picture. After a false result, out may hold a size with zeroed or older pixels and must not be
// used.
bool CaptureScreenRect(const RECT& rect, ScreenPixels* out) {
  out->width = rect.right - rect.left;
  out->height = rect.bottom - rect.top;
  if (out->width <= 0 || out->height <= 0) return false;
  out->pixels.assign(static_cast<size_t>(out->width) * out->height, 0);

  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = out->width;
  info.bmiHeader.biHeight = -out->height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // A DIB section puts the pixels in memory this process can read directly. Rows of 32-bit pixels
  // need no padding, so one copy of width * height * 4 bytes takes the whole picture.
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool ok = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    // CAPTUREBLT includes layered windows, which a plain SRCCOPY from the screen can leave out.
    ok = BitBlt(memory, 0, 0, out->width, out->height, screen, rect.left, rect.top,
                SRCCOPY | CAPTUREBLT) != 0;
    // GDI may queue drawing calls. Without the flush, the copy below could read the bits before
    // the blit has reached them.
    GdiFlush();
    if (ok) std::memcpy(out->pixels.data(), bits, out->pixels.size() * 4);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

// Draws a system icon the way a static control shows it, on a background of
// one colour, into pixels of the given size.
void DrawReferenceIcon(LPCSTR icon_name, unsigned int background, int width, int height,
                       ScreenPixels* out) {
  out->width = width;
  out->height = height;
  // Stays all zero when the bitmap cannot be created, so the caller still gets a picture of the
  // size it asked for.
  out->pixels.assign(static_cast<size_t>(width) * height, 0);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    unsigned int* pixel = static_cast<unsigned int*>(bits);
    // The background has to be in place before the icon is drawn, because it shows through the
    // icon's transparent parts just as the box's own colour does on the screen.
    for (size_t i = 0; i < out->pixels.size(); ++i) pixel[i] = background;
    // With a null module this gives a shared system icon, which must not be destroyed. If it
    // cannot be loaded, the reference stays plain background.
    HICON icon = LoadIconA(nullptr, icon_name);
    if (icon != nullptr) DrawIconEx(memory, 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
    GdiFlush();
    std::memcpy(out->pixels.data(), bits, out->pixels.size() * 4);
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

// Sum over the pixels of the colour distance between two pictures of one size.
long long PictureDistance(const ScreenPixels& a, const ScreenPixels& b) {
  // Each pixel adds at most 3 * 255 = 765, which a 32-bit sum could not hold for a large picture.
  // The unused top byte is left out. Example: 0x102030 against 0x0F2233 gives 3 for blue, 2 for
  // green and 1 for red, together 6.
  long long total = 0;
  for (size_t i = 0; i < a.pixels.size() && i < b.pixels.size(); ++i) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int x = static_cast<int>((a.pixels[i] >> shift) & 0xFF);
      const int y = static_cast<int>((b.pixels[i] >> shift) & 0xFF);
      total += x > y ? x - y : y - x;
    }
  }
  return total;
}

// An empty picture counts as one colour: the loop body does not run, so pixels[0] is not read.
bool SameColourEverywhere(const ScreenPixels& picture) {
  for (unsigned int pixel : picture.pixels) {
    if ((pixel & 0xFFFFFF) != (picture.pixels[0] & 0xFFFFFF)) return false;
  }
  return true;
}

// The icon kind that the pixels of an icon control show: the system icon
// whose drawing comes closest, provided it is close (at most a tenth of the
// largest possible distance); kIconNone while nothing fits.
MessageIcon ClassifyIcon(const ScreenPixels& shown) {
  // A single colour means that the icon has not been drawn yet. Answering kIconNone lets the
  // polling caller look again instead of matching blank pixels.
  if (shown.pixels.empty() || SameColourEverywhere(shown)) return kIconNone;
  struct Candidate {
    MessageIcon icon;
    LPCSTR name;
  };
  // The four icons MessageBoxA chooses from (MB_ICONERROR and so on).
  static const Candidate kCandidates[] = {
      {kIconError, IDI_HAND},
      {kIconWarning, IDI_EXCLAMATION},
      {kIconInformation, IDI_ASTERISK},
      {kIconQuestion, IDI_QUESTION},
  };
  // For a 32 by 32 icon this is 1024 * 3 * 255 / 10 = 78336. As best_distance starts one higher, a
  // distance of exactly 78336 is still accepted and 78337 is not.
  const long long limit = static_cast<long long>(shown.pixels.size()) * 3 * 255 / 10;
  MessageIcon best = kIconNone;
  long long best_distance = limit + 1;
  for (const Candidate& candidate : kCandidates) {
    ScreenPixels reference;
    // The top left pixel serves as the background colour, which holds as long as the icon leaves
    // that corner transparent.
    DrawReferenceIcon(candidate.name, shown.pixels[0], shown.width, shown.height, &reference);
    const long long distance = PictureDistance(shown, reference);
    if (distance < best_distance) {
      best_distance = distance;
      best = candidate.icon;
    }
  }
  return best;
}

// kIconNone stands for a missing control, a failed capture and an icon not recognised yet alike,
// so a caller that needs to tell them apart asks HasVisibleIconControl first.
MessageIcon ReadMessageIcon(HWND box) {
  HWND icon_control = nullptr;
  EnumChildWindows(box, FindIconControl, reinterpret_cast<LPARAM>(&icon_control));
  if (icon_control == nullptr || !IsWindowVisible(icon_control)) return kIconNone;
  RECT rect;
  if (!GetWindowRect(icon_control, &rect)) return kIconNone;
  ScreenPixels shown;
  if (!CaptureScreenRect(rect, &shown)) return kIconNone;
  return ClassifyIcon(shown);
}

// Without this test, WaitForMessageBox would spend its whole remaining time waiting for an icon on
// a box that has none.
bool HasVisibleIconControl(HWND box) {
  HWND icon_control = nullptr;
  EnumChildWindows(box, FindIconControl, reinterpret_cast<LPARAM>(&icon_control));
  return icon_control != nullptr && IsWindowVisible(icon_control);
}

// Makes the window paint everything now (WM_PAINT is sent to its thread).
void PaintNow(HWND window) {
  // RDW_ALLCHILDREN reaches the icon control, which is a child window, and RDW_FRAME the title
  // bar, which CaptureWindow includes in its picture.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

// Low byte first, as BMP files store numbers: 0x4D42 becomes the bytes 0x42 and 0x4D.
void Put16(std::vector<unsigned char>* out, unsigned int value) {
  out->push_back(static_cast<unsigned char>(value));
  out->push_back(static_cast<unsigned char>(value >> 8));
}

void Put32(std::vector<unsigned char>* out, unsigned int value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

// ---- Paths ----------------------------------------------------------------------

std::string WindowsPathOfHost(const std::string& host_path) {
  // Expects an absolute host path: "/tmp/a.exe" becomes "Z:\tmp\a.exe". A relative one would give
  // "Z:tmp\a.exe", which Windows resolves against the current directory of that drive.
  std::string path = "Z:" + host_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string WindowsPathFromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // A variable that is set but empty counts as not set. Otherwise the result would be a bare "Z:",
  // and callers that test for an empty string would take it for a path.
  if (value == nullptr || *value == '\0') return std::string();
  return WindowsPathOfHost(value);
}

// ---- Starting and ending ------------------------------------------------------------

void PrepareDisplayForDriving(void) {
  HKEY key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\X11 Driver", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return;
  }
  static const char kNo[] = "N";
  // sizeof kNo is 2, the letter and its NUL, since the size of a REG_SZ value includes the
  // terminator.
  RegSetValueExA(key, "Managed", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo);
  RegSetValueExA(key, "Decorated", 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo);
  RegCloseKey(key);
}

int StartSetup(const std::string& setup_path, SetupRun* run) {
  *run = SetupRun{};
  // No byte of the ANSI text turns into more than one wide character, so its length plus one for
  // the NUL is enough.
  std::vector<wchar_t> wide(setup_path.size() + 1, L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, setup_path.c_str(), -1, wide.data(), static_cast<int>(wide.size())) == 0) {
    return kDriverFailed;
  }
  return StartSetupWide(wide.data(), std::wstring(), run);
}

int StartSetupWide(const std::wstring& setup_path, const std::wstring& current_directory, SetupRun* run) {
  *run = SetupRun{};
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  // CreateProcessW may write into its command line, so it gets a copy.
  std::wstring command_line = L"\"" + setup_path + L"\"";
  // Naming the program separately means Windows does not have to work out from the command line
  // where the path ends. The quotes keep a path with spaces together as the program's first
  // argument.
  if (!CreateProcessW(setup_path.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr,
                      current_directory.empty() ? nullptr : current_directory.c_str(), &startup,
                      &run->process)) {
    // Zeroed handles are how WaitForSetupDialog, WaitForExit and EndSetup recognise a run that did
    // not start.
    run->process = PROCESS_INFORMATION{};
    return kDriverFailed;
  }
  return kDriverOk;
}

int WaitForSetupDialog(SetupRun* run, DWORD timeout_ms) {
  if (run->process.hProcess == nullptr) return kDriverFailed;
  // The process id identifies the windows. The open handle in run keeps Windows from giving that
  // id to another process while the wait goes on.
  ProcessDialogSearch search = {run->process.dwProcessId, nullptr};
  const bool found = PollUntil(timeout_ms, [&] {
    search.found = nullptr;
    EnumWindows(FindProcessDialog, reinterpret_cast<LPARAM>(&search));
    return search.found != nullptr;
  });
  if (!found) return kDriverTimeout;
  run->dialog = search.found;
  return kDriverOk;
}

int WaitForExit(SetupRun* run, DWORD timeout_ms, DWORD* exit_code) {
  if (run->process.hProcess == nullptr) return kDriverFailed;
  // exit_code is written only on the way to kDriverOk, so callers should set it to a failing value
  // beforehand. The handles stay open until EndSetup.
  if (WaitForSingleObject(run->process.hProcess, timeout_ms) != WAIT_OBJECT_0) {
    return kDriverTimeout;
  }
  if (!GetExitCodeProcess(run->process.hProcess, exit_code)) return kDriverFailed;
  return kDriverOk;
}

void EndSetup(SetupRun* run) {
  if (run->process.hProcess != nullptr) {
    // A timeout of 0 only asks whether the process has ended, so one that ended by itself is not
    // terminated.
    if (WaitForSingleObject(run->process.hProcess, 0) != WAIT_OBJECT_0) {
      TerminateProcess(run->process.hProcess, 99);
      // TerminateProcess returns before the process is really gone. Callers may delete its files
      // next, so wait until it has let go of them.
      WaitForSingleObject(run->process.hProcess, kDriverWaitMs);
    }
    CloseHandle(run->process.hProcess);
  }
  if (run->process.hThread != nullptr) CloseHandle(run->process.hThread);
  *run = SetupRun{};
}

// ---- Reading ---------------------------------------------------------------------------

std::string WindowText(HWND window) {
  // For a window of another process, Windows returns the title it keeps itself without sending a
  // message, so a busy installer does not block this call. Longer titles are cut at 1023
  // characters.
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::string ControlText(HWND dialog, int control_id) {
  HWND control = GetDlgItem(dialog, control_id);
  if (control == nullptr) return std::string();
  char text[1024] = {};
  // GetWindowTextA does not ask another process's controls; WM_GETTEXT does.
  DWORD_PTR copied = 0;
  SendMessageTimeoutA(control, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                      SMTO_NORMAL, kDriverWaitMs, &copied);
  // The count leaves out the NUL. The limit keeps the string inside the buffer whatever count
  // comes back.
  return std::string(text, copied < sizeof text ? copied : sizeof text - 1);
}

int CheckState(HWND dialog, int control_id) {
  HWND control = GetDlgItem(dialog, control_id);
  if (control == nullptr) return -1;
  DWORD_PTR state = 0;
  // A dialog that does not answer in time gives -1 as well, just like a missing control.
  if (!SendMessageTimeoutA(control, BM_GETCHECK, 0, 0, SMTO_NORMAL, kDriverWaitMs, &state)) {
    return -1;
  }
  return static_cast<int>(state);
}

bool ControlVisible(HWND dialog, int control_id) {
  HWND control = GetDlgItem(dialog, control_id);
  // IsWindowVisible looks at the parents too, so a control on a hidden dialog counts as not
  // visible.
  return control != nullptr && IsWindowVisible(control);
}

// ---- Acting -------------------------------------------------------------------------------

int TypeText(HWND dialog, int control_id, const std::string& text) {
  HWND control = GetDlgItem(dialog, control_id);
  if (control == nullptr) return kDriverFailed;
  DWORD_PTR result = 0;
  // A send that fails for any reason is reported as kDriverTimeout here, whereas ClickWithin tells
  // the two cases apart.
  if (!SendMessageTimeoutA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()),
                           SMTO_NORMAL, kDriverWaitMs, &result)) {
    return kDriverTimeout;
  }
  return result ? kDriverOk : kDriverFailed;
}

int ClickAndWait(HWND dialog, int control_id) {
  return ClickWithin(dialog, control_id, kDriverWaitMs);
}

int ClickLater(HWND dialog, int control_id) {
  HWND control = GetDlgItem(dialog, control_id);
  if (control == nullptr) return kDriverFailed;
  // kDriverOk means only that the click is in the queue. The caller has to wait for its effect,
  // with WaitForMessageBox or WaitForExit for example.
  return PostMessageA(control, BM_CLICK, 0, 0) ? kDriverOk : kDriverFailed;
}

int ClickWithin(HWND dialog, int control_id, DWORD timeout_ms) {
  HWND control = GetDlgItem(dialog, control_id);
  if (control == nullptr) return kDriverFailed;
  DWORD_PTR result = 0;
  // BM_CLICK returns after the dialog's handler has returned. A timeout does not take the click
  // back: the handler goes on running.
  if (!SendMessageTimeoutA(control, BM_CLICK, 0, 0, SMTO_NORMAL, timeout_ms, &result)) {
    return GetLastError() == ERROR_TIMEOUT ? kDriverTimeout : kDriverFailed;
  }
  return kDriverOk;
}

// ---- Owned windows -------------------------------------------------------------------------

std::vector<HWND> OwnedDialogs(HWND owner) {
  std::vector<HWND> found;
  OwnedSearch search = {owner, &found};
  EnumWindows(FindOwnedDialogs, reinterpret_cast<LPARAM>(&search));
  return found;
}

int WaitForMessageBox(HWND owner, DWORD timeout_ms, MessageBoxSeen* seen) {
  *seen = MessageBoxSeen{};
  HWND box = nullptr;
  // Taken before the first wait, so that finding the box and reading its icon share one time
  // limit.
  const DWORD start = GetTickCount();
  if (!PollUntil(timeout_ms, [&] {
        std::vector<HWND> owned = OwnedDialogs(owner);
        for (HWND candidate : owned) {
          // 0xFFFF is the id of a message box's text control, which sets it apart from other owned
          // dialogs such as the folder browser. If several fit, the last one enumerated is taken.
          if (GetDlgItem(candidate, 0xFFFF) != nullptr) box = candidate;
        }
        return box != nullptr;
      })) {
    return kDriverTimeout;
  }
  seen->window = box;
  seen->caption = WindowText(box);
  seen->text = ControlText(box, 0xFFFF);
  // The icon is read from the screen, so wait until it has been drawn.
  if (HasVisibleIconControl(box)) {
    const DWORD spent = GetTickCount() - start;
    // Example: with a limit of 30000 ms and a box that took 12000 ms to appear, 18000 ms are left
    // for the icon. The test keeps the unsigned difference from going below zero.
    const DWORD left = spent < timeout_ms ? timeout_ms - spent : 0;
    // The result is ignored on purpose of the contract: an icon not recognised in time leaves
    // seen->icon at kIconNone, and the call still returns kDriverOk with caption and text filled
    // in.
    PollUntil(left, [&] {
      PaintNow(box);
      seen->icon = ReadMessageIcon(box);
      return seen->icon != kIconNone;
    });
  }
  return kDriverOk;
}

int ConfirmMessageBox(const MessageBoxSeen& seen, DWORD timeout_ms) {
  HWND ok_button = GetDlgItem(seen.window, IDOK);
  if (ok_button != nullptr) {
    PostMessageA(ok_button, BM_CLICK, 0, 0);
  } else {
    // Without a child of that id, the box gets the same notification that a button with the id
    // IDOK would send it.
    PostMessageA(seen.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  }
  // A hidden box counts as gone too, since it may be hidden shortly before it is destroyed.
  return PollUntil(timeout_ms, [&] { return !IsWindow(seen.window) || !IsWindowVisible(seen.window); })
             ? kDriverOk
             : kDriverTimeout;
}

int WaitForNoOwnedDialog(HWND owner, DWORD timeout_ms) {
  // OwnedDialogs lists visible windows only, so a hidden dialog does not hold up this wait.
  return PollUntil(timeout_ms, [&] { return OwnedDialogs(owner).empty(); }) ? kDriverOk
                                                                            : kDriverTimeout;
}

// ---- Pictures -----------------------------------------------------------------------------------

int CaptureWindow(HWND window, const std::string& bmp_path) {
  // The rectangle is read once, so the window must not move or change its size until the picture
  // has settled.
  RECT rect;
  if (!GetWindowRect(window, &rect)) return kDriverFailed;
  // What reaches the screen may lag behind the painting: take pictures until
  // two in a row agree.
  ScreenPixels picture;
  ScreenPixels previous;
  PaintNow(window);
  if (!CaptureScreenRect(rect, &previous)) return kDriverFailed;
  const bool settled = PollUntil(kDriverWaitMs, [&] {
    // Two captures in quick succession could agree simply because the new painting had not arrived
    // yet. The pause makes agreement mean something, and PollUntil's own sleep comes on top of it.
    Sleep(200);
    if (!CaptureScreenRect(rect, &picture)) return false;
    const bool same = picture.pixels == previous.pixels;
    // Each picture is compared with the one just before it, not with the first, so a window that
    // changes once can still settle.
    previous = picture;
    return same;
  });
  if (!settled) return kDriverTimeout;

  // BMP rows are filled up to a multiple of 4 bytes: a width of 101 needs 303 bytes and gets (303
  // + 3) & ~3 = 304, while a width of 100 stays at 300.
  const unsigned int row_bytes = (static_cast<unsigned int>(picture.width) * 3 + 3) & ~3u;
  const unsigned int image_bytes = row_bytes * static_cast<unsigned int>(picture.height);
  std::vector<unsigned char> file;
  // BITMAPFILEHEADER
  Put16(&file, 0x4D42);  // "BM"
  Put32(&file, 14 + 40 + image_bytes);
  Put32(&file, 0);
  Put32(&file, 14 + 40);
  // BITMAPINFOHEADER: bottom-up rows of 24-bit pixels
  Put32(&file, 40);
  Put32(&file, static_cast<unsigned int>(picture.width));
  Put32(&file, static_cast<unsigned int>(picture.height));
  Put16(&file, 1);
  Put16(&file, 24);
  Put32(&file, BI_RGB);
  Put32(&file, image_bytes);
  Put32(&file, 2835);  // 72 pixels per inch
  Put32(&file, 2835);
  Put32(&file, 0);
  Put32(&file, 0);
  // The positive height in the header announces bottom-up rows, so the last captured row is
  // written first. Changing one without the other turns the picture upside down.
  for (int y = picture.height - 1; y >= 0; --y) {
    const size_t row_start = file.size();
    for (int x = 0; x < picture.width; ++x) {
      const unsigned int pixel = picture.pixels[static_cast<size_t>(y) * picture.width + x];
      // The lowest byte of a captured pixel is blue, and BMP wants blue, green, red, so the bytes
      // go out from low to high.
      file.push_back(static_cast<unsigned char>(pixel));
      file.push_back(static_cast<unsigned char>(pixel >> 8));
      file.push_back(static_cast<unsigned char>(pixel >> 16));
    }
    while (file.size() - row_start < row_bytes) file.push_back(0);
  }
  FILE* out = std::fopen(bmp_path.c_str(), "wb");
  if (out == nullptr) return kDriverFailed;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // fclose comes first in the expression so that the file is closed even after a short write. A
  // failure while flushing the last bytes also counts.
  return std::fclose(out) == 0 && written ? kDriverOk : kDriverFailed;
}

const char* MessageIconName(MessageIcon icon) {
  switch (icon) {
    case kIconNone: return "no icon";
    case kIconError: return "error icon";
    case kIconWarning: return "warning icon";
    case kIconInformation: return "information icon";
    case kIconQuestion: return "question icon";
  }
  // Reached only by a value outside the enumeration.
  return "?";
}
