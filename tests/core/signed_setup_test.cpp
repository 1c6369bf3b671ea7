// Where the archive ends: at its end-of-archive block, and in a signed setup
// file at the certificate table, which the signature does not cover and which
// can be padded after signing. The PE header reader, what the walk and a run
// take from files with bytes behind that end, and a run on a signed file that
// reads exactly like one on the same file cut at its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

namespace {

// ---- The certificate table in the PE header ---------------------------------------

enum : uint32_t { kTableAt = 0x5000, kTableSize = 0x620 };

// Offsets into MakePeStub's header, from the PE format.
constexpr size_t kCoffAt = kPeOffset + 4;
constexpr size_t kOptionalAt = kCoffAt + 20;

struct HeaderCase {
  const char* name;
  int pe32_plus;
  void (*damage)(Bytes* file);  // null: the header as made
  uint32_t expected;
};

void PrintTo(const HeaderCase& header_case, std::ostream* out) { *out << header_case.name; }

void Put16At(Bytes* file, size_t at, uint16_t value) {
  (*file)[at] = static_cast<uint8_t>(value);
  (*file)[at + 1] = static_cast<uint8_t>(value >> 8);
}

const HeaderCase kHeaderCases[] = {
    {"Pe32", 0, nullptr, kTableAt},
    {"Pe32Plus", 1, nullptr, kTableAt},
    {"NoTableSize", 0, [](Bytes* file) { SetCertificateDirectory(file, kTableAt, 0); }, 0},
    {"NoTable", 1, [](Bytes* file) { SetCertificateDirectory(file, 0, 0); }, 0},
    {"NoMz", 0, [](Bytes* file) { (*file)[0] = 'Z'; }, 0},
    {"PeOffsetPastTheFile", 0, [](Bytes* file) { Put16At(file, 0x3C, 0x7000); }, 0},
    {"NoPeSignature", 0, [](Bytes* file) { (*file)[kPeOffset + 3] = 1; }, 0},
    {"RomImageMagic", 0, [](Bytes* file) { Put16At(file, kOptionalAt, 0x0107); }, 0},
    // Four directories end before the certificate table's entry.
    {"FourDirectories", 0, [](Bytes* file) { Put16At(file, kOptionalAt + 92, 4); }, 0},
    {"FourDirectoriesPe32Plus", 1, [](Bytes* file) { Put16At(file, kOptionalAt + 108, 4); }, 0},
    // An optional header that ends inside the certificate entry.
    {"OptionalHeaderTooShort", 0, [](Bytes* file) { Put16At(file, kCoffAt + 16, 96 + 4 * 8 + 4); }, 0},
    {"HeadersCutShort", 1, [](Bytes* file) { file->resize(kOptionalAt + 112 + 4 * 8 + 6); }, 0},
};

class CertificateTableOffsetTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CertificateTableOffsetTest, ReadsTheSecurityDirectory) {
  const HeaderCase& header_case = GetParam();
  Bytes file = MakePeStub(0x6000, header_case.pe32_plus);
  SetCertificateDirectory(&file, kTableAt, kTableSize);
  if (header_case.damage != nullptr) header_case.damage(&file);
  FILE* stream = StreamOf(file);
  std::fseek(stream, 123, SEEK_SET);
  EXPECT_EQ(header_case.expected, CertificateTableOffset(stream));
  EXPECT_EQ(123, std::ftell(stream)) << "the stream is put back";
  std::fclose(stream);
}

INSTANTIATE_TEST_SUITE_P(Headers, CertificateTableOffsetTest, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& param) { return param.param.name; });

// ---- Bytes behind the archive's end -------------------------------------------------

const char kProgram[] = "the maker's program";
const char kPlanted[] = "a program planted behind the archive";

ArchiveLayout OwnArchive(int with_end_block) {
  LzModel model;
  ResetLzModel(&model);
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes(kProgram)));
  layout.blocks.push_back(PackedEntry(&model, "QZPX_DE.HLP", TextBytes("Hilfe, Hilfe und noch mehr Hilfe"), 0));
  layout.blocks.push_back(StoredEntry("README.TXT", TextBytes("read me")));
  if (with_end_block) layout.blocks.push_back(EndBlock());
  layout.without_end_block = 1;  // no other end than the one above
  return layout;
}

