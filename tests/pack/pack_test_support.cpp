// Test support for the packer.
#include "tests/pack/pack_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "tests/support/test_files.h"

// ---- Data --------------------------------------------------------------------------

// xorshift64* (Vigna): good enough statistics that "random" data has no
// repeats a compressor could find, and data depends on the seed only.
static uint32_t NextRandom(uint64_t* state) {
  *state ^= *state >> 12;
  *state ^= *state << 25;
  *state ^= *state >> 27;
  // The top 32 bits of the product are kept, as its low bits are the weakest. A state of zero
  // would stay zero for good, so the seeding has to give another value.
  return static_cast<uint32_t>((*state * 2685821657736338717ull) >> 32);
}

// Packs the seed into the high half and the salt into the low half, so that two generators given
// the same seed still draw different streams. The added 1 keeps seed 0 with salt 0 from giving a
// zero state.
static uint64_t Seeded(uint32_t seed, uint32_t salt) {
  return (static_cast<uint64_t>(seed) << 32 | salt) * 0x9E3779B97F4A7C15ull + 1;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
  Bytes bytes(size);
  uint64_t state = Seeded(seed, 1);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>(NextRandom(&state));
  return bytes;
}

// The remainder picks the symbol, counted up from 'a': an alphabet of 16 gives 'a' to 'p'. The
// alphabet must not be 0, which would divide by zero.
Bytes SmallAlphabetBytes(size_t size, uint32_t alphabet, uint32_t seed) {
  Bytes bytes(size);
  uint64_t state = Seeded(seed, 7);
  for (size_t i = 0; i < size; i++) bytes[i] = static_cast<uint8_t>('a' + NextRandom(&state) % alphabet);
  return bytes;
}

Bytes TextLikeBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {
      "the", "installer", "archive", "window", "entry", "packed", "solid", "code", "table", "length",
      "distance", "of", "and", "a", "to", "in", "is", "that", "for", "with", "file", "folder", "setup",
      "product", "Polaxenor", "language", "shortcut", "registry", "profile", "stream", "block", "header"};
  const uint32_t word_count = sizeof kWords / sizeof kWords[0];
  Bytes bytes;
  // The last word can start at size - 1 and adds at most 9 letters and 2 marks, 10 bytes past
  // size, so the 16 spare bytes rule out a reallocation.
  bytes.reserve(size + 16);
  uint64_t state = Seeded(seed, 3);
  uint32_t in_sentence = 0;
  while (bytes.size() < size) {
    const char* word = kWords[NextRandom(&state) % word_count];
    bytes.insert(bytes.end(), word, word + std::strlen(word));
    // The limit is drawn anew after each word, from 6 to 15, so a sentence ends after 7 words at
    // the earliest and 16 at the latest.
    if (++in_sentence > 6 + NextRandom(&state) % 10) {
      bytes.push_back('.');
      bytes.push_back(NextRandom(&state) % 4 == 0 ? '\n' : ' ');
      in_sentence = 0;
    } else {
      bytes.push_back(NextRandom(&state) % 9 == 0 ? ',' : ' ');
    }
  }
  // Cuts the overshoot, perhaps in the middle of a word, to give exactly size bytes.
  bytes.resize(size);
  return bytes;
}

// Neighbouring runs may draw the same value, so a stretch of equal bytes can be longer than
// max_run; the last run is cut at size. max_run must be at least 1.
Bytes RunBytes(size_t size, uint32_t max_run, uint32_t seed) {
  Bytes bytes;
  bytes.reserve(size);
  uint64_t state = Seeded(seed, 5);
  while (bytes.size() < size) {
    uint8_t value = static_cast<uint8_t>(NextRandom(&state));
    uint32_t run = 1 + NextRandom(&state) % max_run;
    for (uint32_t i = 0; i < run && bytes.size() < size; i++) bytes.push_back(value);
  }
  return bytes;
}

// ---- Packing and extracting ----------------------------------------------------------

PinnedClock::PinnedClock(const char* epoch) {
  // The C library takes up a changed TZ for certain only once tzset is called. A null epoch leaves
  // SOURCE_DATE_EPOCH as it stands.
  setenv("TZ", "UTC", 1);
  tzset();
  if (epoch != nullptr) setenv("SOURCE_DATE_EPOCH", epoch, 1);
}

PinnedClock::~PinnedClock() {
  unsetenv("SOURCE_DATE_EPOCH");
  unsetenv("TZ");
  tzset();
}

