// Damaged setup files end in bounded work: every bit flip and every
// truncation of a small archive, and sampled ones of a large archive, give a
// documented result within a CPU-time bound proportional to the archive's
// declared sizes. The bound is a fence against runaway work (a decoder loop
// that stops consuming input, a walk that goes backwards), set far above what
// any build needs; it is no speed target.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

// A run may take this much CPU time whatever it reads, plus this much per
// MiB of file and declared unpacked data: hundreds of times what an
// instrumented debug build takes.
constexpr double kBaseCpuSeconds = 1.0;
constexpr double kCpuSecondsPerMiB = 2.0;

double ThreadCpuSeconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A run that never ends would never reach the check behind it, so the bound
// is also armed as a CPU-time alarm that stops the test program with the case.
const char* running_case = "";

void StopRunawayRun(int) {
  static const char kText[] = "damaged input ran past its work bound: ";
  ssize_t ignored = write(STDERR_FILENO, kText, sizeof kText - 1);
  ignored = write(STDERR_FILENO, running_case, std::strlen(running_case));
  ignored = write(STDERR_FILENO, "\n", 1);
  (void)ignored;
  std::abort();
}

void ArmWorkAlarm(double seconds) {
  signal(SIGPROF, StopRunawayRun);
  itimerval alarm = {};
  alarm.it_value.tv_sec = static_cast<time_t>(seconds);
  alarm.it_value.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(alarm.it_value.tv_sec)) * 1e6);
  setitimer(ITIMER_PROF, &alarm, nullptr);
}

void DisarmWorkAlarm() {
  itimerval off = {};
  setitimer(ITIMER_PROF, &off, nullptr);
}

struct BuiltArchive {
  Bytes bytes;
  uint64_t declared_unpacked;  // sum of the entries' unpacked sizes
};

uint64_t DeclaredUnpacked(const ArchiveLayout& layout) {
  uint64_t total = 0;
  for (const ArchiveBlock& block : layout.blocks) {
    if (block.kind == kBuildEntry) total += block.unpacked_size;
  }
  return total;
}

// Every kind of entry the run handles: stored, compressed fresh and solid
// (with a table change), enciphered, behind a stub that holds false
// signatures, a sub-block and the closing block.
BuiltArchive SmallArchive() {
  LzModel model;
  ResetLzModel(&model);
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", TextBytes("QZ Polaxenor 3.85")));
  layout.blocks.push_back(PackedEntry(&model, "QZPX.EXE", TextBytes("program program program text, program"), 0));
  EntryStream solid;
  StartEntry(&model, &solid, 1);
  EmitMatch(&model, &solid, 12, 20);
  EmitTableChange(&model, &solid, FlatLengths(), {1, 1, nullptr});
  EmitNear(&model, &solid, 3);
  EmitRecent(&model, &solid, 1, 6);
  EmitRepeatLast(&model, &solid);
  EmitContent(&model, &solid, PatternBytes(40, 3));
  layout.blocks.push_back(CompressedEntry("samples\\QZPX_DE.HLP", solid.bits.bytes, solid.output, 1));
  layout.blocks.push_back(SubBlock(TextBytes("comment")));
  layout.blocks.push_back(PackedEntry(&model, "secret.txt", TextBytes("enciphered and compressed, enciphered"), 1));
  EncryptEntry(&layout.blocks.back(), "Pl4x3n0r");
  layout.blocks.push_back(ClosingBlock());
  return {Concat(MakeStub(48, 0), BuildArchive(layout)), DeclaredUnpacked(layout)};
}

// Over 1 MiB of output, so the window wraps and flushes, in a solid chain of
// compressed entries with a stored one between them.
BuiltArchive LargeArchive() {
  LzModel model;
  ResetLzModel(&model);
  ArchiveLayout layout = DefaultArchive();
  std::string text;
  for (int i = 0; text.size() < 400000; ++i) {
    text += "Messreihe " + std::to_string(i * 7919 % 1000) + " nm; Kalibrierung " + std::to_string(i % 37) + "\r\n";
  }
  layout.blocks.push_back(PackedEntry(&model, "QZPX.EXE", PatternBytes(300000, 11), 0));
  layout.blocks.push_back(PackedEntry(&model, "samples\\data.csv", TextBytes(text), 1));
  layout.blocks.push_back(StoredEntry("UnInst.exe", PatternBytes(60000, 12)));
  layout.blocks.push_back(PackedEntry(&model, "QZPX_US.HLP", PatternBytes(450000, 13), 1));
  layout.blocks.push_back(ClosingBlock());
  return {BuildArchive(layout), DeclaredUnpacked(layout)};
}

