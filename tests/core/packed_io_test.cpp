// Packed input (with deciphering), checksummed output and the stored copy.
#include <gtest/gtest.h>

#include <cstring>

#include "archive/archive.h"
#include "decode/cipher.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace {

// Drives one context from both ends: Feed puts a stream of prepared bytes before ReadPackedInput,
// and RecordOutput puts a recorder behind WriteOutput. CopyStored is run between the two and reads
// and writes in one call. The tests watch three things the context shares between calls: the
// packed bytes still due, the running checksum and the cipher state. Stream positions are checked
// too, because reading beyond an entry would eat into the block behind it.
class PackedIoTest : public ::testing::Test {
 protected:
  // Calling this again swaps in a fresh context, which the stored copy test does for each row.
  void SetUp() override { context_ = NewContext(); }
  void TearDown() override {
    // A test that closes a stream itself has to null the pointer, or it would be closed twice
    // here.
    if (input_ != nullptr) std::fclose(input_);
    if (output_ != nullptr) std::fclose(output_);
  }
  // packed_size need not match the file: tests promise fewer bytes than the stream holds, or more,
  // to reach the two limits of a read.
  void Feed(const Bytes& file, int32_t packed_size, int32_t unpacked_size) {
    input_ = StreamOf(file);
    PrepareEntryTransfer(context_.get(), input_, packed_size, unpacked_size);
  }
  void RecordOutput() {
    context_->format = kFormatRar;
    // The running CRC-32 starts with all bits set and is kept without the final complement, so the
    // tests compare ~data_checksum.
    context_->data_checksum = 0xFFFFFFFFu;
    // pieces_ is compared while this stream is still open, so written bytes have to show up there
    // without waiting for fclose.
    output_ = OpenPieceRecorder(&pieces_);
    context_->output_stream = output_;
  }
  ContextHolder context_;
  FILE* input_ = nullptr;
  FILE* output_ = nullptr;
  std::vector<Bytes> pieces_;
};

TEST_F(PackedIoTest, NothingLeftReadsNothing) {
  Feed(PatternBytes(64, 1), 0, 0);
  // The request is 8192 bytes; the rest leaves room for one more 16-byte cipher block.
  unsigned char buffer[8192 + 16];
  EXPECT_EQ(0u, ReadPackedInput(context_.get(), buffer, 8192));
  EXPECT_EQ(0, std::ftell(input_));
}

TEST_F(PackedIoTest, DeliversNoMoreThanTheEntryHas) {
  Bytes file = PatternBytes(1000, 2);
  Feed(file, 100, 100);
  unsigned char buffer[8192 + 16];
  // The smaller of request and entry wins: 8192 asked, 100 left, 100 delivered, although the
  // stream holds 1000.
  EXPECT_EQ(100u, ReadPackedInput(context_.get(), buffer, 8192));
  EXPECT_EQ(0, context_->packed_left);
  EXPECT_EQ(0, std::memcmp(file.data(), buffer, 100));
  EXPECT_EQ(0u, ReadPackedInput(context_.get(), buffer, 8192));
  EXPECT_EQ(100, std::ftell(input_)) << "the next block's bytes stay unread";
}

TEST_F(PackedIoTest, AnArchiveEndingEarlyDeliversWhatThereIs) {
  Feed(PatternBytes(300, 3), 5000, 5000);
  unsigned char buffer[8192 + 16];
  // 5000 bytes are promised but 300 exist, so the short count is the only sign of the early end;
  // the next call gives 0.
  EXPECT_EQ(300u, ReadPackedInput(context_.get(), buffer, 8192));
  EXPECT_EQ(0u, ReadPackedInput(context_.get(), buffer, 8192));
}

TEST_F(PackedIoTest, NoArchiveStreamDeliversNothing) {
  Feed(PatternBytes(300, 3), 300, 300);
  // Only the context loses the stream; input_ keeps the handle, so TearDown still closes it.
  context_->archive_stream = nullptr;
  unsigned char buffer[8192 + 16];
  EXPECT_EQ(0u, ReadPackedInput(context_.get(), buffer, 8192));
}

TEST_F(PackedIoTest, WriteOutputChecksumsWhatItWrote) {
  RecordOutput();
  Bytes data = PatternBytes(777, 4);
  EXPECT_EQ(777u, WriteOutput(context_.get(), data.data(), data.size()));
  EXPECT_EQ(ReferenceCrc32(data), ~context_->data_checksum);
  EXPECT_EQ(data, JoinPieces(pieces_));
}

// An entry decoded without output (an unselected language) is checked as
// well: nothing is written, but every byte goes into the checksum.
TEST_F(PackedIoTest, WriteOutputWithoutAStreamInSkipModeStillChecksumsTheBytes) {
  context_->output_stream = nullptr;
  context_->skip_output = 1;
  context_->data_checksum = 0xFFFFFFFFu;
  Bytes data = PatternBytes(50, 5);
  // The result counts bytes written, not bytes taken in, hence 0 even though all 50 reach the
  // checksum.
  EXPECT_EQ(0u, WriteOutput(context_.get(), data.data(), data.size()));
  EXPECT_EQ(ReferenceCrc32(data), ~context_->data_checksum);
}