// Well-formed blocks behind the archive, as someone who got hold of the file
// would add them: a stored QZPX.EXE and a closing end block.
Bytes PlantedBlocks() {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes(kPlanted)));
  layout.blocks.push_back(EndBlock());
  layout.without_end_block = 1;
  return BlocksOnly(layout);
}

// Honest certificate bytes that, read as blocks where a walk landing in the
// table reads them, make a stored file entry "CERT" that fails its checksum.
Bytes CertificateBytesThatReadAsAnEntry() {
  ArchiveBlock entry = StoredEntry("CERT", PatternBytes(40, 5));
  entry.data_crc ^= 1;
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(entry);
  Bytes bytes = BlocksOnly(layout);
  const Bytes rest = PatternBytes(300, 6);
  bytes.insert(bytes.end(), rest.begin(), rest.end());
  return bytes;
}

enum SetupKind { kSigned, kUnsignedWithAppendedBytes };

struct BehindCase {
  const char* name;
  SetupKind kind;
  int end_block;
  Bytes (*behind)();  // the table's padding, or the appended bytes
};

void PrintTo(const BehindCase& behind_case, std::ostream* out) { *out << behind_case.name; }

const BehindCase kBehindCases[] = {
    {"PaddedCertificateTable", kSigned, 1, PlantedBlocks},
    {"PaddedCertificateTableWithoutEndBlock", kSigned, 0, PlantedBlocks},
    {"CertificateReadAsAnEntryWithoutEndBlock", kSigned, 0, CertificateBytesThatReadAsAnEntry},
    {"AppendedBehindTheEndBlock", kUnsignedWithAppendedBytes, 1, PlantedBlocks},
};

Bytes SetupFile(const BehindCase& behind_case) {
  const Bytes archive = BuildArchive(OwnArchive(behind_case.end_block));
  const Bytes stub = MakePeStub(0x2000, 0);
  if (behind_case.kind == kSigned) return SignedSetup(stub, archive, PaddedCertificateTable(behind_case.behind()));
  return Concat(Concat(stub, archive), behind_case.behind());
}

const std::vector<std::string> kOwnEntries = {"QZPX.EXE", "QZPX_DE.HLP", "README.TXT"};

class BytesBehindTheArchive : public ::testing::TestWithParam<BehindCase> {
 protected:
  void SetUp() override {
    root_ = MakeScratchDir();
    setup_path_ = root_ + "/setup.exe";
    WriteFileBytes(setup_path_, SetupFile(GetParam()));
    SelectLanguageRows(1, 1, 1);
  }
  void TearDown() override { RemoveTree(root_); }
  std::string root_, setup_path_;
};

TEST_P(BytesBehindTheArchive, TheWalkReturnsOnlyTheArchivesEntries) {
  ContextHolder context = NewContext();
  FILE* stream = std::fopen(setup_path_.c_str(), "rb");
  ASSERT_NE(nullptr, stream);
  context->archive_stream = stream;
  ASSERT_NE(kLocateNone, LocateArchive(context.get()));
  std::vector<std::string> names;
  for (int blocks = 0; NextBlock(context.get(), kEntryOrSubBlock) != 0 && blocks < 20; ++blocks) {
    if (context->last_block_type == kFileBlock) names.push_back(context->name);
    SeekArchive(context.get(), context->next_block);
  }
  std::fclose(stream);
  EXPECT_EQ(kOwnEntries, names);
}

