// The rule for entry names that Windows stores as plain files.
#include "setup/entry_names.h"

#include <cstddef>
#include <cstring>

#include "setup/paths.h"

// Windows' reserved device names, from Microsoft's "Naming Files, Paths, and
// Namespaces": the system opens the device for a component whose part before
// its first dot is one of these, whatever extension follows. The superscript
// digits count as digits there; in code page 1252 they are 0xB9 (1), 0xB2 (2)
// and 0xB3 (3). CONIN$ and CONOUT$ (the console's input and output, which
// CreateFile opens by these names) and the old clock device CLOCK$ are
// refused alike: under Wine an entry named CONIN$ made the install fail.
static const char* const kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "CLOCK$",
    "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
    "COM\xB9", "COM\xB2", "COM\xB3",
    "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "LPT\xB9", "LPT\xB2", "LPT\xB3",
};

// Characters that no Windows name may hold, besides the control characters.
static const char kForbiddenCharacters[] = "<>:\"|?*";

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

// The name is read character by character in the system's code page
// (NextCharacter): the second byte of a two-byte character is neither a
// separator nor a forbidden character, as Windows reads the name.
int IsUnsafeEntryName(const char* name) {
  if (IsSeparatorAt(name, 0, 1)) return 1;
  size_t component = 0;  // where the current component starts
  size_t last = 0;       // where its last character starts
  for (size_t i = 0;;) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\0' || IsSeparatorAt(name, i, 1)) {
      const size_t length = i - component;
      // '.' and ' ' are never lead bytes: a last character that is one of
      // them is that character alone.
      if (length > 0 && (name[last] == '.' || name[last] == ' ')) return 1;
      if (IsDeviceName(name + component, length)) return 1;
      if (c == '\0') return 0;
      component = ++i;
      continue;
    }
    if (c < 0x20 || std::strchr(kForbiddenCharacters, c) != nullptr) return 1;
    last = i;
    i = NextCharacter(name, i);
  }
}
