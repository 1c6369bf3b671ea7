// The extraction run: every entry of the archive, in archive order, selected
// by the language choice, written, checked and stamped.
//
// The archive is solid, so entries that are not installed are still decoded,
// without output (skip mode): later entries depend on their bytes.
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "decode/lz_window.h"
#include "port/port.h"
#include "setup/entry_names.h"
#include "setup/languages.h"
#include "setup/paths.h"
#include "setup/ui_texts.h"

void InitExtractContext(ExtractContext* context, const char* password) {
  for (int c = 0; c < kChannelCount; c++) context->channel_codes[c] = &context->channel_code_storage[c];
  BuildCrcTable(context->crc_table);
  if (password != nullptr) {
    std::strncpy(context->password, password, kPasswordSize - 1);
    context->password[kPasswordSize - 1] = '\0';
  }
  context->archive_at = -1;
}

ExtractResult ExtractArchive(const ExtractHost* host, const char* archive_path, char* target_dir) {
  ExtractContext* context = static_cast<ExtractContext*>(calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return kExtractEntryFailed;
  context->host = host;
  context->archive_path = archive_path;
  context->target_dir = target_dir;
  AppendSeparator(target_dir);
  InitExtractContext(context, host->password);
  ExtractResult result = ExtractEntries(context);
  std::memset(context->password, 0, sizeof context->password);
  std::memset(context->entry_key_password, 0, sizeof context->entry_key_password);
  free(context);
  return result;
}

void ShowFileError(ExtractContext* context, const char* caption) {
  const char* text = UiText(kTextCannotInstallFile);
  const ExtractHost* host = context->host;
  if (text == nullptr || host == nullptr || host->show_message == nullptr) return;
  // The first line says what failed; a second, in the system's words, why,
  // when a system call of the entry's output failed (not for a checksum that
  // does not match).
  char reason[kFailureTextSize];
  char message[kFailureTextSize + 64];
  if (PortFailureText(reason, sizeof reason) == 0 && ComposePath(message, sizeof message, text, "\n", reason) == 0) {
    text = message;
  }
  host->show_message(host->owner, text, caption);
}

static int EqualIgnoringCase(const char* a, const char* b, size_t count) {
  for (size_t i = 0; i < count; i++) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return 0;
    if (x == '\0') return 1;
  }
  return 1;
}

// Decides whether the entry is installed; an unselected language file that
// exists at the output path is deleted on the way, when may_delete is set and
// it is no link.
static int EntryWanted(const ExtractContext* context, const char* output_path, int may_delete) {
  const char* name = context->name;
  if (std::strcmp(name, kProduct.settings_file) == 0) return ProbePath(output_path) != 0;

  const size_t prefix_length = std::strlen(FilePrefix);
  const size_t dot = prefix_length + std::strlen(LanguageTable[0].suffix);
  const size_t name_length = std::strlen(name);
  for (const LanguageEntry* row = LanguageTable; row->suffix != nullptr; row++) {
    if (name_length < dot + 1 || name[dot] != '.') continue;
    char pattern[20];
    int matched;
    if (row->suffix[0] != '\0' && row->suffix[1] != '\0' && row->suffix[2] == '?') {
      ComposePath(pattern, sizeof pattern, FilePrefix, "_");
      matched = EqualIgnoringCase(name, pattern, prefix_length + 1);
    } else {
      ComposePath(pattern, sizeof pattern, FilePrefix, row->suffix);
      matched = EqualIgnoringCase(name, pattern, dot);
    }
    if (!matched) continue;
    if (row->selected) return 1;
    if (may_delete && ProbePath(output_path) == 0 && !PortLinkBelow(context->target_dir, output_path)) {
      PortDelete(output_path);
    }
    return 0;
  }
  return 1;
}

// The folder that holds the file at output_path, without its '\', into
// folder; "" when the path names no folder.
static void HoldingFolder(const char* output_path, char* folder) {
  const uint16_t offset = NameOffset(output_path);
  folder[0] = '\0';
  if (offset > 1 && output_path[offset - 1] == '\\') {
    std::memcpy(folder, output_path, offset - 1);
    folder[offset - 1] = '\0';
  }
}

// The folder of the previous entry that was looked at for links, and whether
// one stood among its folders.
struct FolderLook {
  PathBuffer folder;  // "" before the first look, which no entry's folder is
  int link;
};