// Without its end-of-archive block the archive ends behind its last entry,
// where the walk meets the table: no sound end, so the run fails as for a
// damaged setup file, and still installs nothing from behind the archive.
TEST_P(BytesBehindTheArchive, InstallsOnlyTheArchivesEntries) {
  const std::string target = root_ + "/target";
  HostRecord record;
  EXPECT_EQ(GetParam().end_block ? kExtractOk : kExtractNoArchive, RunExtraction(setup_path_, target, &record));
  EXPECT_EQ(kOwnEntries, record.statuses);
  EXPECT_TRUE(record.messages.empty()) << record.messages.front().second;
  for (const std::string& name : ListDirectory(target)) {
    EXPECT_NE(kOwnEntries.end(), std::find(kOwnEntries.begin(), kOwnEntries.end(), name)) << name;
  }
  if (GetParam().end_block) {
    EXPECT_EQ(kOwnEntries, ListDirectory(target));
  }
  if (PathExists(target + "/QZPX.EXE")) {
    EXPECT_EQ(TextBytes(kProgram), ReadFileBytes(target + "/QZPX.EXE"));
  }
}

INSTANTIATE_TEST_SUITE_P(Setups, BytesBehindTheArchive, ::testing::ValuesIn(kBehindCases),
                         [](const ::testing::TestParamInfo<BehindCase>& param) { return param.param.name; });

// ---- A certificate table inside the archive -------------------------------------------

// What a run leaves: its result, status lines, messages and files.
struct RunOutcome {
  ExtractResult result;
  HostRecord record;
  std::map<std::string, Bytes> files;
};

RunOutcome RunOn(const std::string& root, const Bytes& setup) {
  const std::string setup_path = root + "/setup.exe", target = root + "/target";
  WriteFileBytes(setup_path, setup);
  RunOutcome outcome;
  outcome.result = RunExtraction(setup_path, target, &outcome.record);
  for (const std::string& name : ListDirectory(target)) outcome.files[name] = ReadFileBytes(target + "/" + name);
  RemoveTree(target);
  return outcome;
}

// Wherever the table starts (in a header, a name, the data of an entry, at a
// block's border), the run reads the archive exactly as it reads the file cut
// at that offset: an entry reaching into the table fails as a cut one does,
// and nothing of the table is taken for a block.
TEST(CertificateTableInsideTheArchive, ReadsAsTheFileCutThere) {
  const std::string root = MakeScratchDir();
  SelectLanguageRows(1, 1, 1);
  const Bytes stub = MakePeStub(0x1000, 0);
  const ArchiveLayout layout = OwnArchive(1);
  const Bytes whole = Concat(stub, BuildArchive(layout));
  const Bytes planted = PlantedBlocks();
  for (size_t cut = stub.size(); cut < whole.size(); ++cut) {
    const Bytes cut_file(whole.begin(), whole.begin() + static_cast<long>(cut));
    const RunOutcome from_cut = RunOn(root, cut_file);
    // The table holds the rest of the archive as it was, whose entries would
    // pass their checksums if read on; or planted blocks.
    for (int overwritten = 0; overwritten <= 1; ++overwritten) {
      SCOPED_TRACE(testing::Message() << "table at archive offset " << cut - stub.size()
                                      << (overwritten ? ", holding planted blocks" : ", holding the rest"));
      Bytes signed_file = whole;
      SetCertificateDirectory(&signed_file, static_cast<uint32_t>(cut), static_cast<uint32_t>(whole.size() - cut));
      if (overwritten) {
        std::copy(planted.begin(), planted.begin() + static_cast<long>(std::min(planted.size(), whole.size() - cut)),
                  signed_file.begin() + static_cast<long>(cut));
      }
      const RunOutcome from_signed = RunOn(root, signed_file);
      EXPECT_EQ(from_cut.result, from_signed.result);
      EXPECT_EQ(from_cut.record.statuses, from_signed.record.statuses);
      EXPECT_EQ(from_cut.record.messages, from_signed.record.messages);
      EXPECT_EQ(from_cut.files, from_signed.files);
    }
    // Wherever the cut falls, on a block's border too, the archive does not
    // reach its end-of-archive block: no cut reports success.
    EXPECT_NE(kExtractOk, from_cut.result) << "cut at archive offset " << cut - stub.size();
  }
  RemoveTree(root);
}

}  // namespace
