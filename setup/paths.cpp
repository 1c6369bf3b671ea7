// The path rules of the installer.
#include "setup/paths.h"

#include <cstring>

#include "port/port.h"
#include "setup/product.h"

// Splits, joins and cuts paths by characters instead of bytes, and creates chains of folders.
// LastSeparator steps with NextCharacter and carries the name, cut and trailing-backslash rules;
// its `none` argument lets each caller choose the answer for a text without a separator. Edits
// happen in the caller's buffer.
size_t NextCharacter(const char* text, size_t i) {
  if (PortIsLeadByte(static_cast<unsigned char>(text[i])) && text[i + 1] != '\0') return i + 2;
  return i + 1;
}

// The position of the last separator character of the text, or `none`.
static size_t LastSeparator(const char* path, int slash_too, size_t none) {
  size_t last = none;
  for (size_t i = 0; path[i] != '\0'; i = NextCharacter(path, i)) {
    if (IsSeparatorAt(path, i, slash_too)) last = i;
  }
  return last;
}

int EndsInBackslash(const char* path) {
  const size_t n = std::strlen(path);
  // Passing n as `none` makes a text without a backslash compare unequal to n - 1.
  return n > 0 && LastSeparator(path, 0, n) == n - 1;
}

void AppendSeparator(char* path) {
  size_t n = std::strlen(path);
  if (n == 0 || EndsInBackslash(path)) return;
  path[n] = '\\';
  path[n + 1] = '\0';
}

int AppendSeparatorChecked(char* path, size_t size) {
  size_t n = std::strlen(path);
  if (n == 0 || EndsInBackslash(path)) return 0;
  // Two bytes are needed, the separator and the NUL: with size 260, 258 characters fit and 259 do
  // not.
  if (n + 2 > size) return 1;
  AppendSeparator(path);
  return 0;
}

uint16_t NameOffset(const char* path) {
  const size_t none = static_cast<size_t>(-1);
  const size_t last = LastSeparator(path, 1, none);
  // A separator at position 0 gives 1, so `none` must be a value no position can take.
  return last == none ? 0 : static_cast<uint16_t>(last + 1);
}

void CutAtLastBackslash(char* path) {
  size_t p = LastSeparator(path, 0, 0);
  // No colon is required here, unlike in CutAtLastSeparator: "ab\c" becomes "ab\".
  if (p == 2) p = 3;
  path[p] = '\0';
}

void CutAtLastSeparator(char* path) {
  size_t p = LastSeparator(path, 1, 0);
  if (p == 2 && path[1] == ':') p = 3;
  path[p] = '\0';
}

int ProbePath(const char* path) { return PortExists(path) ? 0 : 2; }

MakeDirectoryResult MakeDirectoryPath(const char* path) {
  int created = PortCreateDirectory(path);
  if (created == kPortOk) return kDirectoryMade;
  // Only a missing parent starts the walk up; any other failure ends it.
  if (created != kPortPathNotFound) return kDirectoryRefused;
  PathBuffer parent;
  std::strncpy(parent, path, kPathMaxLength);
  parent[kPathMaxLength] = '\0';
  // Each level cuts one part off, but "C:\" stays "C:\", so the length test below is also what
  // stops the recursion.
  CutAtLastBackslash(parent);
  // A drive root such as C:\ is never created; the walk up ends there.
  if (std::strlen(parent) <= 3) return kDirectoryRefused;
  MakeDirectoryResult result = MakeDirectoryPath(parent);
  if (result != kDirectoryMade) return result;
  if (PortCreateDirectory(path) == kPortOk) return kDirectoryMade;
  // A text ending in '\' has the same directory as its first parent, made by
  // the walk up; what counts is that the directory is there.
  return PortIsDirectory(path) ? kDirectoryMade : kDirectoryLastFailed;
}

int IsFullPath(const char* path) {
  const auto separator = [](char c) { return c == '\\' || c == '/'; };
  const bool letter = (path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z');
  // The tests run left to right and stop at the NUL, so a short text is not read past its end.
  if (letter && path[1] == ':' && separator(path[2])) return 1;
  return separator(path[0]) && separator(path[1]);
}

int MakeFullPath(char* path) {
  PathBuffer full;
  // The result goes to a second buffer, which leaves the caller's text intact on failure.
  if (PortFullPath(path, full, sizeof full, nullptr) != kPortOk) return 1;
  std::memcpy(path, full, std::strlen(full) + 1);
  return 0;
}

int ComposePath(char* out, size_t size, const char* first, const char* second, const char* third) {
  size_t a = std::strlen(first), b = std::strlen(second), c = std::strlen(third);
  if (a + b + c + 1 > size) {
    out[0] = '\0';
    return 1;
  }
  // memmove allows `first` to be `out` itself, for appending in place; `second` and `third` must
  // not overlap the buffer.
  std::memmove(out, first, a);
  std::memcpy(out + a, second, b);
  std::memcpy(out + a + b, third, c);
  out[a + b + c] = '\0';
  return 0;
}