// Non-zero when a link stands among the folders between the target and the
// file at output_path (PortLinkBelow of the folder that holds the file). The
// entries of one folder follow each other and the run itself makes no links,
// so the folders are looked at again only when the folder changes: each
// look is a lookup of every folder on the way, and under Wine a few system
// calls each, for every file.
static int LinkAmongFolders(const char* target_dir, const char* output_path, FolderLook* last) {
  if (NameOffset(output_path) <= std::strlen(target_dir)) return 0;  // the file lies in the target itself
  PathBuffer folder;
  HoldingFolder(output_path, folder);
  if (std::strcmp(folder, last->folder) == 0) return last->link;
  last->link = PortLinkBelow(target_dir, folder);
  std::memcpy(last->folder, folder, std::strlen(folder) + 1);
  return last->link;
}

// Creates the parent directories and the empty output file, the folders on
// the way checked for links already. The parent is made only when it is not
// the folder that holds the output file created last (last_parent, "" at
// first, which this keeps): entries come folder by folder. The file is made
// new; whatever stands at the path instead is deleted first, so that a hard
// link planted there is removed rather than written through, unless it is a
// link itself, which is never followed or deleted.
static FILE* CreateOutputFile(const char* target_dir, const char* output_path, char* last_parent) {
  PathBuffer parent;
  HoldingFolder(output_path, parent);
  // A folder that could not be made is the reason the file cannot be.
  if (parent[0] != '\0' && std::strcmp(parent, last_parent) != 0 && MakeDirectoryPath(parent) != kDirectoryMade &&
      !PortIsDirectory(parent)) {
    return nullptr;
  }
  FILE* output = PortCreateNew(output_path);
  if (output == nullptr && ProbePath(output_path) == 0 && !PortLinkBelow(target_dir, output_path)) {
    PortDelete(output_path);
    output = PortOpenShared(output_path, "w+b", kPortDenyNone);
  }
  if (output != nullptr) std::memcpy(last_parent, parent, std::strlen(parent) + 1);
  return output;
}

static int ChecksumPasses(const ExtractContext* context) {
  const FileHeader* header = &context->file_header;
  if (context->format == kFormatLegacy) return context->data_checksum == header->data_crc;
  return context->data_checksum == ~header->data_crc;
}

static void PrepareTransfer(ExtractContext* context) {
  const FileHeader* header = &context->file_header;
  context->data_checksum = context->format == kFormatLegacy ? 0 : 0xFFFFFFFFu;
  bool encrypted = context->password[0] != '\0' && (header->flags & kEntryEncrypted);
  context->encryption_version = encrypted ? header->format_version : 0;
  if (context->encryption_version != 0) KeyEntry(context, context->password);
  context->packed_left = static_cast<int32_t>(header->packed_size);
  context->unpacked_left = static_cast<int32_t>(header->unpacked_size);
  context->input_stream = context->archive_stream;
}

static void CloseOutput(ExtractContext* context) {
  if (context->output_stream != nullptr) fclose(context->output_stream);
  context->output_stream = nullptr;
}

FILE* OpenArchiveFile(const char* path) {
  FILE* stream = PortOpenShared(path, "rb", kPortDenyWriters);
  // Without memory for the larger buffer the stream keeps its own.
  if (stream != nullptr) setvbuf(stream, nullptr, _IOFBF, kArchiveReadBuffer);
  return stream;
}

// ---- The steps of one run ---------------------------------------------------------

// Opens the setup file, finds the archive behind the main header and takes
// the window. kExtractOk, or what the run ends with (nothing left open).
static ExtractResult OpenArchive(ExtractContext* context) {
  context->archive_stream = OpenArchiveFile(context->archive_path);
  if (context->archive_stream == nullptr) return kExtractNoArchive;
  ExtractResult result = kExtractOk;
  if (LocateArchive(context) == kLocateNone || SkipMainHeader(context) != 0) {
    result = kExtractNoArchive;
  } else {
    context->window_buffer = static_cast<unsigned char*>(calloc(kWindowSize, 1));
    if (context->window_buffer == nullptr) result = kExtractNoWindow;
  }
  if (result != kExtractOk) {
    fclose(context->archive_stream);
    context->archive_stream = nullptr;
  }
  return result;
}

static void CloseArchive(ExtractContext* context) {
  free(context->window_buffer);
  context->window_buffer = nullptr;
  fclose(context->archive_stream);
  context->archive_stream = nullptr;
}

