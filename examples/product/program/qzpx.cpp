// QZPX.EXE, the sample product's main program: one window of the class
// "QZ Polaxenor" that shows the profile's "Language" value, the greeting of
// the matching language DLL and the folder the program runs from.
//
// The setup closes running copies by sending WM_DESTROY to every top-level
// window of this class, so WM_DESTROY ends the program (PostQuitMessage)
// whether it came from DestroyWindow or straight from the setup.
#include <windows.h>

#include <cstring>

// The names the setup and this program share: the window class, which is
// also the profile section, and the profile file beside the program.
static const char kProductName[] = "QZ Polaxenor";
static const char kProfileName[] = "QZPX.INI";
static const char kLanguageKey[] = "Language";

// Control ids of the three lines, for whoever reads the window (the tests).
enum { kLanguageLineId = 100, kFolderLineId = 101, kGreetingLineId = 102 };

// The string every language DLL holds under this id.
enum { kGreetingStringId = 1 };

enum { kTextSize = 400 };

// What the window shows, worked out once before it is made.
struct ProgramTexts {
  char folder[MAX_PATH];
  char language[16];
  char language_line[64];
  char folder_line[kTextSize];
  char greeting_line[kTextSize];
};

// Appends text to a buffer of `size` bytes, cutting what does not fit.
static void AppendText(char* out, size_t size, const char* text) {
  size_t used = std::strlen(out);
  size_t room = size - 1 - used;
  size_t length = std::strlen(text);
  if (length > room) length = room;
  std::memcpy(out + used, text, length);
  out[used + length] = '\0';
}

// The greeting of QZPX_<code>.DLL beside the program, or the empty text.
static void LoadGreeting(const char* folder, const char* code, char* out, int size) {
  out[0] = '\0';
  if (code[0] == '\0') return;
  char path[MAX_PATH] = "";
  AppendText(path, sizeof path, folder);
  AppendText(path, sizeof path, "\\QZPX_");
  AppendText(path, sizeof path, code);
  AppendText(path, sizeof path, ".DLL");
  HMODULE strings = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (strings == nullptr) return;
  if (LoadStringA(strings, kGreetingStringId, out, size) <= 0) out[0] = '\0';
  FreeLibrary(strings);
}

static void GatherTexts(ProgramTexts* texts) {
  std::memset(texts, 0, sizeof *texts);
  DWORD length = GetModuleFileNameA(nullptr, texts->folder, sizeof texts->folder);
  if (length == 0 || length >= sizeof texts->folder) texts->folder[0] = '\0';
  char* last = std::strrchr(texts->folder, '\\');
  if (last != nullptr) *last = '\0';

  char profile[MAX_PATH] = "";
  AppendText(profile, sizeof profile, texts->folder);
  AppendText(profile, sizeof profile, "\\");
  AppendText(profile, sizeof profile, kProfileName);
  GetPrivateProfileStringA(kProductName, kLanguageKey, "", texts->language, sizeof texts->language,
                           profile);

  AppendText(texts->language_line, sizeof texts->language_line, "Language: ");
  AppendText(texts->language_line, sizeof texts->language_line,
             texts->language[0] != '\0' ? texts->language : "(none)");
  AppendText(texts->folder_line, sizeof texts->folder_line, "Folder: ");
  AppendText(texts->folder_line, sizeof texts->folder_line, texts->folder);
  LoadGreeting(texts->folder, texts->language, texts->greeting_line, sizeof texts->greeting_line);
}

static void AddLine(HWND window, int id, int row, const char* text) {
  HWND line = CreateWindowA("STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 16,
                            16 + row * 28, 560, 22, window,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), nullptr, nullptr);
  SendMessageA(line, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

static LRESULT CALLBACK ProgramWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    const ProgramTexts* texts = static_cast<const ProgramTexts*>(create->lpCreateParams);
    AddLine(window, kLanguageLineId, 0, texts->language_line);
    AddLine(window, kFolderLineId, 1, texts->folder_line);
    AddLine(window, kGreetingLineId, 2, texts->greeting_line);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  static ProgramTexts texts;
  GatherTexts(&texts);

  WNDCLASSA window_class;
  std::memset(&window_class, 0, sizeof window_class);
  window_class.lpfnWndProc = ProgramWindowProc;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = kProductName;
  if (RegisterClassA(&window_class) == 0) return 1;

  HWND window = CreateWindowA(kProductName, kProductName, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                              CW_USEDEFAULT, 620, 170, nullptr, nullptr, instance, &texts);
  if (window == nullptr) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
