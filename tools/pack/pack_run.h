// One run of setup-pack: the product folder into a bare archive or a setup
// file (stub + archive), written to a temporary file of its own beside OUT
// (OUT's name, ".partial-" and six random characters) and renamed to OUT
// only when everything succeeded.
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
  int overwrite;              // replace an existing OUT; without it an existing OUT is refused
  int follow_links;           // pack what symbolic links in the folder point to
  // Where the run keeps the temporary's path while it exists ("" else), for
  // a signal handler to remove it; null: not kept.
  char* temporary_path;
  size_t temporary_path_size;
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

// Results of PackArchive.
enum {
  kPackOk = 0,
  kPackFailed = 1,         // an input cannot be packed; message says why; OUT is untouched
  kPackOutputFailed = 2,   // OUT cannot be written (exists, no permission, full disk)
  kPackBadSetting = 3,     // the password file or SOURCE_DATE_EPOCH is unusable
};

int PackArchive(const PackOptions* options, PackReport* report);

#endif  // QZ_TOOLS_PACK_PACK_RUN_H
