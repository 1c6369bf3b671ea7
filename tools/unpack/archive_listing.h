// setup-unpack's reading of the archive's headers alone: the walk over its
// file entries (the extraction's own block walk, no entry data read), the
// listing as aligned text or as JSON, and the names as the user reads them.
#ifndef QZ_TOOLS_UNPACK_ARCHIVE_LISTING_H
#define QZ_TOOLS_UNPACK_ARCHIVE_LISTING_H

#include <cstddef>
#include <cstdio>

#include "archive/archive.h"

// Results of WalkArchiveEntries.
enum {
  kWalkOk = 0,
  kWalkCannotOpen = 1,  // the file cannot be opened; errno says why
  kWalkNoArchive = 2,   // no archive found in it
  kWalkNoMemory = 3,
  kWalkIncomplete = 4,  // the walk met damage before the archive's end
                        // (archive/archive.h, "What the walk trusts")
};

// Calls visit for every file entry of the archive in the file at
// system_path, in archive order, with the context holding its header and
// name (sub-blocks are passed over, as the extraction does).
int WalkArchiveEntries(const char* system_path, void (*visit)(void* owner, const ExtractContext* context),
                       void* owner);

// A name or path from the archive (the Windows code page 1252) as the user
// reads it: UTF-8, with is_path '\' turned into '/', and every control
// character (C0, DEL, C1) shown as '?' so that a hostile archive sends no
// escape sequence or fake line to a terminal. "" when it does not fit.
void ShowArchiveText(const char* system_text, int is_path, char* shown, size_t size);

// The listing of `list`: one line per file entry under a heading, aligned
// by characters, and a totals line; or with json one JSON document. 0, or a
// kWalk... result (the message is the caller's).
int ListArchive(const char* system_path, int json, FILE* out);

#endif  // QZ_TOOLS_UNPACK_ARCHIVE_LISTING_H