// Walks to the next file entry, passing sub-blocks, and leaves the stream at
// its data. 0 at the end of the walk, which sets *result to kExtractNoArchive
// when the walk met damage, when the archive ends inside a volume set (no
// further volume is opened: it is as incomplete as a missing one) or its
// first entry continues a previous volume.
static int NextEntry(ExtractContext* context, int* first_entry, ExtractResult* result) {
  const FileHeader* header = &context->file_header;
  for (;;) {
    if (NextBlock(context, kEntryOrSubBlock) == 0) {
      if (context->split_after || context->walk_end == kWalkDamaged) *result = kExtractNoArchive;
      return 0;
    }
    if (context->last_block_type != kSubBlock) break;
    SeekArchive(context, context->next_block);
  }
  if ((header->flags & kEntryContinuedFromPrevious) && *first_entry) {
    *result = kExtractNoArchive;
    return 0;
  }
  *first_entry = 0;
  context->split_after = header->flags & kEntryContinuedInNext;
  SeekArchive(context, context->block_start + header->header_size);
  return 1;
}

// Where one entry goes, as the run decides it before its data.
struct EntryTarget {
  // The target and the name; cut to a PathBuffer (for the messages) when
  // they do not fit one.
  PathBuffer output_path;
  int path_usable;    // fits, and the name is a plain file inside the target
  int path_writable;  // usable, and no link stands among the folders on the way
  int version_ok;     // the entry's version is one the run extracts
  int write;          // its bytes go to a file (or, verifying, are discarded)
};

// Decides the entry's path and whether it is written; an unselected language
// file found at the path is deleted on the way (EntryWanted). Sets
// skip_output for an entry that is not wanted.
static void PlanEntry(ExtractContext* context, EntryTarget* entry, FolderLook* last_look) {
  const FileHeader* header = &context->file_header;
  const int verify_only = context->verify_only;
  const int path_fits =
      ComposePath(entry->output_path, sizeof entry->output_path, context->target_dir, context->name) == 0;
  if (!path_fits) {
    std::strncpy(entry->output_path, context->target_dir, kPathMaxLength);
    entry->output_path[kPathMaxLength] = '\0';
    std::strncat(entry->output_path, context->name, kPathMaxLength - std::strlen(entry->output_path));
  }
  // An output path that would leave the target, name something else than a
  // plain file on Windows, or not fit a PathBuffer, is a file that cannot be
  // created.
  entry->path_usable = path_fits && !IsUnsafeEntryName(context->name);
  // A link below the target is never followed, whoever put it there (a
  // folder such as C:\Polaxenor is writable by every user): no file is
  // created, replaced, deleted or stamped through one, and an entry whose
  // path meets one is a file that cannot be created. The folders on the
  // way are looked at whenever the entry's folder is not the previous
  // entry's, the name itself by each step that finds something there: under
  // Wine, looking up a name that does not exist yet searches its whole
  // folder.
  entry->path_writable =
      entry->path_usable && (verify_only || !LinkAmongFolders(context->target_dir, entry->output_path, last_look));
  const int wanted =
      verify_only || !entry->path_usable || EntryWanted(context, entry->output_path, entry->path_writable);
  context->skip_output = !wanted;
  entry->version_ok = header->format_version >= kVersionMin && header->format_version <= kVersionMax;
  entry->write = wanted && entry->version_ok;
}

// Folders and volume labels have no data to install.
static int IsFolderEntry(const FileHeader* header) {
  return (header->attributes & (kAttributeVolumeLabel | kAttributeDirectory)) != 0;
}

// Opens the file a written entry's bytes go to (a test run needs none); 0,
// with the message shown, when it cannot be created (the entry then runs in
// skip mode).
static int OpenEntryOutput(ExtractContext* context, EntryTarget* entry, char* last_parent) {
  // The reason a message gives is that of this entry's own calls; the calls
  // that fail on the way to an output that opens (an old file in its place)
  // are no reason for anything later.
  PortForgetFailure();
  if (context->verify_only) return 1;
  if (entry->path_writable) {
    context->output_stream = CreateOutputFile(context->target_dir, entry->output_path, last_parent);
  }
  if (context->output_stream != nullptr) {
    PortForgetFailure();
    return 1;
  }
  ShowFileError(context, entry->output_path);
  entry->write = 0;
  return 0;
}

