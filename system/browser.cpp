// The folder browser behind the dialog's "..." button: opens the shell's
// browser at the directory the target field names (or at its parent) and puts
// a confirmed folder into the field.
//
// The install sequence opens COM only around its shortcut steps, so nothing
// has opened it when the user presses "..."; the shell's browser builds its
// tree with COM objects (and its "new folder" and drag parts with OLE), so
// this operation opens OLE for the time the browser is shown and closes it
// again when it opened it.
#include "system/browser.h"

#include <objbase.h>
#include <ole2.h>
#include <shlobj.h>

#include "setup/paths.h"
#include "setup/product.h"

// Parses a path text with the desktop folder into an item identifier list;
// null when the shell cannot resolve it.
static LPITEMIDLIST ParseFolderText(IShellFolder* desktop, HWND owner, const char* text) {
  WCHAR wide_text[kPathBufferSize];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide_text, kPathBufferSize) == 0) return nullptr;
  ULONG eaten = 0;
  LPITEMIDLIST list = nullptr;
  if (FAILED(desktop->ParseDisplayName(owner, nullptr, wide_text, &eaten, &list, nullptr))) {
    return nullptr;
  }
  return list;
}

void BrowseForTargetFolder(HWND dialog, int field_id) {
  HRESULT ole = OleInitialize(nullptr);

  PathBuffer text;
  if (GetDlgItemTextA(dialog, field_id, text, kPathBufferSize) == 0) text[0] = '\0';

  BROWSEINFOA browse;
  ZeroMemory(&browse, sizeof browse);
  browse.hwndOwner = dialog;
  browse.ulFlags = BIF_RETURNONLYFSDIRS;

  IMalloc* allocator = nullptr;
  IShellFolder* desktop = nullptr;
  LPITEMIDLIST initial = nullptr;
  if (text[0] != '\0' && SHGetMalloc(&allocator) == S_OK && allocator != nullptr &&
      SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop != nullptr) {
    MakeFullPath(text);
    initial = ParseFolderText(desktop, dialog, text);
    if (initial == nullptr) {
      // A directory not made yet (the default target of a first install):
      // start at its parent instead. Once only: a grandparent would show the
      // user a place unrelated to what the field says.
      CutAtLastSeparator(text);
      initial = ParseFolderText(desktop, dialog, text);
    }
    if (initial != nullptr) {
      browse.lpfn = BrowseInitCallback;
      browse.lParam = reinterpret_cast<LPARAM>(initial);
    }
  }

  LPITEMIDLIST chosen = SHBrowseForFolderA(&browse);
  if (chosen != nullptr) {
    if (SHGetPathFromIDListA(chosen, text)) SetDlgItemTextA(dialog, field_id, text);
    IMalloc* chosen_allocator = nullptr;
    if (SHGetMalloc(&chosen_allocator) == S_OK && chosen_allocator != nullptr) {
      chosen_allocator->Free(chosen);
      chosen_allocator->Release();
    }
  }

  if (initial != nullptr) allocator->Free(initial);
  if (desktop != nullptr) desktop->Release();
  if (allocator != nullptr) allocator->Release();
  if (SUCCEEDED(ole)) OleUninitialize();
}

int CALLBACK BrowseInitCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageA(browser, BFFM_SETSELECTIONA, FALSE, data);
  return 0;
}
