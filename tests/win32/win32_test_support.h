// Shared pieces of the installer's Windows unit tests: a private registry for
// each test, the language table kept across a test, and a window holding the
// dialog's controls. Files and folders: tests/win32/test_files.h.
#ifndef QZ_TESTS_WIN32_TEST_SUPPORT_H
#define QZ_TESTS_WIN32_TEST_SUPPORT_H

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/languages.h"
#include "tests/win32/test_files.h"

// Maps HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process to empty
// keys of a scratch tree, so the tests neither see nor change the Wine
// machine's records, which the dialog tests running beside them rely on.
class RegistrySandbox : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes a value into the sandbox's machine or user root.
  static void SetValue(HKEY root, const char* key_path, const char* name, const void* data, DWORD size,
                       DWORD type = REG_SZ);
  static void SetText(HKEY root, const char* key_path, const char* name, const std::string& text);

  std::string scratch_path_;
  HKEY user_root_ = nullptr;
  HKEY machine_root_ = nullptr;
};

// Saves the LanguageTable's selection and puts it back afterwards.
struct SavedLanguageTable {
  int16_t selected[4];
};
SavedLanguageTable SaveLanguageTable(void);
void RestoreLanguageTable(const SavedLanguageTable& saved);
void SetSelection(int german, int english, int additional);
std::vector<int> Selection(void);

// A hidden top-level window with children at the dialog's ids: the check
// boxes, the target edit, the status line and the text controls. Enough for
// the dialog operations that work through control ids.
HWND CreateDialogStandIn(void);
std::string ControlText(HWND window, int id);
bool ControlVisible(HWND window, int id);

#endif  // QZ_TESTS_WIN32_TEST_SUPPORT_H
