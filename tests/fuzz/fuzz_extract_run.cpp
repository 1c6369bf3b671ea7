// Fuzz target: a whole extraction run over arbitrary file bytes into a fresh
// target folder, checked afterwards from outside the run:
//   - the result is one the run documents;
//   - nothing appeared, changed or vanished outside the target (its parent
//     and grandparent hold language-file-named sentinels that an escaping
//     write or delete would hit);
//   - every file left in the target is the output of an entry with that path
//     whose checksum it passes (a failed entry leaves no file behind).
// The first byte picks the password (bit 0: none or a fixed one) and whether
// the German row is selected (bit 1), so that enciphered entries are
// deciphered and unselected language files deleted; the rest is the file.
#include <ftw.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "port/port.h"
#include "setup/languages.h"
#include "setup/product.h"
#include "tests/support/test_files.h"

static std::string root;         // <root>/setup.exe, <root>/outer/target
static std::string outer;
static std::string target;
static std::string archive_path;
static const char kSentinelName[] = "QZPX_DE.HLP";
static const char kSentinelText[] = "outside the target";

static void RemoveRoot() { RemoveTree(root); }

static void CheckOutside(const std::string& directory, const std::vector<std::string>& expected) {
  if (ListDirectory(directory) != expected) {
    std::fprintf(stderr, "the run changed %s, outside the target\n", directory.c_str());
    std::abort();
  }
  if (ReadFileBytes(directory + "/" + kSentinelName) != TextBytes(kSentinelText)) {
    std::fprintf(stderr, "the run touched %s/%s, outside the target\n", directory.c_str(), kSentinelName);
    std::abort();
  }
}

// The checksums each file of the target may carry: those of the entries whose
// output path is that file, found by walking the archive once more.
typedef std::pair<dev_t, ino_t> FileIdentity;
struct AllowedChecksum {
  int format;
  uint32_t data_crc;
};

static std::map<FileIdentity, std::vector<AllowedChecksum>> EntryChecksums(const char* target_dir) {
  std::map<FileIdentity, std::vector<AllowedChecksum>> allowed;
  ExtractContext* context = static_cast<ExtractContext*>(calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) std::abort();
  InitExtractContext(context, "");
  context->archive_stream = std::fopen(archive_path.c_str(), "rb");
  if (context->archive_stream != nullptr && LocateArchive(context) != kLocateNone && SkipMainHeader(context) == 0) {
    while (NextBlock(context, kEntryOrSubBlock) != 0) {
      if (context->last_block_type == kFileBlock) {
        std::string output_path = std::string(target_dir) + context->name;
        char native[4 * kPathBufferSize + 16];
        struct stat status;
        if (PortUserText(output_path.c_str(), 1, native, sizeof native) == kPortOk && stat(native, &status) == 0) {
          allowed[FileIdentity(status.st_dev, status.st_ino)].push_back(
              {context->format, context->file_header.data_crc});
        }
      }
      SeekArchive(context, context->next_block);
    }
  }
  if (context->archive_stream != nullptr) std::fclose(context->archive_stream);
  free(context);
  return allowed;
}

static std::map<FileIdentity, std::vector<AllowedChecksum>>* allowed_now;
static uint32_t crc_table[256];

static int CheckOneFile(const char* path, const struct stat* status, int kind, struct FTW*) {
  if (kind != FTW_F) return 0;
  auto found = allowed_now->find(FileIdentity(status->st_dev, status->st_ino));
  if (found == allowed_now->end()) {
    std::fprintf(stderr, "%s is the output of no entry\n", path);
    std::abort();
  }
  const Bytes bytes = ReadFileBytes(path);
  const unsigned char* data = bytes.data();
  for (const AllowedChecksum& entry : found->second) {
    uint32_t sum = entry.format == kFormatLegacy ? LegacySum16(0, data, bytes.size())
                                                 : ~Crc32Update(crc_table, 0xFFFFFFFFu, data, bytes.size());
    if (sum == entry.data_crc) return 0;
  }
  std::fprintf(stderr, "%s fails its entry's checksum but was left in place\n", path);
  std::abort();
}

static void IgnoreStatus(void*, const char*) {}
static void IgnoreMessage(void*, const char*, const char*) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (root.empty()) {
    root = MakeScratchDir();
    outer = root + "/outer";
    target = outer + "/target";
    archive_path = root + "/setup.exe";
    std::atexit(RemoveRoot);
    CutFilePrefix();
    UiLanguage = kUiLanguageEnglish;
    BuildCrcTable(crc_table);
    mkdir(outer.c_str(), 0755);
    WriteFileBytes(root + "/" + kSentinelName, TextBytes(kSentinelText));
    WriteFileBytes(outer + "/" + kSentinelName, TextBytes(kSentinelText));
  }
  if (size == 0) return 0;
  RemoveTree(target);
  if (mkdir(target.c_str(), 0755) != 0) std::abort();
  WriteFileBytes(archive_path, Bytes(data + 1, data + size));

  LanguageTable[0].selected = (data[0] & 2) ? 0 : 1;
  LanguageTable[1].selected = 1;
  LanguageTable[2].selected = 1;
  ExtractHost host = {nullptr, IgnoreStatus, IgnoreMessage, (data[0] & 1) ? "Pl4x3n0r" : "", 0};
  char target_dir[kPathBufferSize + 2];
  std::snprintf(target_dir, sizeof target_dir, "%s", target.c_str());
  const ExtractResult result = ExtractArchive(&host, archive_path.c_str(), target_dir);
  if (result != 0 && result != 1 && result != 2 && result != 3) {
    std::fprintf(stderr, "result %d is none the run documents for damaged input\n", static_cast<int>(result));
    std::abort();
  }

  CheckOutside(root, {kSentinelName, "outer", "setup.exe"});
  CheckOutside(outer, {kSentinelName, "target"});
  std::map<FileIdentity, std::vector<AllowedChecksum>> allowed = EntryChecksums(target_dir);
  allowed_now = &allowed;
  nftw(target.c_str(), CheckOneFile, 16, FTW_PHYS);
  allowed_now = nullptr;
  return 0;
}
