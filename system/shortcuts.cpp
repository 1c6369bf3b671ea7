// Placeholder until the shell-link steps land: the interfaces are final, the
// steps make nothing yet.
#include "system/shortcuts.h"

void CreateStartMenuEntry(const char*) {}
void CreateDesktopIcon(const char*) {}
