// Finding the archive: at offset 0, by the scan behind a stub, and in the
// older "RE~^" form; and every way the search gives up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive.h"
#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace {

// Builds small archives in memory, puts them at chosen offsets behind filler or a stub, and runs
// LocateArchive on a stream of those bytes. The result code, the format and main header left in
// the context, and the final stream position are then compared with a table of cases. A context
// needs its archive_stream set before the call, and the test closes that stream itself.
Bytes SmallArchive(uint16_t main_flags, int legacy) {
  ArchiveLayout layout = DefaultArchive();
  layout.main_flags = main_flags;
  layout.legacy = legacy;
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("payload")));
  return BuildArchive(layout);
}

// Filler of `size` bytes with nothing that looks like a signature.
Bytes PlainFiller(size_t size) {
  Bytes filler = PatternBytes(size, 99);
  // Both signatures begin with 'R', so without that byte no chance match can start inside the
  // filler.
  for (uint8_t& byte : filler) {
    if (byte == 'R') byte = 'r';
  }
  return filler;
}

struct LocateCase {
  const char* what;
  Bytes file;
  // 0 when nothing is found, 1 for an archive at offset 0, 3 for one further in; a volume (flag
  // 0x0001) gives 2 in either place.
  int result;
  int format;
  long position;  // stream position after a successful location
};

std::vector<LocateCase> Cases() {
  const Bytes archive = SmallArchive(0x0008, 0);
  const Bytes volume = SmallArchive(0x0009, 0);
  const Bytes legacy = SmallArchive(0x0000, 1);
  Bytes rsfx_filler = PlainFiller(64);
  std::copy_n("RSFX", 4, rsfx_filler.begin() + 28);
  // Positions are the archive's start plus 20 (7 marker bytes and 13 of main header), or plus 13
  // in the older form. The two scan limits meet at offset 250002: a 7-byte marker starting at
  // 249996 has its last byte there, and an older archive may still start there.
  std::vector<LocateCase> cases = {
      {"bare archive", archive, 1, 2, 20},
      {"bare volume", volume, 2, 2, 20},
      {"behind the setup stub", Concat(MakeStub(0x19000, 0), archive), 3, 2, 0x19000 + 20},
      {"volume behind the stub", Concat(MakeStub(0x19000, 0), volume), 2, 2, 0x19000 + 20},
      {"older form with RSFX at 28", Concat(rsfx_filler, legacy), 3, 1, 64 + 13},
      {"older form behind a stub", Concat(MakeStub(0x1000, 1), legacy), 3, 1, 0x1000 + 13},
      {"RE~^ without RSFX", Concat(PlainFiller(64), legacy), 0, 0, 0},
      {"stub without an archive", MakeStub(0x19000, 0), 0, 0, 0},
      {"fewer than 7 bytes", TextBytes("Rar!"), 0, 0, 0},
      {"empty file", Bytes(), 0, 0, 0},
      // The marker set the format before the main header turned out short.
      {"marker at 0, main header cut", Bytes(archive.begin(), archive.begin() + 12), 0, 2, 0},
      {"last marker the scan can see", Concat(PlainFiller(249996), archive), 3, 2, 249996 + 20},
      {"marker one byte too far", Concat(PlainFiller(249997), archive), 0, 0, 0},
      {"marker far beyond the scan", Concat(PlainFiller(300000), archive), 0, 0, 0},
      {"last older signature the scan can see", Concat(Concat(rsfx_filler, PlainFiller(250002 - 64)), legacy), 3, 1, 250002 + 13},
      {"older signature one byte too far", Concat(Concat(rsfx_filler, PlainFiller(250003 - 64)), legacy), 0, 0, 0},
  };
  // A marker that starts within the first seven bytes, but not at 0, is expected to go unfound.
  for (int offset = 1; offset <= 6; ++offset) {
    cases.push_back({"signature at a small offset", Concat(PlainFiller(offset), archive), 0, 0, 0});
  }
  return cases;
}

TEST(LocateArchive, ResultsFormatsAndPositions) {
  for (const LocateCase& c : Cases()) {
    ContextHolder context = NewContext();
    FILE* stream = StreamOf(c.file);
    context->archive_stream = stream;
    int result = LocateArchive(context.get());
    EXPECT_EQ(c.result, result) << c.what << " (" << c.file.size() << " bytes)";
    EXPECT_EQ(c.format, context->format) << c.what;
    // Failed cases carry 0 as a mere filler for the position, so it is compared only after a
    // success; the format is checked either way.
    if (c.result != 0 && result == c.result) {
      EXPECT_EQ(c.position, std::ftell(stream)) << c.what;
      EXPECT_EQ(13, context->main_header.header_size) << c.what;
    }
    std::fclose(stream);
  }
}

TEST(LocateArchive, DecodesTheMainHeader) {
  ArchiveLayout layout = DefaultArchive();
  layout.main_flags = 0x0009;
  // Larger than the 13 fixed bytes, so the stream position shows that the other 7 are left unread
  // while header_size still reports 20.
  layout.main_header_size = 20;
  Bytes file = Concat(MakeStub(0x19000, 0), BuildArchive(layout));
  ContextHolder context = NewContext();
  FILE* stream = StreamOf(file);
  context->archive_stream = stream;
  EXPECT_EQ(2, LocateArchive(context.get()));
  EXPECT_EQ(0x73, context->main_header.block_type);
  EXPECT_EQ(0x0009, context->main_header.flags);
  EXPECT_EQ(20, context->main_header.header_size);
  EXPECT_EQ(0x19000 + 7 + 13, std::ftell(stream)) << "behind the 13 fixed bytes only";
  EXPECT_EQ(0, std::memcmp(context->marker, "Rar!\x1A\x07\x00", 7));
  std::fclose(stream);
}

}  // namespace
