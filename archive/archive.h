// The payload archive: its layout inside the setup file, the records it is
// read into, and the extraction run that installs it.
//
// The setup file is a Windows executable with a RAR archive (block format of
// RAR 2.x, compression version 2.0) appended directly behind its sections:
//
//   offset 0            the executable's own bytes (nothing records the
//   |                   archive's offset; LocateArchive finds it)
//   |
//   R                   marker block  "Rar!" 1A 07 00                  7 bytes
//   R+7                 main header   (MainHeader)                13+ bytes
//   ...                 file header   (FileHeader) + name       32+n bytes
//                       data area     packed_size bytes (compressed, maybe
//                                     enciphered; solid across entries)
//                       ... further file headers, sub-blocks (0x77),
//                       other blocks ...
//                       end-of-archive block (0x7B), 7 bytes: the walk ends
//                       here (setup-pack always writes it); or, from an older
//                       writer, a closing block (0x79) that ends where the
//                       file ends
//   C                   a signed setup file's certificate table (PE security
//                       data directory): outside the signature's hash, so the
//                       archive is read as if the file ended at C
//
// A bare archive has R = 0. The older form (format 1) has no marker block: the
// main header starts at the signature "RE~^" and the file holds "RSFX" at
// offset 28. The blocks' fields, the scan's reach and the PE fields that give
// C are in archive/format.h; the writer side (archive_writer.h) writes them
// from there too.
//
// What the walk trusts. A damaged copy of a setup file (cut short, a bit
// flipped, bytes spliced in) must never pass for a whole one, so the walk
// takes nothing on faith that it uses:
// - The main header, every file header and the end-of-archive block carry a
//   header checksum (the low half of the complemented CRC-32 of the header
//   from its third byte to its end), and it must match. Where a header holds
//   more than its fixed fields and name, the checksum may cover the whole
//   header or end with the fixed fields (the main header) or the name (a file
//   header): either counts. The older form's main header has the signature
//   in the checksum's place and none to check. Blocks the walk passes over
//   (sub-blocks, the closing block, other types) are not looked into beyond
//   their sizes.
// - Every file header has the data area flag (0x8000), and its header_size
//   holds the fixed fields and the whole name.
// - Every block lies whole inside the file (in a signed file, before its
//   certificate table): a header cut off or a size reaching past the end is
//   damage, not the end.
// - The walk ends at the end-of-archive block. A file that ends without one
//   is whole only when its last block is an older writer's closing block
//   (0x79) that ends exactly at the end of the file, as the shipped payload
//   does; one that ends behind an entry, a sub-block or the main header
//   cannot be told from a copy cut on a block boundary and is damage.
// The run turns damage into kExtractNoArchive, the result of a file that
// holds no complete archive. The data checksums of the entries are the run's
// (ExtractEntries).
#ifndef QZ_ARCHIVE_ARCHIVE_H
#define QZ_ARCHIVE_ARCHIVE_H

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "archive/format.h"
#include "decode/huffman.h"
#include "decode/stream_format.h"
#include "setup/product.h"

// ---- Headers as read ---------------------------------------------------------

struct MainHeader {
  uint16_t header_crc;
  uint8_t block_type;
  uint16_t flags;
  uint16_t header_size;
  uint16_t reserved_1;
  uint32_t reserved_2;
};

struct FileHeader {
  uint16_t header_crc;
  uint8_t block_type;
  uint16_t flags;
  uint16_t header_size;
  uint32_t packed_size;
  uint32_t unpacked_size;
  uint8_t host_system;
  uint32_t data_crc;
  uint32_t dos_time;
  uint8_t format_version;
  uint8_t method;
  uint16_t name_length;
  uint32_t attributes;
};

// ---- What the run reports to its caller -----------------------------------

// ExtractResult: the result of a run.
//   0   every entry of the archive was processed
//   1   no memory for the context; or an entry's version lies outside 13..20;
//       or an output file cannot be created or written, as on a full disk,
//       or put in place (the latter after the entry, or at the end)
//   2   the setup file cannot be opened, holds no archive, or its first entry
//       continues a previous volume; or the walk ends inside a volume set;
//       or the walk met damage (see "What the walk trusts" above)
//   3   an entry's data did not match its checksum
//   4   the host asked the run to stop (stop_requested)
//   9   no memory for the window
//  -1   no memory for the stored copy's buffer or for the list of staged files
// Whatever the run ends with but 0, the target is as it was: every file is
// written beside its final name first and put in place only once the whole
// archive was read and every checksum passed (see "Staged files" below). Only
// a rename refused at that last step (result 1) leaves the entries before it
// in place.
typedef int32_t ExtractResult;
enum : int32_t {
  kExtractOk = 0,
  kExtractEntryFailed = 1,
  kExtractNoArchive = 2,
  kExtractBadChecksum = 3,
  kExtractStopped = 4,
  kExtractNoWindow = 9,
  kExtractNoCopyBuffer = -1,
};