const char kRelease[] = "1077537600";

// source is built from root, which works because root is declared first in the struct and members
// are initialised in that order.
PackScratch::PackScratch() : root(MakeScratchDir()), source(root + "/src") {
  std::filesystem::create_directories(source);
}

PackScratch::~PackScratch() { RemoveTree(root); }

void WriteSourceEntries(const std::string& folder, const std::vector<SourceEntry>& entries) {
  for (const SourceEntry& entry : entries) {
    std::filesystem::path path = std::filesystem::path(folder) / entry.name;
    std::filesystem::create_directories(path.parent_path());
    WriteFileBytes(path.string(), entry.content);
  }
}

// The options hold bare pointers into password_path, out and the strings of call, so all of these
// have to live until PackArchive returns. An empty string is passed as null. The password travels
// in a file beside src, not inside it, so it is not packed with the entries.
int PackScratchFolder(const PackScratch& scratch, const PackCall& call, const std::string& out_name,
                      PackReport* report) {
  std::string password_path;
  if (!call.password.empty()) {
    password_path = scratch.root + "/password.txt";
    WriteFileBytes(password_path, TextBytes(call.password + "\n"));
  }
  std::string out = scratch.root + "/" + out_name;
  PackOptions options = {};
  options.source_dir = scratch.source.c_str();
  options.output_path = out.c_str();
  options.password_path = password_path.empty() ? nullptr : password_path.c_str();
  options.order_path = call.order_path.empty() ? nullptr : call.order_path.c_str();
  options.stub_path = call.stub_path.empty() ? nullptr : call.stub_path.c_str();
  options.level = call.level;
  options.store_only = call.store_only;
  options.threads = call.threads;
  options.segment_size = call.segment_size;
  options.overwrite = 1;  // the cases pack one folder again under one name
  return PackArchive(&options, report);
}

// The checks are EXPECTs, so a failed one does not end the function and the target folder is still
// removed. Files in the target that entries does not name go unnoticed.
void ExpectExtractsTo(const std::string& archive_path, const std::vector<SourceEntry>& entries,
                      const std::string& password) {
  SelectLanguageRows(1, 1, 1);
  HostRecord verify_record;
  EXPECT_EQ(kExtractOk, RunExtraction(archive_path, "unused", &verify_record, password.c_str(), 1));
  EXPECT_TRUE(verify_record.messages.empty());

  std::string target = MakeScratchDir();
  HostRecord record;
  ExtractResult result = RunExtraction(archive_path, target, &record, password.c_str(), 0);
  EXPECT_EQ(kExtractOk, result);
  for (const auto& message : record.messages) ADD_FAILURE() << message.second << ": " << message.first;
  for (const SourceEntry& entry : entries) {
    Bytes got = ReadFileBytes(target + "/" + entry.name);
    EXPECT_EQ(entry.content.size(), got.size()) << entry.name;
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both contents in full.
    EXPECT_TRUE(got == entry.content) << entry.name << " differs after extraction";
  }
  RemoveTree(target);
}

// A minimal PE image: DOS header, PE signature, file header, a PE32 optional
// header of 224 bytes and one section whose raw data ends the file.
Bytes MinimalPe(size_t section_bytes) {
  Bytes image(0x200 + section_bytes, 0);
  image[0] = 'M';
  image[1] = 'Z';
  image[0x3C] = 0x80;
  const size_t pe = 0x80;
  image[pe] = 'P';
  image[pe + 1] = 'E';
  image[pe + 4] = 0x4C;  // i386
  image[pe + 5] = 0x01;
  image[pe + 6] = 1;     // one section
  image[pe + 20] = 224;  // optional header size
  image[pe + 24] = 0x0B; // PE32 magic
  image[pe + 25] = 0x01;
  image[pe + 24 + 60] = 0x00;  // SizeOfHeaders 0x200
  image[pe + 24 + 61] = 0x02;
  image[pe + 24 + 92] = 16;    // data directories
  // The section header starts at 0x80 + 24 + 224 = 0x178 and takes 40 bytes, up to 0x1A0, so it
  // fits before the raw data at 0x200.
  const size_t section = pe + 24 + 224;
  std::memcpy(&image[section], ".text", 5);
  uint32_t raw_size = static_cast<uint32_t>(section_bytes);
  // Stores the size low byte first: 0x1234 becomes 34 12 00 00.
  for (int i = 0; i < 4; i++) image[section + 16 + i] = static_cast<uint8_t>(raw_size >> (8 * i));
  image[section + 21] = 0x02;  // PointerToRawData 0x200
  // 7 is odd, so the bytes run through all 256 values before they repeat: 0, 7, 14 and so on from
  // 0x200.
  for (size_t i = 0x200; i < image.size(); i++) image[i] = static_cast<uint8_t>(i * 7);
  return image;
}

