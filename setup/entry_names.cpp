// The rule for entry names that Windows stores as plain files.
#include "setup/entry_names.h"

#include <cstddef>
#include <cstring>

// Windows' reserved device names, from Microsoft's "Naming Files, Paths, and
// Namespaces": the system opens the device for a component whose part before
// its first dot is one of these, whatever extension follows. The superscript
// digits count as digits there; in code page 1252 they are 0xB9 (1), 0xB2 (2)
// and 0xB3 (3).
static const char* const kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",
    "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
    "COM\xB9", "COM\xB2", "COM\xB3",
    "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "LPT\xB9", "LPT\xB2", "LPT\xB3",
};

// Characters that no Windows name may hold, besides the control characters.
static const char kForbiddenCharacters[] = "<>:\"|?*";

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The component's part before its first dot, without the blanks Windows drops
// at its end ("CON .txt" opens CON), compared with the device names.
static bool IsDeviceName(const char* component, size_t length) {
  size_t stem = 0;
  while (stem < length && component[stem] != '.') stem++;
  while (stem > 0 && component[stem - 1] == ' ') stem--;
  for (const char* device : kDeviceNames) {
    if (std::strlen(device) != stem) continue;
    size_t i = 0;
    while (i < stem && UpperAscii(component[i]) == device[i]) i++;
    if (i == stem) return true;
  }
  return false;
}

int IsUnsafeEntryName(const char* name) {
  if (IsSeparator(name[0])) return 1;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; c++) {
    if (*c < 0x20 || std::strchr(kForbiddenCharacters, *c) != nullptr) return 1;
  }
  const char* component = name;
  for (;;) {
    size_t length = 0;
    while (component[length] != '\0' && !IsSeparator(component[length])) length++;
    if (length > 0 && (component[length - 1] == '.' || component[length - 1] == ' ')) return 1;
    if (IsDeviceName(component, length)) return 1;
    if (component[length] == '\0') return 0;
    component += length + 1;
  }
}
