// Fuzz target: a whole verifying extraction run over arbitrary file bytes.
// The first byte picks the password (none or a fixed one), so that enciphered
// entries are deciphered too; the rest is the setup file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/archive.h"
#include "setup/product.h"

static std::string path;

static void RemoveInputFile() { std::remove(path.c_str()); }
static void IgnoreStatus(void*, const char*) {}
static void IgnoreMessage(void*, const char*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (path.empty()) {
    path = "/tmp/qz-fuzz-extract-" + std::to_string(getpid()) + ".exe";
    std::atexit(RemoveInputFile);
    CutFilePrefix();
    UiLanguage = kUiLanguageEnglish;
  }
  if (size == 0) return 0;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, file);
  std::fclose(file);

  ExtractHost host = {nullptr, IgnoreStatus, IgnoreMessage, (data[0] & 1) ? "Pl4x3n0r" : "", 1};
  char target[kPathBufferSize + 2] = "/tmp/qz-fuzz-never-written";
  ExtractArchive(&host, path.c_str(), target);
  return 0;
}
