// The path rules of the installer.
#include "setup/paths.h"

#include <cstring>

#include "port/port.h"
#include "setup/product.h"

void AppendSeparator(char* path) {
  size_t n = std::strlen(path);
  if (n == 0 || path[n - 1] == '\\') return;
  path[n] = '\\';
  path[n + 1] = '\0';
}

int AppendSeparatorChecked(char* path, size_t size) {
  size_t n = std::strlen(path);
  if (n == 0 || path[n - 1] == '\\') return 0;
  if (n + 2 > size) return 1;
  AppendSeparator(path);
  return 0;
}

uint16_t NameOffset(const char* path) {
  uint16_t offset = 0;
  for (uint16_t i = 0; path[i] != '\0'; i++) {
    if (path[i] == '\\' || path[i] == '/') offset = static_cast<uint16_t>(i + 1);
  }
  return offset;
}

void CutAtLastBackslash(char* path) {
  const char* last = std::strrchr(path, '\\');
  size_t p = last != nullptr ? static_cast<size_t>(last - path) : 0;
  if (p == 2) p = 3;
  path[p] = '\0';
}

void CutAtLastSeparator(char* path) {
  size_t p = 0;
  for (size_t i = 0; path[i] != '\0'; i++) {
    if (path[i] == '\\' || path[i] == '/') p = i;
  }
  if (p == 2 && path[1] == ':') p = 3;
  path[p] = '\0';
}

int ProbePath(const char* path) { return PortProbe(path) == 0 ? 0 : 2; }

MakeDirectoryResult MakeDirectoryPath(const char* path) {
  int created = PortCreateDirectory(path);
  if (created == kPortOk) return kDirectoryMade;
  if (created != kPortPathNotFound) return kDirectoryRefused;
  PathBuffer parent;
  std::strncpy(parent, path, kPathMaxLength);
  parent[kPathMaxLength] = '\0';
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
  if (letter && path[1] == ':' && separator(path[2])) return 1;
  return separator(path[0]) && separator(path[1]);
}

int MakeFullPath(char* path) {
  PathBuffer full;
  if (PortFullPath(path, full, sizeof full) == 0) return 1;
  std::memcpy(path, full, std::strlen(full) + 1);
  return 0;
}

int ComposePath(char* out, size_t size, const char* first, const char* second, const char* third) {
  size_t a = std::strlen(first), b = std::strlen(second), c = std::strlen(third);
  if (a + b + c + 1 > size) {
    out[0] = '\0';
    return 1;
  }
  std::memmove(out, first, a);
  std::memcpy(out + a, second, b);
  std::memcpy(out + a + b, third, c);
  out[a + b + c] = '\0';
  return 0;
}