// The caller's side of a run: the dialog, or a command-line tool. The run
// shows each entry's name as a status line and each failed file as a message
// (the text in the interface language, the path or name as caption).
struct ExtractHost {
  void* owner;  // the dialog window or the tool's state, handed back below
  void (*show_status)(void* owner, const char* entry_name);
  void (*show_message)(void* owner, const char* text, const char* caption);
  const char* password;  // archive password, at most 127 characters; "" none
  int verify_only;  // non-zero: decode and check every entry, create nothing
  // Called each time the run has produced a piece of an entry's output
  // (written, or decoded without output), at least every 1 MiB: a status
  // line can keep up during a long entry. May be null.
  void (*output_flushed)(void* owner);
  // When set and non-zero (a signal handler sets it), the run stops at the
  // next piece of output, removes its staged files and gives kExtractStopped.
  // Once the staged files are being put in place it is no longer looked at:
  // that step is short, and stopping inside it would leave half an update.
  const volatile std::sig_atomic_t* stop_requested;
};

// ---- Staged files ------------------------------------------------------------

// Each output is written to a new file beside its final name, the final path
// plus this suffix, and renamed over the final name when the run has read the
// whole archive and every checksum passed. A killed run leaves such files;
// the next run removes a plain file it finds at a name it stages to. The
// staged path must fit a PathBuffer too, which keeps the final path this much
// shorter.
constexpr char kStagedSuffix[] = ".qz~";
enum { kStagedSuffixLength = sizeof kStagedSuffix - 1 };

// A folder the run has to make is made under its staged name too (the
// folder's path plus the suffix), with everything below it under the final
// names, and renamed to its final name at the end: one rename for a whole
// new folder.
//
// What the run does to one name of the target once the archive checked out,
// in archive order: the plan of the commit, one record per name it touches.
// A name's staged path is the target, the name with kStagedSuffix put in at
// `cut` (its end for a file beside its final name, the end of the new folder
// it lies in otherwise).
enum StagedAction : uint8_t {
  kStagedDropped = 0,       // planned, then given up (a later entry of the name)
  kStagedRename = 1,        // the staged file renamed over the file at the name
  kStagedDelete = 2,        // an unselected language file, deleted
  kStagedStampKept = 3,     // the kept settings file, given the entry's stamp
  kStagedFolder = 4,        // a new folder, renamed to its name (never over anything)
  kStagedInFolderFile = 5,  // a file in a new folder: it moves with the folder
  kStagedInFolderDir = 6,   // a folder in a new folder, likewise
};
struct StagedStep {
  uint32_t name_at;  // the name in the run's name pool
  uint32_t dos_time;
  uint32_t attributes;
  uint16_t cut;
  uint8_t action;  // StagedAction
};

// ---- The run's state --------------------------------------------------------

enum {
  kInputBufferSize = 8192,
  kInputCarry = 32,  // bytes kept from the end of the buffer by a later fill
  kPasswordSize = 128,
};

// The one record of an extraction run, zero-filled when the run starts.
struct ExtractContext {
  // Archive headers.
  unsigned char marker[kMarkerSize];
  MainHeader main_header;
  FileHeader file_header;
  uint8_t last_block_type;

  // Run parameters (borrowed texts) and the host.
  char* target_dir;  // ends in '\' once the run has started
  const char* archive_path;
  unsigned char* window_buffer;
  const ExtractHost* host;

  // The entry's name after normalisation: '\' separators, at most 259 bytes.
  PathBuffer name;

  // Archive stream, and the read buffer OpenArchiveFile gave it (nullptr when
  // the stream keeps the C runtime's own).
  FILE* archive_stream;
  char* archive_read_buffer;
  uint16_t split_after;  // 0x0002 of the last file entry processed

  // Entry mode.
  int32_t skip_output;
  // A test run (the host's verify_only): every entry is decoded and checked
  // and no byte is written anywhere.
  int32_t verify_only;
  char password[kPasswordSize];

  // Walk positions.
  int32_t block_start;
  int32_t next_block;
  // No byte at or behind this file offset is read, and every block must end
  // before it: the certificate table of a signed setup file, else the end of
  // the file (set by LocateArchive); 0 not known.
  uint32_t archive_end;
  // How the walk ended (WalkEnd), and the type of the last block whose header
  // it read, whatever it did with it.
  int32_t walk_end;
  uint8_t walked_type;
  // Where the archive stream stands, kept by the walk's reads and seeks
  // (ReadArchiveBytes, SeekArchive); -1 not known, as InitExtractContext
  // leaves it.
  long archive_at;

