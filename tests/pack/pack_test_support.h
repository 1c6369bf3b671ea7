// Test support for the packer: product folders made of generated data, a
// packing call, the extraction of the result through the installer's own run
// (setup-unpack's code path), and an archive reader written from the block
// layout, independent of the core's walk, for checking header fields. The
// reader has its own field offsets and loads and does not use
// archive/format.h on purpose: it is the check on what the writer makes of
// that header.
#ifndef QZ_TESTS_PACK_PACK_TEST_SUPPORT_H
#define QZ_TESTS_PACK_PACK_TEST_SUPPORT_H

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tools/pack/pack_run.h"

struct SourceEntry {
  std::string name;  // relative path with '/'
  Bytes content;
};

// ---- Data that compressors find hard --------------------------------------------

Bytes RandomBytes(size_t size, uint32_t seed);
// Random bytes drawn from `alphabet` symbols: entropy-coded well, few long
// matches.
Bytes SmallAlphabetBytes(size_t size, uint32_t alphabet, uint32_t seed);
// Words and punctuation in sentences: text-like data with many repeats.
Bytes TextLikeBytes(size_t size, uint32_t seed);
// Runs of one byte of random lengths up to max_run.
Bytes RunBytes(size_t size, uint32_t max_run, uint32_t seed);

// ---- Packing and extracting --------------------------------------------------------

// Pins the time zone and SOURCE_DATE_EPOCH for one test and puts them back.
struct PinnedClock {
  explicit PinnedClock(const char* epoch);
  ~PinnedClock();
};

extern const char kRelease[];  // a SOURCE_DATE_EPOCH: 2004-02-23 12:00:00 UTC

// A scratch folder with src/ holding the entries; removed by the destructor.
struct PackScratch {
  std::string root;
  std::string source;
  PackScratch();
  ~PackScratch();
};

void WriteSourceEntries(const std::string& folder, const std::vector<SourceEntry>& entries);

struct PackCall {
  int level = 6;
  std::string password;   // "" none
  int store_only = 0;
  std::string order_path; // "" name order
  std::string stub_path;  // "" bare archive
  int threads = 0;        // 0: one per processor
  uint32_t segment_size = 0;  // 0: the level's
};

// Packs scratch->source into scratch->root + "/" + out_name.
int PackScratchFolder(const PackScratch& scratch, const PackCall& call, const std::string& out_name,
                      PackReport* report);

// Extracts the archive with the installer's run into a fresh folder and
// compares every entry with its expected content; also runs the verifying
// pass (every checksum without writing).
void ExpectExtractsTo(const std::string& archive_path, const std::vector<SourceEntry>& entries,
                      const std::string& password);

// A minimal PE image that setup-pack takes as a stub: DOS header, PE
// signature, file header, a PE32 optional header of 224 bytes and one
// section of section_bytes whose raw data ends the file (at 0x200).
Bytes MinimalPe(size_t section_bytes);

// ---- Reading the archive back ---------------------------------------------------------

struct ParsedEntry {
  uint16_t header_crc;
  uint16_t computed_header_crc;  // from the header bytes, by this reader
  uint16_t flags;
  uint16_t header_size;
  uint32_t packed_size;
  uint32_t unpacked_size;
  uint8_t host_system;
  uint32_t data_crc;
  uint32_t dos_time;
  uint8_t format_version;
  uint8_t method;
  uint32_t attributes;
  std::string name;
  size_t data_offset;
};

struct ParsedArchive {
  size_t start;             // offset of the marker block
  uint16_t main_flags;
  uint16_t main_header_size;
  uint16_t main_crc_ok;
  std::vector<ParsedEntry> entries;
  uint8_t last_block_type;  // type of the block after the last entry
  uint16_t last_block_flags;
  size_t end;               // offset behind the last block
};

// Walks the blocks from the marker found at `start`; fails the test on a
// layout it cannot follow.
ParsedArchive ParseArchive(const Bytes& file, size_t start);

// The packed data of an entry, deciphered when a password is given.
Bytes EntryData(const Bytes& file, const ParsedEntry& entry, const std::string& password);

#endif  // QZ_TESTS_PACK_PACK_TEST_SUPPORT_H