// Copies or decodes the entry's data to the output (none in skip mode) and
// leaves the stream at the next block. Entries of other versions end the
// run; their data is not looked at. kExtractOk, or kExtractNoCopyBuffer.
static ExtractResult TransferEntry(ExtractContext* context, int version_ok) {
  const FileHeader* header = &context->file_header;
  const ExtractHost* host = context->host;
  PrepareTransfer(context);
  if (host != nullptr && host->show_status != nullptr) host->show_status(host->owner, context->name);
  ExtractResult result = kExtractOk;
  if (version_ok) {
    if (header->method == kMethodStored) {
      result = CopyStored(context);
    } else if (header->format_version > kVersionLz) {
      DecodeEntry(context, context->window_buffer, header->flags & kEntrySolid);
    }
  }
  SeekArchive(context, context->next_block);
  return result;
}

// Checks the entry's checksum, stamps and closes its file. 1 when it passed,
// 0 when its checksum failed, -1 when its file could not be written (the
// message shown, the file removed unless only verifying).
static int FinishEntry(ExtractContext* context, const EntryTarget* entry) {
  const FileHeader* header = &context->file_header;
  const int verify_only = context->verify_only;
  // A write that fell short (a full disk), during the entry or for what the
  // output stream still buffers and writes only now, is the target's
  // failure, not the archive's; the flush keeps the system's reason.
  const int write_failed = context->output_stream != nullptr &&
                           (ferror(context->output_stream) || PortFlushStream(context->output_stream) != kPortOk);
  int failed = write_failed || (!context->skip_output && !ChecksumPasses(context));
  // A written file is stamped through its own stream before it is closed;
  // should that fail, by its path like an entry in skip mode.
  int stamped = 0;
  if (!failed && !verify_only && context->output_stream != nullptr) {
    stamped = PortStampOutput(context->output_stream, header->dos_time, header->attributes) == kPortOk;
  }
  CloseOutput(context);
  if (failed) {
    ShowFileError(context, context->name);
    if (!verify_only) PortDelete(entry->output_path);
    return write_failed ? -1 : 0;
  }
  if (!verify_only && entry->path_writable && !stamped &&
      !PortLinkBelow(context->target_dir, entry->output_path)) {
    PortSetDosTime(entry->output_path, header->dos_time);
    PortSetAttributes(entry->output_path, header->attributes);
  }
  return 1;
}

ExtractResult ExtractEntries(ExtractContext* context) {
  context->verify_only = context->host != nullptr && context->host->verify_only;
  ExtractResult result = OpenArchive(context);
  if (result != kExtractOk) return result;
  // Verifying goes on past a bad checksum, so that every damaged entry is
  // named; the run fails at the end.
  int checksum_failures = 0;
  int first_entry = 1;
  PathBuffer last_parent = "";
  FolderLook last_look = {"", 0};
  context->split_after = 0;
  while (result == kExtractOk && NextEntry(context, &first_entry, &result)) {
    EntryTarget entry;
    PlanEntry(context, &entry, &last_look);
    if (!entry.version_ok) result = kExtractEntryFailed;
    if (IsFolderEntry(&context->file_header)) {
      SeekArchive(context, context->next_block);
      continue;
    }
    context->output_stream = nullptr;
    if (entry.write && !OpenEntryOutput(context, &entry, last_parent)) {
      result = kExtractEntryFailed;
    }
    if (!entry.write) context->skip_output = 1;
    const ExtractResult transferred = TransferEntry(context, entry.version_ok);
    if (transferred != kExtractOk) result = transferred;
    const int finished = FinishEntry(context, &entry);
    if (finished < 0) {
      result = kExtractEntryFailed;
    } else if (finished == 0) {
      if (context->verify_only) {
        checksum_failures++;
      } else {
        result = kExtractBadChecksum;
      }
    }
  }
  if (result == kExtractOk && checksum_failures > 0) result = kExtractBadChecksum;
  CloseArchive(context);
  return result;
}

ExtractResult LongestEntryName(const char* archive_path, size_t* longest) {
  *longest = 0;
  ExtractContext* context = static_cast<ExtractContext*>(calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return kExtractEntryFailed;
  InitExtractContext(context, "");
  context->archive_path = archive_path;
  ExtractResult result = OpenArchive(context);
  if (result == kExtractOk) {
    int first_entry = 1;
    while (NextEntry(context, &first_entry, &result)) {
      const size_t length = std::strlen(context->name);
      if (!IsFolderEntry(&context->file_header) && length > *longest) *longest = length;
      SeekArchive(context, context->next_block);
    }
    CloseArchive(context);
  }
  free(context);
  return result;
}