  // The commit plan (StagedStep, in archive order) and the pool of the names
  // it touches, allocated by the run as it grows and freed when it ends.
  StagedStep* staged_steps;
  uint32_t staged_count;
  uint32_t staged_capacity;
  char* staged_names;
  uint32_t staged_names_used;
  uint32_t staged_names_capacity;

  // Entry transfer state.
  FILE* input_stream;
  FILE* output_stream;
  int32_t packed_left;
  int32_t unpacked_left;
  uint32_t data_checksum;
  int32_t encryption_version;
  int32_t format;

  // Cipher state around the CRC table, which it reads.
  uint32_t key_words[4];
  uint32_t crc_table[256];
  unsigned char substitution[256];
  // The state that keying with entry_key_password leaves, kept by KeyEntry:
  // it depends on the password alone, and keying costs up to 16,384 walks of
  // the substitution table for a 127-character password.
  int32_t entry_key_ready;
  char entry_key_password[kPasswordSize];
  uint32_t entry_key_words[4];
  unsigned char entry_key_substitution[256];

  // Decoder state.
  unsigned char* window;
  uint32_t write_pos;
  uint32_t flushed_pos;
  uint32_t bit_window;
  uint32_t last_symbol;
  unsigned char input_buffer[kInputBufferSize];
  unsigned char previous_lengths[kPreviousLengthsSize];
  uint32_t input_pos;
  uint32_t input_bit;
  uint32_t input_fill;
  // End of the bytes the entry's packed data really put into input_buffer,
  // and whether that data is used up; they bound the decoding of damaged
  // input and the trailing table check (input_fill says less once a later
  // fill got nothing).
  uint32_t input_end;
  int32_t input_exhausted;
  uint32_t prev_match_distance;
  uint32_t prev_match_length;
  uint32_t match_length;
  uint32_t match_distance;
  uint32_t recent_distances[4];
  uint32_t recent_count;
  HuffmanTable* channel_codes[kChannelCount];
  int32_t audio_flag;
  int32_t channel_count;
  int32_t current_channel;
  HuffmanTable prelude_code;
  HuffmanTable literal_code;
  HuffmanTable distance_code;
  HuffmanTable repeat_code;
  HuffmanTable channel_code_storage[kChannelCount];
};

// ---- Extraction run ----------------------------------------------------------

// Installs the archive found in archive_path into target_dir, which gains a
// trailing '\' in place (the caller leaves room for it). host is required;
// its callbacks may be null. See ExtractResult.
ExtractResult ExtractArchive(const ExtractHost* host, const char* archive_path,
                             char* target_dir);

// The length of the longest name of the archive's file entries (folders and
// volume labels, which make no file, aside) into *longest, from a walk over
// the headers alone: what a target must leave room for before anything is
// written. kExtractOk, or the result the run would end with before its first
// entry (kExtractNoArchive, kExtractNoWindow, kExtractEntryFailed without
// memory); *longest then counts the entries walked until then.
ExtractResult LongestEntryName(const char* archive_path, size_t* longest);

// The per-entry loop of ExtractArchive, on a prepared context.
ExtractResult ExtractEntries(ExtractContext* context);

// Prepares a zero-filled context the way the run does: channel-code
// references, CRC table, password. For the tools and tests that walk or
// decode without a run.
void InitExtractContext(ExtractContext* context, const char* password);

// Shows the "cannot install" message with the given caption through the host;
// a second line gives the system's reason (PortFailureText, at most
// kFailureTextSize bytes) when a file call of the entry failed.
enum { kFailureTextSize = 256 };
void ShowFileError(ExtractContext* context, const char* caption);

// ---- Archive location and block walk ----------------------------------------

// The file offset of a PE file's certificate table (the security entry of the
// optional header's data directories, PE32 or PE32+), or 0 when the file is no
// PE or carries none. Reads the file's headers and puts the stream back where
// it stood.
uint32_t CertificateTableOffset(FILE* stream);

// Reads up to count bytes at the stream's position, as fread does, but none
// at or behind archive_end: there the archive ends like a file cut short.
size_t ReadArchiveBytes(ExtractContext* context, FILE* stream, void* buffer, size_t count);

// Moves the archive stream to a file offset, as fseek from the start does;
// where the stream stands there already, nothing happens. The C runtime's
// fseek drops what it has buffered and asks the system even then, and the
// walk seeks to where it stands for nearly every entry. Whoever moves the
// stream between LocateArchive and the end of the walk moves it here, so
// that archive_at stays true. 0, or non-zero when fseek fails.
int SeekArchive(ExtractContext* context, long offset);

