// The parallel parse: the same bytes whatever the number of threads, the
// match history the coder carries across a segment's start, entries taken
// back after later segments were parsed over them, and the pipeline's
// hand-over, bound and failure path called directly.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "tests/support/test_files.h"
#include "tools/pack/parse_pipeline.h"
#include "encode/segment_parser.h"
#include "encode/store_guess.h"

namespace {

// Entries of every kind across several segments of `segment` bytes: a large
// entry over several cuts, small ones inside one segment, a copy of part of
// an earlier one, one guessed incompressible (stored, outside the stream)
// and one too small for the guess that the coder takes back.
// About 20 segments in all.
std::vector<SourceEntry> SegmentedShapes(size_t segment) {
  Bytes text = TextLikeBytes(8 * segment + 777, 91);
  return {
      {"1_text.txt", text},
      {"2_runs", RunBytes(segment / 2, 200, 92)},
      {"3_random.bin", RandomBytes(segment / 2, 93)},
      {"4_small.bin", RandomBytes(300, 94)},
      {"5_again.txt", Bytes(text.begin() + static_cast<long>(segment), text.end())},
      {"6_alphabet", SmallAlphabetBytes(4 * segment, 16, 95)},
      {"7_tail.txt", TextLikeBytes(5000, 96)},
  };
}

TEST(ParallelParse, SameBytesForEveryNumberOfThreads) {
  PinnedClock clock(kRelease);
  const uint32_t kSegment = 8192;
  PackScratch scratch;
  std::vector<SourceEntry> entries = SegmentedShapes(kSegment);
  WriteSourceEntries(scratch.source, entries);
  struct Case {
    int level;
    const char* password;
  };
  for (const Case& c : {Case{1, ""}, Case{6, "threads"}, Case{9, ""}}) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.password[0] ? ", encrypted" : ""));
    Bytes first;
    for (int threads : {1, 2, 7, DefaultThreads()}) {
      PackCall call;
      call.level = c.level;
      call.password = c.password;
      call.threads = threads;
      call.segment_size = kSegment;
      PackReport report;
      std::string name = "out-" + std::to_string(threads) + ".rar";
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, name, &report)) << report.message;
      EXPECT_GE(report.segments, 16u);  // enough for every thread of a 16-core machine
      if (threads <= 16) {
        EXPECT_EQ(threads, report.threads);
      }
      EXPECT_EQ(2u, report.stored_entries);  // the random one up front, the small one taken back
      Bytes bytes = ReadFileBytes(scratch.root + "/" + name);
      if (first.empty()) {
        first = bytes;
        ExpectExtractsTo(scratch.root + "/" + name, entries, c.password);
      } else {
        EXPECT_TRUE(bytes == first) << threads << " threads give other bytes than 1";
      }
    }
  }
}

// The segment sizes the levels choose for themselves: 1 MiB at level 1, and
// at level 9 the smaller ones a small input gets. One thread against many.
TEST(ParallelParse, OwnSegmentSizesGiveTheSameBytesToo) {
  PinnedClock clock(kRelease);
  struct Case {
    int level;
    size_t text_bytes;
    size_t other_bytes;
  };
  const Case cases[] = {{1, 2u << 20, 5u << 18}, {9, 200000, 100000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level));
    PackScratch scratch;
    std::vector<SourceEntry> entries = {{"large.txt", TextLikeBytes(c.text_bytes, 97)},
                                        {"other.bin", SmallAlphabetBytes(c.other_bytes, 24, 98)},
                                        {"end.txt", TextLikeBytes(999, 99)}};
    WriteSourceEntries(scratch.source, entries);
    uint64_t input = c.text_bytes + c.other_bytes + 999;
    uint32_t segment = SegmentSize(LevelParameters(c.level), input);
    Bytes outputs[2];
    const int thread_counts[2] = {1, 4};
    for (int i = 0; i < 2; i++) {
      PackCall call;
      call.level = c.level;
      call.threads = thread_counts[i];
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
      EXPECT_EQ((input + segment - 1) / segment, report.segments);
      EXPECT_GE(report.segments, 4u);
      outputs[i] = ReadFileBytes(scratch.root + "/out.rar");
      if (i == 0) ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
    }
    EXPECT_TRUE(outputs[0] == outputs[1]);
  }
}

// A sequence of 16384 bytes of 128 values in which no pair of bytes occurs
// twice (a de Bruijn sequence of order 2, by Lyndon words in order): it
// compresses by its byte statistics, but offers no match that a test does
// not plant.
Bytes PairFreeBytes() {
  Bytes bytes;
  for (int a = 0; a < 128; a++) {
    bytes.push_back(static_cast<uint8_t>(a));
    for (int b = a + 1; b < 128; b++) {
      bytes.push_back(static_cast<uint8_t>(a));
      bytes.push_back(static_cast<uint8_t>(b));
    }
  }
  return bytes;
}

