// Runs whose allocations fail: the context (1), the scan buffer (2), the
// window (9) and the stored copy's buffer (-1). Every allocation of a run is
// zero-filled, so a calloc that can be told to fail once for a given size
// reaches each of them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>

#include "archive/archive.h"
#include "tests/core/extract_fixture.h"

namespace {
size_t fail_size = 0;  // the next calloc of exactly this many bytes fails
}  // namespace

extern "C" void* __libc_calloc(size_t count, size_t size);

extern "C" void* calloc(size_t count, size_t size) noexcept {
  if (fail_size != 0 && count * size == fail_size) {
    fail_size = 0;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

namespace {

class MemoryFailureTest : public ExtractFixture {
 protected:
  void TearDown() override {
    fail_size = 0;
    ExtractFixture::TearDown();
  }
  // Runs with the next calloc of `size` bytes failing; checks that it did.
  ExtractResult RunFailing(size_t size) {
    fail_size = size;
    ExtractResult result = Run();
    EXPECT_EQ(0u, fail_size) << "no allocation of " << size << " bytes was made";
    return result;
  }
  void WriteSimpleArchive(size_t stub) {
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("program")));
    WriteArchive(layout, stub);
  }
};

TEST_F(MemoryFailureTest, NoContextGivesOne) {
  WriteSimpleArchive(0);
  EXPECT_EQ(1, RunFailing(sizeof(ExtractContext)));
  EXPECT_TRUE(ListDirectory(target_).empty());
}

TEST_F(MemoryFailureTest, NoWindowGivesNine) {
  WriteSimpleArchive(0);
  EXPECT_EQ(9, RunFailing(kWindowSize));
  EXPECT_TRUE(ListDirectory(target_).empty());
}

TEST_F(MemoryFailureTest, NoScanBufferFindsNoArchive) {
  WriteSimpleArchive(0x19000);
  EXPECT_EQ(2, RunFailing(kScanBufferSize));
}

TEST_F(MemoryFailureTest, NoStoredCopyBufferGivesMinusOne) {
  // An empty stored entry still passes its checksum without the copy, so the
  // copy's failure is the result; with content the checksum fails first.
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("empty.txt", Bytes()));
  layout.blocks.push_back(StoredEntry("later.txt", TextBytes("later")));
  WriteArchive(layout);
  EXPECT_EQ(-1, RunFailing(kCopyStoredSize));
  EXPECT_FALSE(PathExists(TargetFile("later.txt"))) << "a non-zero result ends the run";

  ArchiveLayout full = DefaultArchive();
  full.blocks.push_back(StoredEntry("full.txt", TextBytes("content")));
  WriteArchive(full);
  record_ = HostRecord();
  EXPECT_EQ(3, RunFailing(kCopyStoredSize));
  EXPECT_FALSE(PathExists(TargetFile("full.txt")));
}

}  // namespace
