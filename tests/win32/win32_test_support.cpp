// The registry sandbox, the kept language table and the dialog stand-in of
// the installer's Windows unit tests.
#include "tests/win32/win32_test_support.h"

#include <cstdio>

#include "setup/win32/setup_dialog.h"

// ---- Registry sandbox -----------------------------------------------------------

void RegistrySandbox::SetUp() {
  // The process id keeps test programs running at the same time out of each other's keys.
  char name[64];
  std::snprintf(name, sizeof name, "Software\\QZSetupTests\\%lu", GetCurrentProcessId());
  scratch_path_ = name;
  // Both scratch keys are opened before any root is remapped: once HKEY_CURRENT_USER is
  // overridden, the same path would be looked up inside the sandbox. A failed assertion only
  // leaves this function, so a derived SetUp must test HasFatalFailure before going on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (scratch_path_ + "\\user").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &user_root_, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, (scratch_path_ + "\\machine").c_str(), 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &machine_root_, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, user_root_), ERROR_SUCCESS);
  ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine_root_), ERROR_SUCCESS);
}

void RegistrySandbox::TearDown() {
  // The real roots come back first, because scratch_path_ is relative to the real
  // HKEY_CURRENT_USER and the delete at the end would otherwise search the sandbox itself. The
  // handles are closed before their keys are deleted.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  // Still null when SetUp stopped before opening the key.
  if (user_root_ != nullptr) RegCloseKey(user_root_);
  if (machine_root_ != nullptr) RegCloseKey(machine_root_);
  RegDeleteTreeA(HKEY_CURRENT_USER, scratch_path_.c_str());
}

void RegistrySandbox::SetValue(HKEY root, const char* key_path, const char* name, const void* data,
                               DWORD size, DWORD type) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(root, key_path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes and, for text types, includes the terminating NUL.
  ASSERT_EQ(RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void RegistrySandbox::SetText(HKEY root, const char* key_path, const char* name, const std::string& text) {
  // Counts the NUL, so "abc" is stored as 4 bytes.
  SetValue(root, key_path, name, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

// ---- Language table ---------------------------------------------------------------------

SavedLanguageTable SaveLanguageTable(void) {
  SavedLanguageTable saved = {};
  // The table ends at a null suffix, and saved.selected has 4 places, so it must not list more
  // than 4 languages.
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) saved.selected[i] = LanguageTable[i].selected;
  return saved;
}

void RestoreLanguageTable(const SavedLanguageTable& saved) {
  // Puts back the selection alone; other changes to the table would outlast the test.
  for (int i = 0; LanguageTable[i].suffix != nullptr; i++) LanguageTable[i].selected = saved.selected[i];
}

void SetSelection(int german, int english, int additional) {
  // The table's order is relied on here and in Selection: 0 German, 1 English, 2 additional.
  LanguageTable[0].selected = static_cast<int16_t>(german);
  LanguageTable[1].selected = static_cast<int16_t>(english);
  LanguageTable[2].selected = static_cast<int16_t>(additional);
}

std::vector<int> Selection(void) {
  return {LanguageTable[0].selected, LanguageTable[1].selected, LanguageTable[2].selected};
}

// ---- Dialog stand-in -------------------------------------------------------------------------

HWND CreateDialogStandIn(void) {
  // Without WS_VISIBLE the window never shows. STATIC is a system class, so nothing has to be
  // registered. The caller owns the window, and destroying it destroys the children.
  HWND window = CreateWindowExA(0, "STATIC", "stand-in", WS_POPUP, 0, 0, 400, 300, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  struct Child {
    int id;
    const char* window_class;
    DWORD style;
  };
  static const Child kChildren[] = {
      {IDC_EXIT_BUTTON, "BUTTON", BS_PUSHBUTTON},
      {IDC_TARGET_LABEL, "STATIC", SS_RIGHT},
      {IDC_TARGET_EDIT, "EDIT", ES_AUTOHSCROLL},
      {IDC_LANGUAGE_GROUP, "BUTTON", BS_GROUPBOX},
      {IDC_GERMAN_BOX, "BUTTON", BS_AUTOCHECKBOX},
      {IDC_ENGLISH_BOX, "BUTTON", BS_AUTOCHECKBOX},
      {IDC_ADDITIONAL_BOX, "BUTTON", BS_AUTOCHECKBOX},
      {IDC_START_MENU_BOX, "BUTTON", BS_AUTOCHECKBOX},
      {IDC_DESKTOP_BOX, "BUTTON", BS_AUTOCHECKBOX},
  };
  for (const Child& child : kChildren) {
    // For a child window the menu argument carries the control id, by which GetDlgItem finds it
    // later; INT_PTR widens the int to pointer size first.
    CreateWindowExA(0, child.window_class, "", WS_CHILD | WS_VISIBLE | child.style, 0, 0, 100, 20, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(child.id)), GetModuleHandleA(nullptr), nullptr);
  }
  // The status line starts hidden, as in the template.
  CreateWindowExA(0, "STATIC", "", WS_CHILD | SS_LEFT, 0, 0, 100, 20, window,
                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_LINE)), GetModuleHandleA(nullptr),
                  nullptr);
  return window;
}

std::string ControlText(HWND window, int id) {
  char text[512];
  // Text beyond 511 characters is cut to fit the buffer with its NUL.
  GetDlgItemTextA(window, id, text, sizeof text);
  return text;
}

bool ControlVisible(HWND window, int id) {
  return (GetWindowLongA(GetDlgItem(window, id), GWL_STYLE) & WS_VISIBLE) != 0;
}