TEST_F(PackedIoTest, OlderFormatKeepsTheLegacySum) {
  RecordOutput();
  context_->format = kFormatLegacy;
  // The legacy sum starts at 0 and is compared without complement, so this must come after
  // RecordOutput, which sets the CRC start value.
  context_->data_checksum = 0;
  Bytes data = PatternBytes(1234, 6);
  // Two calls, 1000 and 234 bytes, must give the sum of the 1234 bytes in one go: the sum carries
  // over between calls.
  WriteOutput(context_.get(), data.data(), 1000);
  WriteOutput(context_.get(), data.data() + 1000, 234);
  EXPECT_EQ(ReferenceLegacySum16(data), context_->data_checksum);
}

// packed is what the entry occupies in the archive, unpacked what may reach the output, and pieces
// the expected write sizes in order.
struct StoredCase {
  size_t packed;
  int32_t unpacked;
  std::vector<size_t> pieces;
};

TEST_F(PackedIoTest, StoredCopyWritesExactlyTheUnpackedSizeIn32KPieces) {
  // In the first row 3 * 32768 = 98304, which leaves 1696 for the last piece.
  const StoredCase cases[] = {
      {100000, 100000, {32768, 32768, 32768, 1696}},
      {5000, 3000, {3000}},          // packed bytes beyond the size are dropped
      {0, 0, {}},                    // empty: nothing written
      {32768, 32768, {32768}},
  };
  for (const StoredCase& c : cases) {
    SetUp();
    pieces_.clear();
    // The 64 extra bytes stand for whatever follows the entry; without them a read past the packed
    // size would not move the final stream position.
    Bytes file = PatternBytes(c.packed + 64, 7);
    Feed(file, static_cast<int32_t>(c.packed), c.unpacked);
    RecordOutput();
    context_->data_checksum = 0xFFFFFFFFu;
    EXPECT_EQ(0, CopyStored(context_.get()));
    EXPECT_EQ(c.pieces, PieceSizes(pieces_)) << c.packed << " packed";
    Bytes expected(file.begin(), file.begin() + c.unpacked);
    EXPECT_EQ(expected, JoinPieces(pieces_));
    EXPECT_EQ(ReferenceCrc32(expected), ~context_->data_checksum);
    // An empty entry leaves the start value untouched, whose complement, 0, is the CRC-32 of no
    // bytes.
    if (c.unpacked == 0) {
      EXPECT_EQ(0xFFFFFFFFu, context_->data_checksum);
    }
    EXPECT_EQ(static_cast<long>(c.packed), std::ftell(input_)) << "all packed bytes are read";
    std::fclose(input_);
    std::fclose(output_);
    // The next row opens new streams, and after the last row TearDown must find nothing left to
    // close.
    input_ = output_ = nullptr;
  }
}

// Packed bytes enciphered block by block as the archiver does.
Bytes Encipher(const Bytes& plain, const char* password) {
  // A context of its own keeps anything enciphering changes in the cipher state away from the
  // context that deciphers later.
  ContextHolder context = NewContext(password);
  SetupEntryKey(context.get(), password);
  Bytes data = plain;
  // Works in steps of 16 bytes, so the length must be a multiple of 16; both callers pass one.
  for (size_t o = 0; o < data.size(); o += 16) EncipherBlock(context.get(), data.data() + o);
  return data;
}

TEST_F(PackedIoTest, Version20EntriesAreDecipheredAcrossRequests) {
  const char* password = "Pl4x3n0r";
  Bytes plain = PatternBytes(16 * 2000, 8);
  Bytes file = Encipher(plain, password);
  Feed(file, static_cast<int32_t>(file.size()), static_cast<int32_t>(file.size()));
  context_->encryption_version = 20;
  SetupEntryKey(context_.get(), password);
  Bytes got;
  std::vector<unsigned char> buffer(32768 + 16);
  // The first three requests take 24512 of the 32000 bytes, the fourth gets the remaining 7488 and
  // the last gets 0. Each count is a multiple of 16, so no cipher block is split between calls.
  for (size_t request : {8192u, 8160u, 8160u, 32768u, 8160u}) {
    size_t n = ReadPackedInput(context_.get(), buffer.data(), request);
    got.insert(got.end(), buffer.begin(), buffer.begin() + n);
  }
  EXPECT_EQ(plain, got);
}

TEST_F(PackedIoTest, Version15EntriesReachTheCallerUndeciphered) {
  Bytes file = Encipher(PatternBytes(16 * 100, 9), "Pl4x3n0r");
  Feed(file, static_cast<int32_t>(file.size()), static_cast<int32_t>(file.size()));
  // The key is set up as for version 20, yet the bytes come back as they lie in the file: the
  // version decides whether ReadPackedInput deciphers.
  context_->encryption_version = 15;
  SetupEntryKey(context_.get(), "Pl4x3n0r");
  std::vector<unsigned char> buffer(8192 + 16);
  size_t n = ReadPackedInput(context_.get(), buffer.data(), 8192);
  // Stops here on a short read, since the comparison below would look at bytes that were not
  // delivered.
  ASSERT_EQ(file.size(), n);
  EXPECT_TRUE(std::equal(file.begin(), file.end(), buffer.begin()));
}

}  // namespace
