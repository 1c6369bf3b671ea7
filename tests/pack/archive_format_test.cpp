// The archive as the installer expects it, field by field (read back with the
// test's own block reader), byte-identical output for identical input, the
// entry order, and the setup file with a stub in front.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "tests/support/test_files.h"

namespace {

std::vector<SourceEntry> FormatEntries() {
  return {
      {"a.txt", TextLikeBytes(20000, 1)},
      {"b.bin", RandomBytes(3000, 2)},
      {"c.txt", TextLikeBytes(5000, 3)},
      {"sub/d.txt", TextLikeBytes(7000, 4)},
  };
}

TEST(ArchiveFormat, HeadersCarryTheFieldsTheInstallerExpects) {
  PinnedClock clock(kRelease);
  for (const char* password : {"", "fields"}) {
    SCOPED_TRACE(password[0] ? "encrypted" : "plain");
    PackScratch scratch;
    std::vector<SourceEntry> entries = FormatEntries();
    WriteSourceEntries(scratch.source, entries);
    chmod((scratch.source + "/c.txt").c_str(), 0444);  // read-only
    PackCall call;
    call.password = password;
    PackReport report;
    ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
    Bytes file = ReadFileBytes(scratch.root + "/out.rar");
    ParsedArchive archive = ParseArchive(file, 0);

    EXPECT_EQ(0x0008, archive.main_flags);
    EXPECT_EQ(13, archive.main_header_size);
    EXPECT_TRUE(archive.main_crc_ok);
    ASSERT_EQ(4u, archive.entries.size());
    const char* names[4] = {"a.txt", "b.bin", "c.txt", "sub\\d.txt"};
    const int stored[4] = {0, 1, 0, 0};
    const uint16_t flags[4] = {0x8080, 0x8080, 0x8090, 0x8090};
    for (int i = 0; i < 4; i++) {
      const ParsedEntry& entry = archive.entries[i];
      SCOPED_TRACE(entry.name);
      EXPECT_EQ(names[i], entry.name);
      EXPECT_EQ(entry.computed_header_crc, entry.header_crc);
      EXPECT_EQ(flags[i] | (password[0] ? 0x0004 : 0), entry.flags);
      EXPECT_EQ(32u + entry.name.size(), entry.header_size);
      EXPECT_EQ(2, entry.host_system);
      EXPECT_EQ(20, entry.format_version);
      EXPECT_EQ(stored[i] ? 0x30 : 0x35, entry.method);
      EXPECT_EQ(i == 2 ? 0x01u : 0x20u, entry.attributes);
      EXPECT_EQ(DosTime(2004, 2, 23, 12, 0, 0), entry.dos_time);
      EXPECT_EQ(entries[i].content.size(), entry.unpacked_size);
      EXPECT_EQ(ReferenceCrc32(entries[i].content), entry.data_crc);
      if (password[0]) {
        EXPECT_EQ(0u, entry.packed_size % 16);
      }
      if (!stored[i]) {
        EXPECT_LT(entry.packed_size, entry.unpacked_size);
      }
    }
    // A stored entry's data is the file itself (deciphered when encrypted).
    Bytes data = EntryData(file, archive.entries[1], password);
    data.resize(archive.entries[1].unpacked_size);
    EXPECT_TRUE(data == entries[1].content);
    EXPECT_EQ(0x7B, archive.last_block_type);
    EXPECT_EQ(file.size(), archive.end);
    chmod((scratch.source + "/c.txt").c_str(), 0644);
  }
}

TEST(ArchiveFormat, TimeStampsAreTheFilesOwnWithoutTheClamp) {
  PinnedClock clock(nullptr);
  PackScratch scratch;
  std::vector<SourceEntry> entries = {{"old.txt", TextLikeBytes(100, 5)}};
  WriteSourceEntries(scratch.source, entries);
  std::string path = scratch.source + "/old.txt";
  // 1999-12-31 23:59:58 UTC.
  const struct timespec stamp[2] = {{946684798, 0}, {946684798, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), stamp, 0));
  PackReport report;
  ASSERT_EQ(kPackOk, PackScratchFolder(scratch, PackCall(), "out.rar", &report)) << report.message;
  ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
  ASSERT_EQ(1u, archive.entries.size());
  EXPECT_EQ(DosTime(1999, 12, 31, 23, 59, 58), archive.entries[0].dos_time);
}