// What LocateArchive found. On success format and main_header are set and
// the stream stands behind the main header's 13 fixed bytes.
enum LocateResult {
  kLocateNone = 0,         // no archive, no memory for the scan, fewer than 7
                           // bytes, or a marker at the position whose main
                           // header cannot be read whole
  kLocateAtStart = 1,      // marker block at the position; not a volume
  kLocateVolume = 2,       // marker block (at the position or found by the
                           // scan); a volume
  kLocateScanned = 3,      // found by the scan: the older signature, or a
                           // marker block, no volume
};

// Opens a setup file or an archive for the walk into the context's
// archive_stream: for reading, writers kept out, with a read buffer of
// kArchiveReadBuffer bytes of the context's own (the C runtime's is 4 KiB, a
// system call for every one, and under Wine more; glibc takes the size of a
// buffer only with the buffer). 0, or 1 when it cannot be opened; without
// memory for the buffer the stream keeps the runtime's. CloseArchiveFile
// closes the stream and frees the buffer.
enum { kArchiveReadBuffer = 64 * 1024 };
int OpenArchiveFile(ExtractContext* context, const char* path);
void CloseArchiveFile(ExtractContext* context);

// Finds the archive from the stream's position on. First sets archive_end
// from the file's certificate table or its length, so the scan and every
// later read stop there.
LocateResult LocateArchive(ExtractContext* context);

// Moves the stream from behind the main header's 13 fixed bytes (where
// LocateArchive leaves it) to behind the whole main header, reading the
// rest for the header checksum. Non-zero when header_size says less than
// those 13 bytes (no main header), when the header runs past the end of the
// file, or when its checksum does not match (marker form only): the file
// then holds no archive.
int SkipMainHeader(ExtractContext* context);

// Reads one fixed header from the stream: kind 0x73 13 bytes into main_header,
// kind 0x74 32 bytes into file_header. Returns the number of bytes read.
int ReadFixedHeader(ExtractContext* context, int kind);

// What NextBlock is asked for: a block type in the low byte (kAnyBlock: the
// next block of any type), with kAlsoSubBlocks sub-blocks as well.
enum BlockRequest {
  kAnyBlock = 0,
  kAlsoSubBlocks = 0x8000,
  kEntryOrSubBlock = kAlsoSubBlocks | kFileBlock,  // what the extraction walks by
};

// How the walk ended, in walk_end: soundly (at the end-of-archive block, or
// at the end of the file right behind an older writer's closing block), or
// at damage (see "What the walk trusts").
enum WalkEnd { kWalkGoing = 0, kWalkEnded = 1, kWalkDamaged = 2 };

// Walks to the next block the request asks for. Returns 0 at the end of the
// walk, with walk_end saying how it ended; else the header bytes read (32 +
// name length, capped at 259, for a file header, whose checksum was read
// whole; the stream then stands behind the whole header). The walk ends
// soundly at the end-of-archive block (last_block_type then 0x7B, the stream
// back at its start) and at archive_end behind a closing block; it ends at
// damage on a header whose checksum does not match, a file header without
// the data area flag or too short for its name, a header cut off, a header
// size below 7, a block reaching past archive_end or not behind the one
// before, and at the end of the file behind any other block.
int NextBlock(ExtractContext* context, int request);

// Converts the attributes of foreign hosts and turns '/' in name into '\'.
void NormaliseEntry(ExtractContext* context);

// ---- Checksums ---------------------------------------------------------------

void BuildCrcTable(uint32_t crc_table[256]);
uint32_t Crc32Update(const uint32_t crc_table[256], uint32_t running,
                     const unsigned char* bytes, size_t count);
uint16_t LegacySum16(uint16_t running, const unsigned char* bytes, size_t count);
enum { kChecksumLegacy = 1, kChecksumCrc32 = 2 };
uint32_t DataChecksum(const ExtractContext* context, uint32_t running,
                      const unsigned char* bytes, size_t count, int kind);

// ---- Packed input, output and stored entries --------------------------------

// Delivers up to count packed bytes of the current entry (never more than
// packed_left), deciphered when the entry calls for it; 0 once they are used
// up. The buffer must reach to the next multiple of 16 behind count.
size_t ReadPackedInput(ExtractContext* context, unsigned char* buffer, size_t count);

// Writes to output_stream and folds the bytes written into data_checksum
// (without a stream, every byte given: an entry decoded without output is
// checked too). Returns the bytes written: 0 without a stream, but in a test
// run, which has none, every byte counts as written.
size_t WriteOutput(ExtractContext* context, const unsigned char* bytes, size_t count);

// Copies the current stored entry to the output. 0, or -1 without memory.
enum { kCopyStoredSize = 32768 };
int CopyStored(ExtractContext* context);

#endif  // QZ_ARCHIVE_ARCHIVE_H