// One repeat planted across the first cut (8192): the parse of the first
// segment ends it at the cut, the parse of the second starts with the rest at
// the same distance, as a plain match. The coder, which knows the last match,
// sends that rest with the recent distance (or as the repeat of the last
// match when the lengths agree); in one segment the repeat is one match.
TEST(ParallelParse, MatchAfterACutReusesTheCarriedDistance) {
  struct Case {
    const char* name;
    uint32_t segment_size;
    uint32_t before_cut;  // bytes of the repeat before 8192
    uint32_t after_cut;
    uint64_t normal;      // matches expected of each kind
    uint64_t recent;
    uint64_t repeat_last;
  };
  const Case cases[] = {
      {"cut, lengths differ", 8192, 30, 50, 1, 1, 0},
      {"cut, lengths agree", 8192, 40, 40, 1, 0, 1},
      {"no cut", 0, 30, 50, 1, 0, 0},
  };
  const uint32_t kCut = 8192;
  const uint32_t kDistance = 3000;
  for (const Case& c : cases) {
    for (int level : {1, 6, 9}) {
      SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
      Bytes data = PairFreeBytes();
      for (uint32_t p = kCut - c.before_cut; p < kCut + c.after_cut; p++) data[p] = data[p - kDistance];
      PackScratch scratch;
      std::vector<SourceEntry> entries = {{"planted.bin", data}};
      WriteSourceEntries(scratch.source, entries);
      PackCall call;
      call.level = level;
      call.segment_size = c.segment_size;
      call.threads = 2;
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
      ASSERT_EQ(0u, report.stored_entries);
      EXPECT_EQ(c.normal, report.symbols.normal_matches);
      EXPECT_EQ(c.recent, report.symbols.recent_matches[0]);
      EXPECT_EQ(c.repeat_last, report.symbols.repeat_last);
      EXPECT_EQ(0u, report.symbols.near_matches + report.symbols.recent_matches[1] +
                        report.symbols.recent_matches[2] + report.symbols.recent_matches[3]);
      ExpectExtractsTo(scratch.root + "/out.rar", entries, "");
    }
  }
}

// An entry the coder takes back after the later segments were parsed with
// its bytes in their window: matches reaching across it get the shorter
// distance of the decoder's window, and matches into it become literals.
TEST(ParallelParse, EntryTakenBackAfterLaterSegmentsWereParsed) {
  Bytes text = TextLikeBytes(20000, 101);
  Bytes small = RandomBytes(300, 102);  // too few bytes for the guess: coded, then taken back
  Bytes after(text.begin() + 10000, text.end());
  after.insert(after.end(), small.begin(), small.end());
  after.insert(after.end(), text.begin(), text.begin() + 5000);
  std::vector<SourceEntry> entries = {{"1.txt", text}, {"2.bin", small}, {"3.txt", after}};
  for (int level : {1, 6, 9}) {
    for (const char* password : {"", "back"}) {
      SCOPED_TRACE("level " + std::to_string(level) + (password[0] ? ", encrypted" : ""));
      PackScratch scratch;
      WriteSourceEntries(scratch.source, entries);
      PackCall call;
      call.level = level;
      call.password = password;
      call.segment_size = 4096;
      call.threads = 3;
      PackReport report;
      ASSERT_EQ(kPackOk, PackScratchFolder(scratch, call, "out.rar", &report)) << report.message;
      ExpectExtractsTo(scratch.root + "/out.rar", entries, password);
      ParsedArchive archive = ParseArchive(ReadFileBytes(scratch.root + "/out.rar"), 0);
      ASSERT_EQ(3u, archive.entries.size());
      EXPECT_EQ(0x35, archive.entries[0].method);
      EXPECT_EQ(0x30, archive.entries[1].method);
      EXPECT_EQ(0x35, archive.entries[2].method);
      // The 15,000 bytes of text are matches into 1.txt; the 300 random
      // bytes cost about themselves.
      EXPECT_LT(archive.entries[2].packed_size, 300u + 700u);
    }
  }
}

// ---- The pipeline alone ----------------------------------------------------------

// The pipeline at the default level over the files.
PipelineSettings DefaultLevelSettings(const std::vector<SourceFile>* files, const uint32_t* crc_table,
                                      ProgressMeter* progress, uint32_t segment_size, int threads,
                                      uint32_t max_in_flight) {
  PipelineSettings settings = {};
  settings.files = files;
  settings.level = LevelParameters(6);
  settings.crc_table = crc_table;
  settings.progress = progress;
  settings.segment_size = segment_size;
  settings.threads = threads;
  settings.max_in_flight = max_in_flight;
  return settings;
}

SourceFile FileAt(const std::string& path, uint64_t size) {
  SourceFile file = {};
  file.path = path;
  file.display = path;
  file.size = size;
  return file;
}