TEST(ArchiveFormat, SameInputGivesTheSameBytes) {
  PinnedClock clock(kRelease);
  std::vector<SourceEntry> entries = FormatEntries();
  entries.push_back({"e.bin", SmallAlphabetBytes(100000, 30, 6)});
  for (int level : {1, 6, 9}) {
    for (const char* password : {"", "same"}) {
      PackScratch first;
      PackScratch second;  // another folder, files written at another moment
      WriteSourceEntries(first.source, entries);
      WriteSourceEntries(second.source, entries);
      PackCall call;
      call.level = level;
      call.password = password;
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(first, call, "out.rar", &report)) << report.message;
      ASSERT_EQ(kPackOk, PackScratchFolder(second, call, "out.rar", &report)) << report.message;
      ASSERT_EQ(kPackOk, PackScratchFolder(second, call, "again.rar", &report)) << report.message;
      Bytes a = ReadFileBytes(first.root + "/out.rar");
      EXPECT_TRUE(a == ReadFileBytes(second.root + "/out.rar")) << "level " << level;
      EXPECT_TRUE(a == ReadFileBytes(second.root + "/again.rar")) << "level " << level;
    }
  }
}

TEST(ArchiveFormat, OrderListDecidesTheEntryOrder) {
  PackScratch scratch;
  std::vector<SourceEntry> entries = FormatEntries();
  WriteSourceEntries(scratch.source, entries);
  std::string order = scratch.root + "/order.txt";
  WriteFileBytes(order, TextBytes("sub/d.txt\r\nc.txt\n\nb.bin\na.txt\n"));
  PackCall call;
  call.order_path = order;
  PackReport report;
  ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
  ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
  ASSERT_EQ(4u, archive.entries.size());
  EXPECT_EQ("sub\\d.txt", archive.entries[0].name);
  EXPECT_EQ("c.txt", archive.entries[1].name);
  EXPECT_EQ("b.bin", archive.entries[2].name);
  EXPECT_EQ("a.txt", archive.entries[3].name);
  EXPECT_EQ(0x8080, archive.entries[0].flags);  // the chain starts with the first entry in the list
  ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
}

TEST(ArchiveFormat, NamesAreFoldedForTheOrderAndConvertedToAnsi) {
  PackScratch scratch;
  std::vector<SourceEntry> entries = {
      {"B.txt", TextBytes("b")}, {"a.txt", TextBytes("a")}, {"c\xC3\xA9.txt", TextBytes("e acute")}};
  WriteSourceEntries(scratch.source, entries);
  PackReport report;
  ASSERT_EQ(kPackOk, PackScratchFolder(scratch, PackCall(), "out.rar", &report)) << report.message;
  ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
  ASSERT_EQ(3u, archive.entries.size());
  EXPECT_EQ("a.txt", archive.entries[0].name);
  EXPECT_EQ("B.txt", archive.entries[1].name);
  EXPECT_EQ("c\xE9.txt", archive.entries[2].name);  // Windows-1252 e acute
}

TEST(ArchiveFormat, SetupFileIsTheStubFollowedByTheArchive) {
  PackScratch scratch;
  std::vector<SourceEntry> entries = FormatEntries();
  WriteSourceEntries(scratch.source, entries);
  Bytes stub = MinimalPe(0x19000 - 0x200);  // the archive at 0x19000, as shipped
  std::string stub_path = scratch.root + "/stub.exe";
  WriteFileBytes(stub_path, stub);
  PackCall call;
  call.stub_path = stub_path;
  PackReport report;
  ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "setup.exe", &report)) << report.message;
  Bytes file = ReadFileBytes(scratch.root + "/setup.exe");
  ASSERT_GT(file.size(), stub.size());
  EXPECT_TRUE(Bytes(file.begin(), file.begin() + static_cast<long>(stub.size())) == stub);
  ParsedArchive archive = ParseArchive(file, stub.size());
  EXPECT_EQ(4u, archive.entries.size());
  ExpectExtractsTo(scratch.root + "/setup.exe", entries, "");

  // That setup file as a stub again carries appended data: refused, and
  // nothing is written.
  call.stub_path = scratch.root + "/setup.exe";
  EXPECT_EQ(kPackFailed, PackScratchFolder(scratch, call, "twice.exe", &report));
  EXPECT_NE(std::string::npos, report.message.find("appended data")) << report.message;
  EXPECT_FALSE(PathExists(scratch.root + "/twice.exe"));
  EXPECT_FALSE(PathExists(scratch.root + "/twice.exe.partial"));
}

