// The listing of setup-unpack: text for a person, JSON for a script.
//
// Names are held in the Windows code page 1252 (the code page setup-pack
// writes and the installer's ANSI calls create files in on a western
// system) and shown as UTF-8. Time stamps are MS-DOS times: a date and a
// wall-clock time without a zone, shown as they are (ISO 8601 without an
// offset in JSON); setup-pack writes local time, or UTC under
// SOURCE_DATE_EPOCH.
#include "tools/unpack/archive_listing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "archive/format.h"
#include "port/port.h"

// Turns the headers of an archive into a listing, in aligned text or in JSON. WalkArchiveEntries
// opens the file, finds the archive and hands one shared context to a visitor for each file block.
// ListArchive passes ListEntry as that visitor, with a Listing that gathers totals and rendered
// entries, and prints after the walk has ended well. Names pass through PortUserText on the way
// out; the text form also replaces control characters, where JSON escapes them.
enum { kShownSize = 4 * kPathBufferSize, kNameColumn = 40 };

// The visitor borrows the context for the length of the call: the next block reuses it and the end
// of the walk frees it, so whatever must outlast the call has to be copied.
int WalkArchiveEntries(const char* system_path, void (*visit)(void* owner, const ExtractContext* context),
                       void* owner) {
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return kWalkNoMemory;
  InitExtractContext(context, "");
  int result = kWalkOk;
  if (OpenArchiveFile(context, system_path) != 0) {
    result = kWalkCannotOpen;
  } else if (LocateArchive(context) == kLocateNone || SkipMainHeader(context) != 0) {
    // A main header that cannot be skipped counts the same as no archive at all.
    result = kWalkNoArchive;
  } else {
    while (NextBlock(context, kEntryOrSubBlock) != 0) {
      if (context->last_block_type == kFileBlock) visit(owner, context);
      // Seeking to next_block passes over the packed data, and is done for sub-blocks too, so that
      // the next header is read from the right place.
      SeekArchive(context, context->next_block);
    }
    // NextBlock returns 0 at a regular end and at damage alike; walk_end tells them apart. By then
    // the entries before the damage have been visited, so a caller has to discard what it
    // gathered.
    if (context->walk_end == kWalkDamaged) result = kWalkIncomplete;
  }
  CloseArchiveFile(context);
  std::free(context);
  return result;
}

// Rewrites the converted text in place: out never runs ahead of in, since a replacement is no
// longer than what it replaces.
void ShowArchiveText(const char* system_text, int is_path, char* shown, size_t size) {
  if (PortUserText(system_text, is_path, shown, size) != kPortOk) {
    shown[0] = '\0';
    return;
  }
  size_t out = 0;
  for (size_t in = 0; shown[in] != '\0'; in++) {
    unsigned char c = static_cast<unsigned char>(shown[in]);
    unsigned char next = static_cast<unsigned char>(shown[in + 1]);
    if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
      shown[out++] = '?';
      in++;
    } else {
      shown[out++] = c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
    }
  }
  shown[out] = '\0';
}

// Characters (not bytes) of a UTF-8 text: what a terminal gives a column.
static size_t Characters(const char* text) {
  size_t count = 0;
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
    // Continuation bytes have the form 10xxxxxx and are not counted: C3 A9 is one character.
    if ((*c & 0xC0) != 0x80) count++;
  }
  return count;
}

// An MS-DOS time stamp as YYYY-MM-DD<separator>HH:MM:SS.
static void FormatDosTime(uint32_t dos_time, char separator, char* out, size_t size) {
  // Date in the high half, time in the low, seconds in steps of two: 0x58B16DAF gives 2024-05-17
  // 13:45:30. Fields are not range-checked, so 0 prints as 1980-00-00 00:00:00.
  uint32_t date = dos_time >> 16, time_of_day = dos_time & 0xFFFF;
  std::snprintf(out, size, "%04u-%02u-%02u%c%02u:%02u:%02u", ((date >> 9) & 0x7F) + 1980, (date >> 5) & 0x0F,
                date & 0x1F, separator, (time_of_day >> 11) & 0x1F, (time_of_day >> 5) & 0x3F,
                (time_of_day & 0x1F) * 2);
}

// A UTF-8 text as a JSON string: quotes, backslashes and control characters
// (C0, DEL, C1) escaped.
static void AppendJsonString(std::string* out, const char* text) {
  out->push_back('"');
  for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c != 0; c++) {
    unsigned code = *c;
    int control = code < 0x20 || code == 0x7F;
    if (code == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F) {  // a C1 control character
      code = *++c;
      control = 1;
    }
    if (code == '"' || code == '\\') {
      out->push_back('\\');
      out->push_back(static_cast<char>(code));
    } else if (control) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", code);
      out->append(escaped);
    } else {
      out->push_back(static_cast<char>(code));
    }
  }
  out->push_back('"');
}

// The owner that ListArchive passes through the walk. The sums are 64-bit because many 32-bit
// entry sizes can add up past 4 GB.
struct Listing {
  int json;
  uint64_t files;
  uint64_t size;
  uint64_t packed;
  std::string document;  // the entries so far, printed once the walk succeeded
};

