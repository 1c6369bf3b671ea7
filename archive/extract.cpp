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
  if (PortFailureText(reason, sizeof reason) == kPortOk &&
      ComposePath(message, sizeof message, text, "\n", reason) == 0) {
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

// Decides whether the entry is installed, by what stands at its output path
// (kind, a PortPathKind) and the language choice.
static int EntryWanted(const ExtractContext* context, int kind) {
  const char* name = context->name;
  if (std::strcmp(name, kProduct.settings_file) == 0) return kind == kPortNothing;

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
    if (matched) return row->selected;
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

// ---- The commit plan ---------------------------------------------------------------

// Adds a step for `length` bytes of name (an entry's name, or the folder part
// of one). 0, or non-zero without memory.
static int AddStagedStep(ExtractContext* context, StagedAction action, const char* name, size_t length,
                         size_t cut) {
  const FileHeader* header = &context->file_header;
  const uint32_t name_size = static_cast<uint32_t>(length) + 1;
  if (context->staged_count == context->staged_capacity) {
    const uint32_t capacity = context->staged_capacity == 0 ? 64 : context->staged_capacity * 2;
    void* grown = realloc(context->staged_steps, capacity * sizeof(StagedStep));
    if (grown == nullptr) return 1;
    context->staged_steps = static_cast<StagedStep*>(grown);
    context->staged_capacity = capacity;
  }
  if (context->staged_names_capacity - context->staged_names_used < name_size) {
    uint32_t capacity = context->staged_names_capacity == 0 ? 4096 : context->staged_names_capacity * 2;
    while (capacity - context->staged_names_used < name_size) capacity *= 2;
    void* grown = realloc(context->staged_names, capacity);
    if (grown == nullptr) return 1;
    context->staged_names = static_cast<char*>(grown);
    context->staged_names_capacity = capacity;
  }
  StagedStep* step = &context->staged_steps[context->staged_count++];
  step->name_at = context->staged_names_used;
  step->dos_time = header->dos_time;
  step->attributes = header->attributes;
  step->cut = static_cast<uint16_t>(cut);
  step->action = action;
  std::memcpy(context->staged_names + context->staged_names_used, name, length);
  context->staged_names[context->staged_names_used + length] = '\0';
  context->staged_names_used += name_size;
  return 0;
}

// The target, the first `cut` bytes of name, kStagedSuffix, the rest of it.
// The run checks that every staged path fits before it plans one.
static void ComposeStagedPath(char* out, const char* target_dir, const char* name, size_t cut) {
  const size_t target_length = std::strlen(target_dir), name_length = std::strlen(name);
  if (target_length + name_length + kStagedSuffixLength > kPathMaxLength) {
    out[0] = '\0';
    return;
  }
  std::memcpy(out, target_dir, target_length);
  std::memcpy(out + target_length, name, cut);
  std::memcpy(out + target_length + cut, kStagedSuffix, kStagedSuffixLength);
  std::memcpy(out + target_length + cut + kStagedSuffixLength, name + cut, name_length - cut + 1);
}

// The final path of a step's name and the path it was staged at.
static void StepPaths(const ExtractContext* context, const StagedStep* step, char* final_path, char* staged) {
  const char* name = context->staged_names + step->name_at;
  ComposePath(final_path, kPathBufferSize, context->target_dir, name);
  ComposeStagedPath(staged, context->target_dir, name, step->cut);
}

// Gives up the staged file of an earlier entry of this name, whose file at
// the staged path a later entry of the same name replaces (Windows names
// meet without regard to case; the exact name is looked for first).
static void DropEarlierStep(ExtractContext* context) {
  for (int exact = 1; exact >= 0; exact--) {
    for (uint32_t i = context->staged_count; i-- > 0;) {
      StagedStep* step = &context->staged_steps[i];
      const char* name = context->staged_names + step->name_at;
      if (step->action != kStagedRename && step->action != kStagedInFolderFile) continue;
      const int same = exact ? std::strcmp(name, context->name) == 0
                             : EqualIgnoringCase(name, context->name, kPathBufferSize);
      if (same) {
        step->action = kStagedDropped;
        return;
      }
    }
  }
}

// Removes what the run staged and did not put in place, from the last step
// back to the one at `from`: files first, then the folders that held them,
// which are empty by then. Only what the run made itself is removed.
static void DiscardStagedFiles(ExtractContext* context, uint32_t from) {
  for (uint32_t i = context->staged_count; i-- > from;) {
    StagedStep* step = &context->staged_steps[i];
    PathBuffer final_path, staged;
    StepPaths(context, step, final_path, staged);
    switch (step->action) {
      case kStagedRename:
      case kStagedInFolderFile: PortDiscard(staged); break;
      case kStagedInFolderDir:
      case kStagedFolder: PortRemoveEmptyFolder(staged); break;
      default: continue;
    }
    step->action = kStagedDropped;
  }
}

// The commit, in archive order: deletes the unselected language files,
// stamps the kept settings file, renames each staged file over its final
// name and each new folder to its name. Only plain files are deleted or
// stamped: what became a link or a folder since the entry was planned is
// left alone. A refused rename shows the file error with the full path, and
// what is staged still is removed: kExtractEntryFailed.
static ExtractResult CommitStagedFiles(ExtractContext* context) {
  for (uint32_t i = 0; i < context->staged_count; i++) {
    const StagedStep* step = &context->staged_steps[i];
    PathBuffer final_path, staged;
    StepPaths(context, step, final_path, staged);
    int refused = 0;
    switch (step->action) {
      case kStagedDelete:
        if (PortPathKindOf(final_path) == kPortPlainFile) PortDelete(final_path);
        break;
      case kStagedStampKept:
        if (PortPathKindOf(final_path) == kPortPlainFile) {
          PortSetDosTime(final_path, step->dos_time);
          PortSetAttributes(final_path, step->attributes);
        }
        break;
      case kStagedRename: refused = PortReplaceFile(staged, final_path) != kPortOk; break;
      case kStagedFolder: refused = PortRenameNew(staged, final_path) != kPortOk; break;
      default: break;
    }
    if (refused) {
      ShowFileError(context, final_path);
      DiscardStagedFiles(context, i);
      return kExtractEntryFailed;
    }
  }
  return kExtractOk;
}

static void FreeStagedPlan(ExtractContext* context) {
  free(context->staged_steps);
  free(context->staged_names);
  context->staged_steps = nullptr;
  context->staged_names = nullptr;
  context->staged_count = context->staged_capacity = 0;
  context->staged_names_used = context->staged_names_capacity = 0;
}

// ---- Where an entry's new file goes -------------------------------------------------

// The folders the run put files in, as it goes: entries come folder by
// folder, so where the folder of the entry before went holds for the next.
struct OutputFolders {
  PathBuffer last_parent;  // holds the file staged last; "" at first
  size_t last_cut;         // its staged path's cut, for a file in a new folder; 0 beside
  // The last folder the run knows nothing stood in ("" none yet): one it
  // made, or one in a new folder. The names in it need no look before they
  // are staged (under Wine a look at a name that is not there reads the
  // whole folder).
  PathBuffer made;
};

// The staged folder that holds the entry's folder (folder_length bytes of its
// name): the length of its name, or 0 when none does.
static size_t StagedFolderOf(const ExtractContext* context, size_t folder_length) {
  for (uint32_t i = context->staged_count; i-- > 0;) {
    const StagedStep* step = &context->staged_steps[i];
    if (step->action != kStagedFolder) continue;
    const size_t length = step->cut;
    if (length <= folder_length && (length == folder_length || context->name[length] == '\\') &&
        EqualIgnoringCase(context->staged_names + step->name_at, context->name, length)) {
      return length;
    }
  }
  return 0;
}

// Makes the levels of the entry's folder below the new folder of `cut` bytes
// (the folder itself made already) under the staged path, each one made a
// step. 0, or non-zero without memory.
static int MakeLevelsInStagedFolder(ExtractContext* context, size_t cut, size_t folder_length) {
  for (size_t end = cut + 1; end <= folder_length; end++) {
    if (end < folder_length && context->name[end] != '\\') continue;
    PathBuffer level_name, staged;
    std::memcpy(level_name, context->name, end);
    level_name[end] = '\0';
    ComposeStagedPath(staged, context->target_dir, level_name, cut);
    if (PortCreateDirectory(staged) == kPortOk &&
        AddStagedStep(context, kStagedInFolderDir, context->name, end, cut) != 0) {
      return 1;
    }
  }
  return 0;
}

// Decides where the entry's file is staged, making the folders on the way:
// inside a new folder when its folder is one the run stages or has to make
// (the first missing level is made under its staged name), else beside its
// final name in the existing folder (or, when a folder cannot be made so, in
// folders made under their final names). Sets *cut for ComposeStagedPath.
// 0; 1 without memory; 2 when a folder on the way cannot be made (its
// reason kept).
static int PlaceStagedFile(ExtractContext* context, const char* output_path, OutputFolders* folders,
                           size_t* cut) {
  PathBuffer parent;
  HoldingFolder(output_path, parent);
  const size_t name_length = std::strlen(context->name);
  *cut = name_length;
  if (parent[0] == '\0') return 0;
  if (std::strcmp(parent, folders->last_parent) == 0) {
    if (folders->last_cut != 0) *cut = folders->last_cut;
    return 0;
  }
  const size_t target_length = std::strlen(context->target_dir);
  const int in_target = NameOffset(output_path) <= target_length;
  // A file in the target itself has no folder of its own; the host
  // normally made the target already.
  // A folder that could not be made is the reason the file cannot be.
  if (in_target && MakeDirectoryPath(parent) != kDirectoryMade && !PortIsDirectory(parent)) return 2;
  const size_t folder_length = in_target ? 0 : std::strlen(parent) - target_length;
  size_t in_folder = in_target ? 0 : StagedFolderOf(context, folder_length);
  if (in_folder == 0 && !in_target) {
    // The first level of the folder that is not there yet.
    for (size_t end = 1; end <= folder_length && in_folder == 0; end++) {
      if (end < folder_length && context->name[end] != '\\') continue;
      PathBuffer level_name, level;
      std::memcpy(level_name, context->name, end);
      level_name[end] = '\0';
      ComposePath(level, sizeof level, context->target_dir, level_name);
      if (PortPathKindOf(level) != kPortNothing) continue;
      PathBuffer staged;
      ComposeStagedPath(staged, context->target_dir, level_name, end);
      if (PortCreateDirectory(staged) == kPortOk) {
        if (AddStagedStep(context, kStagedFolder, context->name, end, end) != 0) return 1;
        in_folder = end;
      } else if (MakeDirectoryPath(parent) == kDirectoryMade) {
        // Something stands at the staged name (a killed run's folder): the
        // folders are made as they are, and the file goes beside its name.
        std::memcpy(folders->made, parent, std::strlen(parent) + 1);
      } else if (!PortIsDirectory(parent)) {
        return 2;
      }
      break;
    }
  }
  if (in_folder != 0) {
    if (MakeLevelsInStagedFolder(context, in_folder, folder_length) != 0) return 1;
    *cut = in_folder;
    std::memcpy(folders->made, parent, std::strlen(parent) + 1);
  }
  std::memcpy(folders->last_parent, parent, std::strlen(parent) + 1);
  folders->last_cut = in_folder;
  return 0;
}

// Creates the entry's staged file (into staged), made new, never through a
// link. A plain file at the staged path is a killed run's leftover, or the
// staged file of an earlier entry of the same name, and goes first; a link
// or a folder there is left, and the file cannot be created. Null when it
// cannot, or *no_memory set when the plan cannot grow.
static FILE* CreateStagedFile(ExtractContext* context, const char* output_path, OutputFolders* folders,
                              char* staged, int* no_memory) {
  size_t cut = 0;
  const int placed = PlaceStagedFile(context, output_path, folders, &cut);
  if (placed != 0) {
    *no_memory = placed == 1;
    return nullptr;
  }
  ComposeStagedPath(staged, context->target_dir, context->name, cut);
  FILE* output = nullptr;
  PortResult created = PortCreateNew(staged, &output);
  if (created != kPortOk && PortPathKindOf(staged) == kPortPlainFile && PortDiscard(staged) == kPortOk) {
    DropEarlierStep(context);
    created = PortCreateNew(staged, &output);
  }
  if (created != kPortOk) return nullptr;
  const StagedAction action = cut == std::strlen(context->name) ? kStagedRename : kStagedInFolderFile;
  if (AddStagedStep(context, action, context->name, std::strlen(context->name), cut) != 0) {
    fclose(output);
    PortDiscard(staged);
    *no_memory = 1;
    return nullptr;
  }
  return output;
}

// Non-zero once the host asked the run to stop.
static int StopRequested(const ExtractContext* context) {
  const ExtractHost* host = context->host;
  return host != nullptr && host->stop_requested != nullptr && *host->stop_requested != 0;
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

int OpenArchiveFile(ExtractContext* context, const char* path) {
  if (PortOpenShared(path, "rb", kPortDenyWriters, &context->archive_stream) != kPortOk) return 1;
  context->archive_read_buffer = static_cast<char*>(malloc(kArchiveReadBuffer));
  if (context->archive_read_buffer != nullptr) {
    setvbuf(context->archive_stream, context->archive_read_buffer, _IOFBF, kArchiveReadBuffer);
  }
  return 0;
}

void CloseArchiveFile(ExtractContext* context) {
  if (context->archive_stream != nullptr) fclose(context->archive_stream);
  context->archive_stream = nullptr;
  free(context->archive_read_buffer);
  context->archive_read_buffer = nullptr;
}

// ---- The steps of one run ---------------------------------------------------------

// Opens the setup file, finds the archive behind the main header and takes
// the window. kExtractOk, or what the run ends with (nothing left open).
static ExtractResult OpenArchive(ExtractContext* context) {
  if (OpenArchiveFile(context, context->archive_path) != 0) return kExtractNoArchive;
  ExtractResult result = kExtractOk;
  if (LocateArchive(context) == kLocateNone || SkipMainHeader(context) != 0) {
    result = kExtractNoArchive;
  } else {
    context->window_buffer = static_cast<unsigned char*>(calloc(kWindowSize, 1));
    if (context->window_buffer == nullptr) result = kExtractNoWindow;
  }
  if (result != kExtractOk) CloseArchiveFile(context);
  return result;
}

static void CloseArchive(ExtractContext* context) {
  free(context->window_buffer);
  context->window_buffer = nullptr;
  CloseArchiveFile(context);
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
  int path_usable;    // fits with kStagedSuffix, and the name is a plain file inside the target
  int path_writable;  // usable, and no link stands among the folders on the way
  int found;          // what stands at the output path (PortPathKind), when writable
  int version_ok;     // the entry's version is one the run extracts
  int write;          // its bytes go to a file (or, verifying, are discarded)
  PathBuffer staged;  // where its new file is, once created
};

// Decides the entry's path and whether it is written, and plans what the
// commit does to an unselected language file or a kept settings file found
// at the path. Sets skip_output for an entry that is not wanted. 0, or
// non-zero when the plan cannot grow.
static int PlanEntry(ExtractContext* context, EntryTarget* entry, FolderLook* last_look,
                     const OutputFolders* folders) {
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
  // plain file on Windows, or not fit a PathBuffer with the staged file's
  // suffix, is a file that cannot be created.
  entry->path_usable = path_fits && std::strlen(entry->output_path) + kStagedSuffixLength <= kPathMaxLength &&
                       !IsUnsafeEntryName(context->name);
  // A link below the target is never followed, whoever put it there (a
  // folder such as C:\Polaxenor is writable by every user): no file is
  // created, replaced, deleted or stamped through one, and an entry whose
  // path meets one is a file that cannot be created. The folders on the
  // way are looked at whenever the entry's folder is not the previous
  // entry's, the name itself once for every entry.
  entry->path_writable =
      entry->path_usable && (verify_only || !LinkAmongFolders(context->target_dir, entry->output_path, last_look));
  PathBuffer folder;
  HoldingFolder(entry->output_path, folder);
  const int in_new_folder = folder[0] != '\0' && std::strcmp(folder, folders->made) == 0;
  entry->found = verify_only || !entry->path_writable || in_new_folder ? kPortNothing
                                                                       : PortPathKindOf(entry->output_path);
  const int wanted = verify_only || !entry->path_usable || EntryWanted(context, entry->found);
  context->skip_output = !wanted;
  entry->version_ok = header->format_version >= kVersionMin && header->format_version <= kVersionMax;
  entry->write = wanted && entry->version_ok;
  if (wanted || entry->found != kPortPlainFile) return 0;
  const int settings = std::strcmp(context->name, kProduct.settings_file) == 0;
  const size_t length = std::strlen(context->name);
  return AddStagedStep(context, settings ? kStagedStampKept : kStagedDelete, context->name, length, length);
}

// Folders and volume labels have no data to install.
static int IsFolderEntry(const FileHeader* header) {
  return (header->attributes & (kAttributeVolumeLabel | kAttributeDirectory)) != 0;
}

// A file already at the output path is replaced only where it could be
// written in place: a read-only one is refused, as a delete of it is on
// Windows, and so is one that another process holds open without letting
// others write. It
// is asked now, before the entry's data, so that the run fails (and nothing
// is put in place) instead of stopping in the middle of the commit; the
// failed open keeps the system's reason for the message.
static int OldFileReplaceable(const EntryTarget* entry) {
  if (entry->found != kPortPlainFile) return 1;
  if (PortIsReadOnly(entry->output_path)) return 0;
  FILE* old_file = nullptr;
  if (PortOpenShared(entry->output_path, "r+b", kPortDenyNone, &old_file) != kPortOk) return 0;
  fclose(old_file);
  return 1;
}

// Opens the staged file a written entry's bytes go to (a test run needs
// none). Only a plain file, or nothing, at the output path is replaced: a
// link, a folder or a device there is a file that cannot be created. 0, with
// the message shown, when it cannot be created (the entry then runs in skip
// mode); -1 when the plan cannot grow.
static int OpenEntryOutput(ExtractContext* context, EntryTarget* entry, OutputFolders* folders) {
  // The reason a message gives is that of this entry's own calls; the calls
  // that fail on the way to an output that opens (a leftover in its place)
  // are no reason for anything later.
  PortForgetFailure();
  if (context->verify_only) return 1;
  int no_memory = 0;
  if (entry->path_writable && (entry->found == kPortNothing || entry->found == kPortPlainFile) &&
      OldFileReplaceable(entry)) {
    context->output_stream = CreateStagedFile(context, entry->output_path, folders, entry->staged, &no_memory);
  }
  if (context->output_stream != nullptr) {
    PortForgetFailure();
    return 1;
  }
  // A link, a folder or a device in the file's own place is what the new
  // file met.
  if (entry->path_writable && entry->found != kPortNothing && entry->found != kPortPlainFile) PortKeepExists();
  entry->write = 0;
  if (no_memory) return -1;
  ShowFileError(context, entry->output_path);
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

// Checks the entry's checksum, stamps and closes its staged file. 1 when it
// passed, 0 when its checksum failed, -1 when its file could not be written
// (the message shown, unless the run was stopped; its staged file removed).
static int FinishEntry(ExtractContext* context, const EntryTarget* entry, int stopped) {
  const FileHeader* header = &context->file_header;
  const int staged_file = context->output_stream != nullptr;
  // A write that fell short (a full disk), during the entry or for what the
  // output stream still buffers and writes only now, is the target's
  // failure, not the archive's; the flush keeps the system's reason.
  const int write_failed =
      staged_file && (ferror(context->output_stream) || PortFlushStream(context->output_stream) != kPortOk);
  // The checksum is that of every entry whose data was decoded, written or
  // not; an entry of another version was not looked at.
  int failed = stopped || write_failed || (entry->version_ok && !ChecksumPasses(context));
  // A written file is stamped through its own stream before it is closed;
  // should that fail, by its path. The rename keeps both.
  int stamped = 0;
  if (!failed && staged_file) {
    stamped = PortStampOutput(context->output_stream, header->dos_time, header->attributes) == kPortOk;
  }
  CloseOutput(context);
  const char* staged = entry->staged;
  if (failed) {
    if (!stopped) ShowFileError(context, context->name);
    if (staged_file) {
      PortDiscard(staged);
      context->staged_steps[context->staged_count - 1].action = kStagedDropped;
    }
    return write_failed ? -1 : 0;
  }
  if (staged_file && !stamped) {
    PortSetDosTime(staged, header->dos_time);
    PortSetAttributes(staged, header->attributes);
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
  OutputFolders folders = {"", 0, ""};
  FolderLook last_look = {"", 0};
  context->split_after = 0;
  while (result == kExtractOk && NextEntry(context, &first_entry, &result)) {
    EntryTarget entry;
    if (PlanEntry(context, &entry, &last_look, &folders) != 0) {
      result = kExtractNoCopyBuffer;
      break;
    }
    if (!entry.version_ok) result = kExtractEntryFailed;
    if (IsFolderEntry(&context->file_header)) {
      SeekArchive(context, context->next_block);
      continue;
    }
    context->output_stream = nullptr;
    if (entry.write) {
      const int opened = OpenEntryOutput(context, &entry, &folders);
      if (opened < 0) {
        result = kExtractNoCopyBuffer;
        break;
      }
      if (opened == 0) result = kExtractEntryFailed;
    }
    if (!entry.write) context->skip_output = 1;
    const ExtractResult transferred = TransferEntry(context, entry.version_ok);
    if (transferred != kExtractOk) result = transferred;
    const int stopped = StopRequested(context);
    if (stopped) result = kExtractStopped;
    const int finished = FinishEntry(context, &entry, stopped);
    if (stopped) {
      // The run ends here, its staged files removed below.
    } else if (finished < 0) {
      result = kExtractEntryFailed;
    } else if (finished == 0) {
      if (context->verify_only) {
        checksum_failures++;
      } else {
        result = kExtractBadChecksum;
      }
    }
  }
  if (result == kExtractOk && StopRequested(context)) result = kExtractStopped;
  if (result == kExtractOk && checksum_failures > 0) result = kExtractBadChecksum;
  CloseArchive(context);
  // Nothing under a final name changed so far; now everything does, or
  // nothing.
  if (result == kExtractOk) result = CommitStagedFiles(context);
  else DiscardStagedFiles(context, 0);
  FreeStagedPlan(context);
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