struct StubSizeCase {
  size_t size;
  int accepted;
};

// The installer's scan reads file offsets 7..250,005 and needs the marker
// block and the main header's type, ten bytes, inside them: an archive
// behind a stub of 249,996 bytes is the last one it finds.
TEST(ArchiveFormat, TheLargestStubTheScanReachesAndOneByteMore) {
  const StubSizeCase cases[] = {{249996, 1}, {249997, 0}};
  std::vector<SourceEntry> entries = {{"a.txt", TextLikeBytes(3000, 7)}};
  for (const StubSizeCase& c : cases) {
    SCOPED_TRACE("stub of " + std::to_string(c.size) + " bytes");
    PackScratch scratch;
    WriteSourceEntries(scratch.source, entries);
    std::string stub_path = scratch.root + "/stub.exe";
    Bytes stub = MinimalPe(c.size - 0x200);
    WriteFileBytes(stub_path, stub);
    PackCall call;
    call.stub_path = stub_path;
    PackReport report;
    std::string out = scratch.root + "/setup.exe";
    if (c.accepted) {
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "setup.exe", &report)) << report.message;
      Bytes file = ReadFileBytes(out);
      ASSERT_GT(file.size(), c.size);
      EXPECT_TRUE(Bytes(file.begin(), file.begin() + static_cast<long>(c.size)) == stub);
      EXPECT_EQ(1u, ParseArchive(file, c.size).entries.size()) << "the archive right behind the stub";
      ExpectExtractsTo(out, entries, "");  // found by the installer's scan
    } else {
      EXPECT_EQ(kPackFailed, PackScratchFolder(scratch, call, "setup.exe", &report));
      EXPECT_NE(std::string::npos, report.message.find("larger than 249996 bytes")) << report.message;
      EXPECT_FALSE(PathExists(out));
      EXPECT_FALSE(PathExists(out + ".partial"));
    }
  }
}

// A signed stub ends in its certificate table, which the installer never
// reads an archive from: refused, however the table's size is recorded.
TEST(ArchiveFormat, ASignedStubIsRefused) {
  PackScratch scratch;
  WriteSourceEntries(scratch.source, {{"a.txt", TextLikeBytes(3000, 7)}});
  const size_t certificate_entry = 0x80 + 24 + 96 + 4 * 8;  // PE32 data directory 4
  Bytes stub = MinimalPe(0x1000);
  const uint32_t table_at = static_cast<uint32_t>(stub.size());
  const uint32_t table_size = 0x100;
  stub.resize(stub.size() + table_size, 0x30);
  for (int i = 0; i < 4; i++) {
    stub[certificate_entry + i] = static_cast<uint8_t>(table_at >> (8 * i));
    stub[certificate_entry + 4 + i] = static_cast<uint8_t>(table_size >> (8 * i));
  }
  std::string stub_path = scratch.root + "/signed.exe";
  WriteFileBytes(stub_path, stub);
  PackCall call;
  call.stub_path = stub_path;
  PackReport report;
  EXPECT_EQ(kPackFailed, PackScratchFolder(scratch, call, "setup.exe", &report));
  EXPECT_NE(std::string::npos, report.message.find("is signed")) << report.message;
  EXPECT_FALSE(PathExists(scratch.root + "/setup.exe"));
  EXPECT_FALSE(PathExists(scratch.root + "/setup.exe.partial"));
}

void Store32(Bytes* file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; i++) (*file)[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// MinimalPe's header fields, from the PE format.
const size_t kMinimalCoff = 0x80 + 4;
const size_t kMinimalSectionTable = 0x80 + 24 + 224;
const size_t kMinimalCertificateEntry = 0x80 + 24 + 96 + 4 * 8;  // PE32 data directory 4

// The marker block and a main header's first three bytes ('s' its type) at
// `at`: what the installer's scan takes for an archive.
void PlantArchiveSignature(Bytes* file, size_t at) {
  const uint8_t signature[10] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00, 0x00, 0x00, 0x73};
  for (size_t i = 0; i < sizeof signature && at + i < file->size(); i++) (*file)[at + i] = signature[i];
}

