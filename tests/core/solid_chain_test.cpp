// A solid chain of several megabytes: the window wraps more than once,
// matches reach into earlier entries (up to 2^20 back), codes change mid-entry
// and behind an entry's last symbol, and an unselected entry in the middle is
// decoded without output. Expected bytes come from the writer's model.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

struct ChainEntry {
  std::string name;
  Bytes content;
  ArchiveBlock block;
};

class ChainGenerator {
 public:
  explicit ChainGenerator(uint32_t seed) : random_(seed) { ResetLzModel(&model_); }

  ChainEntry Entry(const std::string& name, size_t size, int solid, int trailing_set) {
    EntryStream stream;
    StartEntry(&model_, &stream, solid);
    if (!solid) WriteLeadingTables(&model_, &stream, FlatLengths(), {0, 1, nullptr});
    if (solid && total_ > 0) {
      // First thing: a match from well inside the entry before.
      uint32_t back = static_cast<uint32_t>(std::min<uint64_t>(total_, 5000));
      EmitMatch(&model_, &stream, 40, back);
      reached_back_ = true;
    }
    while (stream.output.size() < size) Step(&stream, stream.output.size());
    if (trailing_set) EmitTableChange(&model_, &stream, RandomLengths(), {1, 1, nullptr});
    total_ += stream.output.size();
    ChainEntry entry;
    entry.name = name;
    entry.content = stream.output;
    entry.block = CompressedEntry(name, stream.bits.bytes, stream.output, solid);
    return entry;
  }

  bool reached_back() const { return reached_back_; }
  uint64_t total() const { return total_; }

 private:
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(random_() % n); }

  // Codes fitted to made-up counts; every symbol keeps a code.
  TableSetLengths RandomLengths() {
    std::vector<uint64_t> counts(374);
    for (size_t i = 0; i < counts.size(); ++i) {
      counts[i] = 1 + ((i >= 'a' && i <= 'z') || i == ' ' ? 2000 : 0) + Below(1 << Below(12));
    }
    return LengthsFromCounts(counts);
  }

  uint32_t Adjust(uint32_t distance, int recent) {
    return (distance >= 0x40000) + (distance >= 0x2000) + (recent && distance >= 0x101);
  }

  void Step(EntryStream* stream, size_t produced_here) {
    static const char kText[] = "the quick brown fox jumps over a lazy dog ";
    uint64_t available = std::min<uint64_t>(total_ + produced_here, 1u << 20);
    uint32_t kind = Below(1000);
    if (kind < 380 || available < 300) {
      uint8_t byte = Below(4) == 0 ? static_cast<uint8_t>(Below(256))
                                   : static_cast<uint8_t>(kText[Below(sizeof kText - 1)]);
      EmitLiteral(&model_, stream, byte);
    } else if (kind < 700) {
      uint32_t distance;
      uint32_t range = Below(10);
      if (range < 5) distance = 1 + Below(4096);
      else if (range < 8) distance = 1 + Below(static_cast<uint32_t>(std::min<uint64_t>(available, 300000)));
      else distance = 1 + Below(static_cast<uint32_t>(available));
      if (total_ + produced_here >= (1u << 20) && Below(50) == 0) distance = 1u << 20;
      uint32_t adjust = Adjust(distance, 0);
      EmitMatch(&model_, stream, 3 + adjust + Below(256), distance);
    } else if (kind < 800) {
      uint32_t which = 1 + Below(4);
      uint32_t distance = model_.recent[(model_.recent_count - which) % 4];
      uint32_t adjust = Adjust(distance, 1);
      EmitRecent(&model_, stream, which, 2 + adjust + Below(Below(2) ? 256 : 10));
    } else if (kind < 900) {
      EmitNear(&model_, stream, 1 + Below(256));
    } else if (kind < 960) {
      EmitRepeatLast(&model_, stream);
    } else if (kind < 961) {
      EmitTableChange(&model_, stream, RandomLengths(), {static_cast<int>(Below(2)), 1, nullptr});
    } else {
      for (int i = 0; i < 8; ++i) EmitLiteral(&model_, stream, static_cast<uint8_t>(kText[Below(sizeof kText - 1)]));
    }
  }

  std::mt19937 random_;
  LzModel model_;
  uint64_t total_ = 0;
  bool reached_back_ = false;
};

class SolidChainTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    ChainGenerator generator(2026);
    entries_.push_back(generator.Entry("QZPX.EXE", 1100000, 0, 0));
    entries_.push_back(generator.Entry("QZPX_DE.HLP", 900000, 1, 1));
    entries_.push_back(generator.Entry("help\\QZPX_US.HLP", 1250000, 1, 0));
    entries_.push_back(generator.Entry("QZPX_LT.chm", 300000, 1, 1));
    entries_.push_back(generator.Entry("UnInst.exe", 100, 1, 0));
    ASSERT_TRUE(generator.reached_back());
    ASSERT_GT(generator.total(), 3u << 20);
    ArchiveLayout layout = DefaultArchive();
    for (const ChainEntry& entry : entries_) layout.blocks.push_back(entry.block);
    layout.blocks.push_back(ClosingBlock());
    WriteArchive(layout, 0x19000);
  }
  std::vector<ChainEntry> entries_;
};

TEST_F(SolidChainTest, EveryEntryComesOutAsTheModelSays) {
  ASSERT_EQ(0, Run());
  for (const ChainEntry& entry : entries_) {
    Bytes got = ReadFileBytes(TargetFile(entry.name));
    ASSERT_EQ(entry.content.size(), got.size()) << entry.name;
    EXPECT_TRUE(entry.content == got) << entry.name;
  }
}

TEST_F(SolidChainTest, UnselectedEntriesInTheMiddleAreDecodedWithoutOutput) {
  SelectLanguageRows(0, 1, 0);
  ASSERT_EQ(0, Run());
  EXPECT_FALSE(PathExists(TargetFile("QZPX_DE.HLP")));
  EXPECT_FALSE(PathExists(TargetFile("QZPX_LT.chm")));
  for (const char* name : {"QZPX.EXE", "help\\QZPX_US.HLP", "UnInst.exe"}) {
    for (const ChainEntry& entry : entries_) {
      if (entry.name == name) {
        EXPECT_TRUE(entry.content == ReadFileBytes(TargetFile(name))) << name;
      }
    }
  }
}

TEST_F(SolidChainTest, VerifyingTheChainPasses) {
  EXPECT_EQ(0, Run("", 1));
  EXPECT_TRUE(record_.messages.empty());
  EXPECT_TRUE(ListDirectory(target_).empty());
}

}  // namespace

namespace {

// An entry whose packed data ends exactly where a later fill of the input
// finds nothing more (8,192 + 8,160 k bytes) and whose last bytes, carried
// over by that fill, hold a table set for the solid entry behind it; next to
// it the same stream one byte longer, whose last fill brings one byte. The
// solid entry decodes only with the carried set: under the set before it its
// one-bit literals come out as other bytes.
struct CarriedSetCase {
  size_t packed_size;
  size_t padding;  // bytes behind the stream inside the entry's packed data
};

std::string CarriedSetName(const ::testing::TestParamInfo<CarriedSetCase>& info) {
  return std::to_string(info.param.packed_size) + (info.param.padding ? "PlusOne" : "");
}

class CarriedTableSet : public ExtractFixture, public ::testing::WithParamInterface<CarriedSetCase> {};

TEST_P(CarriedTableSet, TheNextSolidEntryDecodesWithTheCarriedSet) {
  const CarriedSetCase& carried = GetParam();
  TableSetLengths next = {};
  next.lengths['x'] = 1;
  next.lengths['y'] = 1;
  LzModel model;
  ResetLzModel(&model);
  EntryStream first = EntryEndingInTableSet(&model, carried.packed_size, next, {0, 1, nullptr});
  Bytes first_packed = first.bits.bytes;
  first_packed.resize(first_packed.size() + carried.padding, 0);

  EntryStream second;
  StartEntry(&model, &second, 1);
  for (int i = 0; i < 200; ++i) EmitLiteral(&model, &second, (i * 7) % 3 == 0 ? 'x' : 'y');

  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(CompressedEntry("QZPX.EXE", first_packed, first.output, 0));
  layout.blocks.push_back(CompressedEntry("UnInst.exe", second.bits.bytes, second.output, 1));
  WriteArchive(layout);
  ASSERT_EQ(0, Run()) << (record_.messages.empty() ? "" : record_.messages[0].second);
  EXPECT_TRUE(first.output == ReadFileBytes(TargetFile("QZPX.EXE")));
  EXPECT_TRUE(second.output == ReadFileBytes(TargetFile("UnInst.exe")));
}

INSTANTIATE_TEST_SUITE_P(FillBoundaries, CarriedTableSet,
                         ::testing::Values(CarriedSetCase{8192, 0}, CarriedSetCase{8192, 1},
                                           CarriedSetCase{8192 + 8160, 0}, CarriedSetCase{8192 + 8160, 1},
                                           CarriedSetCase{8192 + 2 * 8160, 0},
                                           CarriedSetCase{8192 + 2 * 8160, 1}),
                         CarriedSetName);

}  // namespace