// Segments come back in stream order, parsed over exactly the bytes of the
// entries before a file that cannot be opened; that file's plan says why;
// no more than the bound are out at once; progress counts every byte parsed;
// and stopping ends every thread.
TEST(ParsePipeline, HandsOverInOrderWithinItsBoundAndStopsAtAFailure) {
  PackScratch scratch;
  std::vector<SourceFile> files;
  uint64_t streamed = 0;
  for (int i = 0; i < 6; i++) {
    std::string path = scratch.root + "/f" + std::to_string(i);
    Bytes content = TextLikeBytes(9000 + 1000 * static_cast<size_t>(i), 110 + static_cast<uint32_t>(i));
    if (i == 2) content.clear();  // empty: not in the stream
    if (i != 4) WriteFileBytes(path, content);  // f4 is missing
    files.push_back(FileAt(path, i == 4 ? 5000 : content.size()));
    if (i < 4) streamed += content.size();
  }
  ContextHolder context = NewContext();
  ProgressMeter progress;
  StartProgress(&progress, nullptr, 0);
  const PipelineSettings settings = DefaultLevelSettings(&files, context->crc_table, &progress, 4096, 3, 2);
  ParsePipeline* pipeline = StartPipeline(&settings);
  ASSERT_NE(nullptr, pipeline);

  uint64_t expected_start = 0;
  uint64_t sequence = 0;
  uint64_t step_bytes = 0;
  while (StreamSegment* segment = NextParsedSegment(pipeline)) {
    EXPECT_EQ(sequence, segment->sequence);
    EXPECT_EQ(expected_start, segment->start);
    EXPECT_EQ(segment->start < 1048576 ? segment->start : 1048576u, segment->history);
    EXPECT_LE(PipelineSegments(pipeline), sequence + settings.max_in_flight);
    for (uint32_t s = 0; s < segment->step_count; s++) {
      uint32_t length = StepLength(segment->steps[s]);
      step_bytes += length == 0 ? StepLow(segment->steps[s]) : length;
    }
    expected_start += segment->size;
    sequence++;
    ReleaseSegment(pipeline, segment);
  }
  EXPECT_EQ(streamed, expected_start);
  EXPECT_EQ(streamed, step_bytes);
  EXPECT_EQ(streamed, progress.done.load());
  for (size_t i = 0; i < files.size(); i++) {
    EntryPlan plan = WaitForPlan(pipeline, i, 1);
    if (i == 2) {
      EXPECT_EQ(kPlanStore, plan.state);
    } else if (i == 4) {
      EXPECT_EQ(kPlanFailed, plan.state);
      EXPECT_EQ(kReadOpenFailed, plan.read_result);
    } else if (i < 4) {
      EXPECT_EQ(kPlanRead, plan.state) << i;
      EXPECT_EQ(ReferenceCrc32(ReadFileBytes(files[i].path)), plan.crc) << i;
    } else {
      EXPECT_EQ(kPlanFailed, plan.state) << "not read past the failure";
    }
  }
  StopPipeline(pipeline);
}

// A file that is no longer the size it was listed with, whether it grew or
// shrank since, fails as changed: its entry would otherwise be packed cut
// short (or read past what was listed) under a checksum of what was read,
// and install without a complaint. Within the bytes of the store guess and
// beyond them; the entry before it is read whole.
TEST(ParsePipeline, AFileNotTheSizeItWasListedWithFailsAsChanged) {
  const struct {
    size_t size_on_disk;
    uint64_t listed;
    const char* shape;
  } cases[] = {
      {5000, 4999, "grew by one byte, within the guess"},
      {kStoreGuessBytes + 3000, kStoreGuessBytes + 2999, "grew by one byte, past the guess"},
      {kStoreGuessBytes + 3000, kStoreGuessBytes + 2000, "grew by a thousand bytes"},
      {5000, 5001, "shrank by one byte, within the guess"},
      {kStoreGuessBytes + 3000, kStoreGuessBytes + 3001, "shrank by one byte, past the guess"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    PackScratch scratch;
    const std::string before = scratch.root + "/before.txt";
    const std::string changed = scratch.root + "/changed.txt";
    WriteFileBytes(before, TextLikeBytes(7000, 120));
    WriteFileBytes(changed, TextLikeBytes(c.size_on_disk, 121));
    std::vector<SourceFile> files = {FileAt(before, 7000), FileAt(changed, c.listed)};
    ContextHolder context = NewContext();
    ProgressMeter progress;
    StartProgress(&progress, nullptr, 0);
    const PipelineSettings settings = DefaultLevelSettings(&files, context->crc_table, &progress, 65536, 2, 4);
    ParsePipeline* pipeline = StartPipeline(&settings);
    ASSERT_NE(nullptr, pipeline);
    while (StreamSegment* segment = NextParsedSegment(pipeline)) ReleaseSegment(pipeline, segment);
    EntryPlan first = WaitForPlan(pipeline, 0, 1);
    EXPECT_EQ(kPlanRead, first.state);
    EntryPlan plan = WaitForPlan(pipeline, 1, 1);
    EXPECT_EQ(kPlanFailed, plan.state);
    EXPECT_EQ(kReadChanged, plan.read_result);
    StopPipeline(pipeline);
  }
}

}  // namespace