// A linker's output before `strip`: the COFF symbol table (18 bytes a symbol)
// and the string table (its size, itself counted, first) end the file.
void AppendSymbols(Bytes* file, uint32_t symbols, const std::string& strings) {
  Store32(file, kMinimalCoff + 8, static_cast<uint32_t>(file->size()));
  Store32(file, kMinimalCoff + 12, symbols);
  for (uint32_t i = 0; i < symbols * 18; i++) file->push_back(static_cast<uint8_t>(i * 13));
  const size_t table_at = file->size();
  file->resize(table_at + 4);
  Store32(file, table_at, static_cast<uint32_t>(4 + strings.size()));
  file->insert(file->end(), strings.begin(), strings.end());
}

// A second section with no raw data; its raw offset, which nothing reads,
// lies far past the end of the file.
void AddEmptySectionPastTheFile(Bytes* file) {
  (*file)[kMinimalCoff + 2] = 2;
  const size_t section = kMinimalSectionTable + 40;
  std::memcpy(&(*file)[section], ".bss", 4);
  Store32(file, section + 8, 0x4000);       // VirtualSize
  Store32(file, section + 12, 0x20000);     // VirtualAddress
  Store32(file, section + 16, 0);           // SizeOfRawData
  Store32(file, section + 20, 0x7FFFF000);  // PointerToRawData
}

struct StubLayoutCase {
  const char* shape;
  void (*make)(Bytes* stub);
  const char* refusal;  // null: accepted, and the installer finds the archive behind it
};

// Stubs as linkers and signing tools leave them: where the image ends, and
// whether the installer's scan would meet an archive signature in the stub
// before the appended archive (the ten bytes it needs, up to the stub's very
// last byte).
TEST(ArchiveFormat, StubLayoutsTheInstallerCanAndCannotCarry) {
  const StubLayoutCase cases[] = {
      {"an archive signature in the stub's last ten bytes",
       [](Bytes* stub) { PlantArchiveSignature(stub, stub->size() - 10); }, "archive signature"},
      {"an archive signature inside the stub's section",
       [](Bytes* stub) { PlantArchiveSignature(stub, 0x1000); }, "archive signature"},
      {"a signature's first nine bytes at the end: the appended archive's 'R' is no main type",
       [](Bytes* stub) { PlantArchiveSignature(stub, stub->size() - 9); }, nullptr},
      {"an unstripped stub: symbol and string tables at its end",
       [](Bytes* stub) { AppendSymbols(stub, 40, std::string("_mainCRTStartup\0_WinMain@16\0", 28)); }, nullptr},
      {"unstripped, with more bytes behind the string table",
       [](Bytes* stub) {
         AppendSymbols(stub, 40, std::string("_WinMain@16\0", 12));
         stub->resize(stub->size() + 8, 0x55);
       },
       "appended data"},
      {"a section without raw data whose raw offset lies past the file", AddEmptySectionPastTheFile, nullptr},
      // A directory entry of size 0 names no table: the installer reads up
      // to the end-of-archive block whatever its offset says, so the stub
      // check passes over it too.
      {"a certificate entry with an offset past the file and size 0",
       [](Bytes* stub) { Store32(stub, kMinimalCertificateEntry, static_cast<uint32_t>(stub->size()) + 0x1000); },
       nullptr},
      {"a certificate entry with an offset inside the sections and size 0",
       [](Bytes* stub) { Store32(stub, kMinimalCertificateEntry, 0x400); }, nullptr},
  };
  std::vector<SourceEntry> entries = {{"a.txt", TextLikeBytes(3000, 7)}};
  for (const StubLayoutCase& c : cases) {
    SCOPED_TRACE(c.shape);
    PackScratch scratch;
    WriteSourceEntries(scratch.source, entries);
    Bytes stub = MinimalPe(0x3000);
    c.make(&stub);
    const std::string stub_path = scratch.root + "/stub.exe";
    WriteFileBytes(stub_path, stub);
    PackCall call;
    call.stub_path = stub_path;
    PackReport report;
    const std::string out = scratch.root + "/setup.exe";
    if (c.refusal == nullptr) {
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "setup.exe", &report)) << report.message;
      Bytes file = ReadFileBytes(out);
      EXPECT_EQ(1u, ParseArchive(file, stub.size()).entries.size()) << "the archive right behind the stub";
      ExpectExtractsTo(out, entries, "");
    } else {
      EXPECT_EQ(kPackFailed, PackScratchFolder(scratch, call, "setup.exe", &report));
      EXPECT_NE(std::string::npos, report.message.find(c.refusal)) << report.message;
      EXPECT_FALSE(PathExists(out));
    }
  }
}

}  // namespace
