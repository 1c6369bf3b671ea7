// The rule for entry names that Windows stores as plain files.
#include "setup/entry_names.h"

#include <cstddef>

#include "setup/paths.h"

// Windows' reserved device names, from Microsoft's "Naming Files, Paths, and
// Namespaces": the system opens the device for a component whose part before
// its first dot is one of these, whatever extension follows. The superscript
// digits count as digits there; in code page 1252 they are 0xB9 (1), 0xB2 (2)
// and 0xB3 (3). CONIN$ and CONOUT$ (the console's input and output, which
// CreateFile opens by these names) and the old clock device CLOCK$ are
// refused alike: under Wine an entry named CONIN$ made the install fail.
static constexpr const char* kDeviceNames[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "CONIN$", "CONOUT$", "CLOCK$",
    "COM0", "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9",
    "COM\xB9", "COM\xB2", "COM\xB3",
    "LPT0", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
    "LPT\xB9", "LPT\xB2", "LPT\xB3",
};

// Characters that no Windows name may hold, besides the control characters.
static bool IsForbiddenCharacter(unsigned char c) {
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*':
      return true;
    default:
      return c < 0x20;
  }
}

static char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The longest of kDeviceNames: a stem longer than this names no device.
enum { kLongestDeviceName = 7 };

// The quick tests of IsDeviceName hold for every device name: 3 to
// kLongestDeviceName bytes, starting with A, C, L, N or P.
static constexpr bool DeviceNamesPassQuickTests() {
  for (const char* device : kDeviceNames) {
    size_t length = 0;
    while (device[length] != '\0') length++;
    if (length < 3 || length > kLongestDeviceName) return false;
    const char first = device[0];
    if (first != 'A' && first != 'C' && first != 'L' && first != 'N' && first != 'P') return false;
  }
  return true;
}
static_assert(DeviceNamesPassQuickTests(), "a device name that IsDeviceName's quick tests would miss");

// The stem is the component's part before its first dot, without the blanks
// Windows drops at its end ("CON .txt" opens CON).
static bool IsDeviceName(const char* stem, size_t length) {
  if (length < 3 || length > kLongestDeviceName) return false;
  // Every device name starts with one of these letters; most folders and
  // files of a stem's size do not, and need not meet the table.
  switch (UpperAscii(stem[0])) {
    case 'A': case 'C': case 'L': case 'N': case 'P':
      break;
    default:
      return false;
  }
  for (const char* device : kDeviceNames) {
    size_t i = 0;
    while (i < length && device[i] != '\0' && UpperAscii(stem[i]) == device[i]) i++;
    if (i == length && device[i] == '\0') return true;
  }
  return false;
}

// The name is read once, character by character in the system's code page
// (NextCharacter): the second byte of a two-byte character is neither a
// separator nor a forbidden character, as Windows reads the name.
int IsUnsafeEntryName(const char* name) {
  if (IsSeparatorAt(name, 0, 1)) return 1;
  size_t component = 0;  // where the current component starts
  size_t last = 0;       // where its last character starts
  size_t stem_end = 0;   // behind the stem's last character other than ' '
  bool in_stem = true;   // no '.' seen in the component yet
  for (size_t i = 0;;) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (c == '\0' || IsSeparatorAt(name, i, 1)) {
      // '.' and ' ' are never lead bytes: a last character that is one of
      // them is that character alone.
      if (i > component && (name[last] == '.' || name[last] == ' ')) return 1;
      if (IsDeviceName(name + component, stem_end - component)) return 1;
      if (c == '\0') return 0;
      component = stem_end = ++i;
      in_stem = true;
      continue;
    }
    if (IsForbiddenCharacter(c)) return 1;
    last = i;
    // No code page has a lead byte below 0x80.
    i = c < 0x80 ? i + 1 : NextCharacter(name, i);
    if (in_stem) {
      if (c == '.') {
        in_stem = false;
      } else {
        if (c != ' ') stem_end = last + 1;
        // The stem is cut at the first '.' byte and loses its last ' '
        // bytes even where one is the second byte of a two-byte character.
        if (i == last + 2) {
          if (name[last + 1] == '.') in_stem = false;
          else if (name[last + 1] != ' ') stem_end = i;
        }
      }
    }
  }
}