class DamagedInputTest : public ExtractFixture {
 protected:
  // Verifies the damaged file (no files written, every entry decoded and
  // checked) and expects a documented result within the bound.
  void ExpectBoundedRun(const BuiltArchive& archive, const Bytes& damaged, const std::string& what) {
    WriteFileBytes(archive_path_, damaged);
    const double bound =
        kBaseCpuSeconds +
        kCpuSecondsPerMiB * static_cast<double>(archive.bytes.size() + archive.declared_unpacked) / (1 << 20);
    running_case = what.c_str();
    // The alarm, with room over the bound, catches only runs that would not end.
    ArmWorkAlarm(2 * bound);
    const double start = ThreadCpuSeconds();
    const ExtractResult result = Run("Pl4x3n0r", 1);
    const double spent = ThreadCpuSeconds() - start;
    DisarmWorkAlarm();
    EXPECT_TRUE(result == 0 || result == 1 || result == 2 || result == 3) << what << ": result " << result;
    EXPECT_LT(spent, bound) << what << ": " << spent << " s of CPU time";
    most_spent_ = std::max(most_spent_, spent);
  }

  static Bytes Flipped(const Bytes& bytes, size_t offset, int bit) {
    Bytes damaged = bytes;
    damaged[offset] ^= static_cast<uint8_t>(1u << bit);
    return damaged;
  }

  static Bytes Cut(const Bytes& bytes, size_t size) { return Bytes(bytes.begin(), bytes.begin() + size); }

  double most_spent_ = 0;
};

TEST_F(DamagedInputTest, TheIntactArchivesVerify) {
  // Damage is measured against archives that are whole to begin with.
  for (const BuiltArchive& archive : {SmallArchive(), LargeArchive()}) {
    WriteFileBytes(archive_path_, archive.bytes);
    EXPECT_EQ(0, Run("Pl4x3n0r", 1));
  }
  EXPECT_TRUE(record_.messages.empty());
}

TEST_F(DamagedInputTest, EveryBitFlipOfASmallArchive) {
  const BuiltArchive archive = SmallArchive();
  for (size_t offset = 0; offset < archive.bytes.size(); ++offset) {
    ExpectBoundedRun(archive, Flipped(archive.bytes, offset, static_cast<int>(offset % 8)),
                     "bit " + std::to_string(offset % 8) + " of byte " + std::to_string(offset));
    if (HasFailure()) return;
  }
  RecordProperty("most_cpu_seconds", std::to_string(most_spent_));
}

TEST_F(DamagedInputTest, EveryTruncationOfASmallArchive) {
  const BuiltArchive archive = SmallArchive();
  for (size_t size = 0; size < archive.bytes.size(); ++size) {
    ExpectBoundedRun(archive, Cut(archive.bytes, size), "cut to " + std::to_string(size) + " bytes");
    if (HasFailure()) return;
  }
  RecordProperty("most_cpu_seconds", std::to_string(most_spent_));
}

TEST_F(DamagedInputTest, SampledFlipsAndTruncationsOfALargeArchive) {
  const BuiltArchive archive = LargeArchive();
  const size_t size = archive.bytes.size();
  // The headers (first bytes, the stored entry's neighbourhood, the end) and
  // offsets spread over the packed data by a fixed stride.
  std::vector<size_t> offsets = {0, 7, 20, 23, 27, 31, 40, 51, size - 201, size - 1};
  for (size_t offset = 97; offset < size; offset += size / 29) offsets.push_back(offset);
  for (size_t offset : offsets) {
    ExpectBoundedRun(archive, Flipped(archive.bytes, offset, static_cast<int>(offset % 8)),
                     "bit " + std::to_string(offset % 8) + " of byte " + std::to_string(offset));
    ExpectBoundedRun(archive, Cut(archive.bytes, offset), "cut to " + std::to_string(offset) + " bytes");
    if (HasFailure()) return;
  }
  RecordProperty("most_cpu_seconds", std::to_string(most_spent_));
}

}  // namespace

namespace {

// Declared sizes at the edges of the signed 32-bit counts the run keeps. An
// unpacked size from 2^31 up does not fit the count: the entry produces
// nothing and fails its checksum (2^31 itself used to be decremented past the
// smallest count, undefined behaviour that happened to wrap and decode). The
// largest size that fits decodes until the data runs out, and the bytes the
// stream's last bits decode to fail the checksum as well.
TEST_F(DamagedInputTest, DeclaredSizesBeyondTheSignedCountsFailTheEntry) {
  const Bytes content = TextBytes("QZ Polaxenor program text, program text, program");
  const struct {
    uint32_t unpacked_size;
    int stored;
  } cases[] = {
      {0x80000000u, 0}, {0x80000001u, 0}, {0xFFFFFFFFu, 0}, {0x7FFFFFFFu, 0},
      {0x80000000u, 1}, {0xFFFFFFFFu, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.unpacked_size) + (c.stored ? " stored" : " compressed"));
    LzModel model;
    ResetLzModel(&model);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(c.stored ? StoredEntry("QZPX.EXE", content) : PackedEntry(&model, "QZPX.EXE", content, 0));
    layout.blocks.back().unpacked_size = c.unpacked_size;
    WriteArchive(layout);
    EXPECT_EQ(3, Run());
    EXPECT_FALSE(PathExists(TargetFile("QZPX.EXE")));
  }
}

}  // namespace