// Every method other than stored reads "compressed"; JSON adds the number as method_code.
static const char* MethodName(const FileHeader* header) {
  return header->method == kMethodStored ? "stored" : "compressed";
}

// Counts every file block, folders included, as no attribute is tested here.
static void ListEntry(void* owner, const ExtractContext* context) {
  Listing* listing = static_cast<Listing*>(owner);
  const FileHeader* header = &context->file_header;
  const int solid = (header->flags & kEntrySolid) != 0;
  const int encrypted = (header->flags & kEntryEncrypted) != 0;
  const int split = (header->flags & (kEntryContinuedFromPrevious | kEntryContinuedInNext)) != 0;
  listing->files++;
  listing->size += header->unpacked_size;
  listing->packed += header->packed_size;
  if (listing->json) {
    char text[kShownSize];
    std::string& doc = listing->document;
    // The count was raised above, so 1 means the first entry, which takes no comma before it.
    doc += listing->files == 1 ? "\n    {" : ",\n    {";
    doc += "\"name\": ";
    // The buffer is reused for each piece, which works because each is appended before the next
    // overwrites it. A name that cannot be converted becomes "".
    AppendJsonString(&doc, PortUserText(context->name, 0, text, sizeof text) == kPortOk ? text : "");
    doc += ", \"path\": ";
    AppendJsonString(&doc, PortUserText(context->name, 1, text, sizeof text) == kPortOk ? text : "");
    std::snprintf(text, sizeof text,
                  ", \"size\": %u, \"packed_size\": %u, \"method\": \"%s\", \"method_code\": %u, "
                  "\"version\": \"%u.%u\", \"flags\": [",
                  header->unpacked_size, header->packed_size, MethodName(header), header->method,
                  header->format_version / 10, header->format_version % 10);
    doc += text;
    const char* separator = "";
    for (const char* flag : {solid ? "solid" : nullptr, encrypted ? "encrypted" : nullptr, split ? "split" : nullptr}) {
      if (flag == nullptr) continue;
      doc += std::string(separator) + "\"" + flag + "\"";
      separator = ", ";
    }
    char when[32];
    FormatDosTime(header->dos_time, 'T', when, sizeof when);
    std::snprintf(text, sizeof text, "], \"attributes\": %u, \"crc\": \"%08X\", \"time\": \"%s\"}",
                  header->attributes, header->data_crc, when);
    doc += text;
    return;
  }
  char shown[kShownSize];
  ShowArchiveText(context->name, 0, shown, sizeof shown);
  std::string flags;
  for (const char* flag : {solid ? "solid" : nullptr, encrypted ? "encrypted" : nullptr, split ? "split" : nullptr}) {
    if (flag != nullptr) flags += std::string(flags.empty() ? "" : ",") + flag;
  }
  if (flags.empty()) flags = "-";
  char when[32];
  FormatDosTime(header->dos_time, ' ', when, sizeof when);
  const size_t width = Characters(shown);
  char line[kShownSize + 128];
  // printf pads by bytes, so the gap is computed from characters: a name of 8 characters in 9
  // bytes gets 32 spaces. From 40 characters on there is no padding, and the later columns shift
  // right.
  std::snprintf(line, sizeof line, "%s%*s %10u %10u %-10s %2u.%u %-17s %08X %s\n", shown,
               width < kNameColumn ? static_cast<int>(kNameColumn - width) : 0, "", header->unpacked_size,
               header->packed_size, MethodName(header), header->format_version / 10, header->format_version % 10,
               flags.c_str(), header->data_crc, when);
  listing->document += line;
}

int ListArchive(const char* system_path, int json, FILE* out) {
  Listing listing = {};
  listing.json = json;
  const int result = WalkArchiveEntries(system_path, ListEntry, &listing);
  // Nothing has been written to out yet, so a failed walk leaves no partial listing.
  if (result != kWalkOk) return result;
  // An archive whose sizes add up to 0 gets ratio 0 instead of a division by zero; 250 packed of
  // 1000 gives 25.0.
  const double ratio = listing.size ? 100.0 * static_cast<double>(listing.packed) / static_cast<double>(listing.size) : 0;
  if (json) {
    std::fprintf(out,
                 "{\n  \"entries\": [%s%s],\n  \"totals\": {\"files\": %llu, \"size\": %llu, \"packed_size\": %llu}\n}\n",
                 listing.document.c_str(), listing.files ? "\n  " : "", static_cast<unsigned long long>(listing.files),
                 static_cast<unsigned long long>(listing.size), static_cast<unsigned long long>(listing.packed));
  } else {
    // These widths must match the line built in ListEntry; "ver" takes 4 because "%2u.%u" does.
    std::fprintf(out, "%-40s %10s %10s %-10s %-4s %-17s %-8s %s\n%s", "name", "size", "packed", "method", "ver",
                 "flags", "crc", "time", listing.document.c_str());
    char files[32];
    std::snprintf(files, sizeof files, "%llu %s", static_cast<unsigned long long>(listing.files),
                  listing.files == 1 ? "file" : "files");
    std::fprintf(out, "%-40s %10llu %10llu %.1f%% of the size\n", files, static_cast<unsigned long long>(listing.size),
                 static_cast<unsigned long long>(listing.packed), ratio);
  }
  return kWalkOk;
}
