// One run of setup-pack: the product folder into a bare archive or a setup
// file (stub + archive), written to a temporary file beside OUT and renamed
// over it only when everything succeeded.
#ifndef QZ_TOOLS_PACK_PACK_RUN_H
#define QZ_TOOLS_PACK_PACK_RUN_H

#include <cstdint>
#include <string>

#include "encode/block_coder.h"

struct PackOptions {
  const char* source_dir;
  const char* output_path;
  const char* stub_path;      // null: a bare archive
  const char* password_path;  // null: no encryption
  const char* order_path;     // null: name order
  int level;                  // 1..9
  int store_only;
  int show_progress;          // draw the progress bar on standard error
  int threads;                // parse threads, 1..kMostThreads; 0: one per processor
  uint32_t segment_size;      // 0: the level's; tests set small ones to get many segments
};

enum { kMostThreads = 256 };

// Parse threads when none are asked for: one per processor.
int DefaultThreads();

struct PackReport {
  uint32_t entries;
  uint32_t stored_entries;
  uint64_t input_bytes;
  uint64_t output_bytes;
  SymbolStats symbols;
  uint64_t segments;          // the stream's segments
  int threads;                // parse threads that ran
  std::string message;        // why the run failed: "<file>: <reason>"
};

// The temporary file a run writes before it renames it to OUT.
std::string TemporaryOutputPath(const char* output_path);

// Results of PackArchive.
enum {
  kPackOk = 0,
  kPackFailed = 1,    // message says why; OUT is untouched
};

int PackArchive(const PackOptions* options, PackReport* report);

// The password on the first line of the file (without its line end), 1..127
// bytes. 0, or 1 with a message.
int ReadPasswordFile(const char* path, std::string* password, std::string* message);

#endif  // QZ_TOOLS_PACK_PACK_RUN_H
