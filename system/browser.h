// The folder browser behind the dialog's "..." button.
#ifndef QZ_SYSTEM_BROWSER_H
#define QZ_SYSTEM_BROWSER_H

#include <windows.h>

// Shows the shell's folder browser, opened at the directory the field names
// (or its parent), and puts a confirmed folder's path into the field.
void BrowseForTargetFolder(HWND dialog, int field_id);

// The browser's callback: selects the initial folder once the browser is up.
int CALLBACK BrowseInitCallback(HWND browser, UINT message, LPARAM parameter, LPARAM data);

#endif  // QZ_SYSTEM_BROWSER_H
