// Placeholder until the folder browser lands: the button does nothing yet.
#include "system/browser.h"

void BrowseForTargetFolder(HWND, int) {}