// ---- Reading the archive back -----------------------------------------------------------

static uint32_t Get16(const Bytes& b, size_t at) { return b[at] | (b[at + 1] << 8); }
// The top byte is widened to unsigned before the shift; as an int, a value of 0x80 or more would
// be shifted into the sign bit.
static uint32_t Get32(const Bytes& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// The checksum is the low half of a CRC-32 over the header without its own first two bytes, which
// hold the stored value. size must be at least 2, or size - 2 wraps around.
static uint16_t HeaderCrc(const Bytes& file, size_t at, size_t size) {
  return static_cast<uint16_t>(ReferenceCrc32(file.data() + at + 2, size - 2) & 0xFFFF);
}

ParsedArchive ParseArchive(const Bytes& file, size_t start) {
  ParsedArchive archive = {};
  archive.start = start;
  static const uint8_t kMarker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
  // The length is tested first, so memcmp and the reads of the main header's first 7 bytes stay
  // inside the file.
  if (file.size() < start + 20 || std::memcmp(file.data() + start, kMarker, 7) != 0) {
    ADD_FAILURE() << "no marker block at " << start;
    return archive;
  }
  size_t at = start + 7;
  archive.main_flags = static_cast<uint16_t>(Get16(file, at + 3));
  archive.main_header_size = static_cast<uint16_t>(Get16(file, at + 5));
  archive.main_crc_ok = Get16(file, at) == HeaderCrc(file, at, archive.main_header_size);
  at += archive.main_header_size;
  while (at + 7 <= file.size()) {
    uint8_t type = file[at + 2];
    uint16_t flags = static_cast<uint16_t>(Get16(file, at + 3));
    uint16_t size = static_cast<uint16_t>(Get16(file, at + 5));
    // Any block other than a file header (0x74) ends the walk; its size is still added, so that
    // end lies behind it.
    if (type != 0x74) {
      archive.last_block_type = type;
      archive.last_block_flags = flags;
      EXPECT_EQ(Get16(file, at), HeaderCrc(file, at, size)) << "checksum of the closing block";
      at += size;
      break;
    }
    ParsedEntry entry = {};
    entry.header_crc = static_cast<uint16_t>(Get16(file, at));
    entry.flags = flags;
    entry.header_size = size;
    entry.packed_size = Get32(file, at + 7);
    entry.unpacked_size = Get32(file, at + 11);
    entry.host_system = file[at + 15];
    entry.data_crc = Get32(file, at + 16);
    entry.dos_time = Get32(file, at + 20);
    entry.format_version = file[at + 24];
    entry.method = file[at + 25];
    uint32_t name_length = Get16(file, at + 26);
    entry.attributes = Get32(file, at + 28);
    // The name has no terminating zero in the header, so its length comes from the field at 26.
    entry.name.assign(reinterpret_cast<const char*>(file.data() + at + 32), name_length);
    entry.computed_header_crc = HeaderCrc(file, at, size);
    entry.data_offset = at + size;
    archive.entries.push_back(entry);
    // The packed data follows its header directly: a header of 40 bytes at 20 with 100 packed
    // bytes puts the data at 60 and the next block at 160.
    at = entry.data_offset + entry.packed_size;
  }
  archive.end = at;
  return archive;
}

Bytes EntryData(const Bytes& file, const ParsedEntry& entry, const std::string& password) {
  Bytes data(file.begin() + static_cast<long>(entry.data_offset),
             file.begin() + static_cast<long>(entry.data_offset + entry.packed_size));
  if (!password.empty()) {
    ContextHolder context = NewContext(password.c_str());
    SetupEntryKey(context.get(), password.c_str());
    // Deciphers in place, block by block from the start of the entry, with a context made for this
    // call alone. A rest shorter than 16 bytes stays as it was, and the result keeps the full
    // packed size.
    for (size_t i = 0; i + 16 <= data.size(); i += 16) DecipherBlock(context.get(), data.data() + i);
  }
  return data;
}
