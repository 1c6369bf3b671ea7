// The parallel parse: the reader, the parse threads, and the hand-over of
// segments in stream order. One lock guards the queue and the plans; the
// bytes and steps of a segment belong to whoever holds it (the reader while
// it fills it, one parse thread while it parses it, the coder until it
// releases it), and are only read by anyone else after the lock passed them.
#include "tools/pack/parse_pipeline.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "archive/archive.h"
#include "encode/lz_format.h"
#include "encode/segment_parser.h"
#include "encode/store_guess.h"

enum { kWaitMs = 100 };  // the progress bar's redraw interval

struct ParsePipeline {
  PipelineSettings settings;
  std::vector<EntryPlan> plans;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<StreamSegment*> queue;       // cut and not yet taken by the coder, in order
  std::vector<StreamSegment*> spare;      // released, for reuse
  std::vector<StreamSegment*> owned;      // every segment allocated
  uint32_t in_flight;                     // cut and not yet released
  uint64_t cut;                           // segments cut so far
  int reader_done;                        // no more segments will come
  std::atomic<int> stop;
  std::thread reader;
  std::vector<std::thread> workers;
  std::vector<SegmentParser> parsers;
  unsigned char* guess_bytes;             // the first bytes of the file being read
};

// ---- Segments --------------------------------------------------------------------

static void FreeSegment(StreamSegment* segment) {
  std::free(segment->bytes);
  std::free(segment->entry_ends);
  std::free(segment->steps);
  std::free(segment);
}

static StreamSegment* NewSegment(uint32_t segment_size) {
  StreamSegment* segment = static_cast<StreamSegment*>(std::calloc(1, sizeof(StreamSegment)));
  if (segment == nullptr) return nullptr;
  // Pages are touched only as far as they are used: the step array's
  // capacity of one step per byte costs memory only for the steps made.
  segment->bytes = static_cast<unsigned char*>(std::malloc(kWindowSize + segment_size + kSegmentPad));
  segment->steps = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * segment_size));
  segment->step_capacity = segment_size;
  segment->entry_end_capacity = 64;
  segment->entry_ends = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * segment->entry_end_capacity));
  if (segment->bytes == nullptr || segment->steps == nullptr || segment->entry_ends == nullptr) {
    FreeSegment(segment);
    return nullptr;
  }
  return segment;
}

// Waits until fewer than max_in_flight segments are out, so that one more
// may be cut; 1 when the pipeline stops instead.
static int WaitForRoom(ParsePipeline* pipeline, std::unique_lock<std::mutex>* hold) {
  pipeline->changed.wait(*hold, [pipeline] {
    return pipeline->stop.load() || pipeline->in_flight < pipeline->settings.max_in_flight;
  });
  return pipeline->stop.load();
}

// A segment to fill, once there is room for it; null without memory or when
// the pipeline stops.
static StreamSegment* AcquireSegment(ParsePipeline* pipeline) {
  std::unique_lock<std::mutex> hold(pipeline->lock);
  if (WaitForRoom(pipeline, &hold) != 0) return nullptr;
  StreamSegment* segment = nullptr;
  if (!pipeline->spare.empty()) {
    segment = pipeline->spare.back();
    pipeline->spare.pop_back();
  } else {
    segment = NewSegment(pipeline->settings.segment_size);
    if (segment == nullptr) return nullptr;
    pipeline->owned.push_back(segment);
  }
  segment->size = 0;
  segment->entry_end_count = 0;
  segment->step_count = 0;
  segment->parsed = 0;
  segment->claimed = 0;
  return segment;
}

static void Publish(ParsePipeline* pipeline, StreamSegment* segment) {
  std::memset(segment->bytes + segment->history + segment->size, 0, kSegmentPad);
  std::lock_guard<std::mutex> hold(pipeline->lock);
  segment->sequence = pipeline->cut++;
  pipeline->queue.push_back(segment);
  pipeline->in_flight++;
  pipeline->changed.notify_all();
}

// ---- The reader ----------------------------------------------------------------------

struct StreamReader {
  ParsePipeline* pipeline;
  StreamSegment* current;   // being filled
  uint64_t stream_pos;      // stream bytes so far
  uint32_t crc;             // of the file being read
};

static void SetPlan(ParsePipeline* pipeline, size_t index, const EntryPlan& plan) {
  std::lock_guard<std::mutex> hold(pipeline->lock);
  pipeline->plans[index] = plan;
  pipeline->changed.notify_all();
}

// Cuts the full segment and starts the next one with the 1 MiB of stream
// before it. 0, or 1 when the pipeline stops or memory ran out.
static int NextSegment(StreamReader* reader) {
  StreamSegment* full = reader->current;
  StreamSegment* next = AcquireSegment(reader->pipeline);
  if (next == nullptr) return 1;
  next->start = full->start + full->size;
  next->history = next->start < kWindowSize ? static_cast<uint32_t>(next->start) : static_cast<uint32_t>(kWindowSize);
  std::memcpy(next->bytes, full->bytes + full->history + full->size - next->history, next->history);
  Publish(reader->pipeline, full);
  reader->current = next;
  return 0;
}

// Room for at least one more byte in the current segment. 0 or 1 as above.
static int MakeRoom(StreamReader* reader) {
  if (reader->current->size < reader->pipeline->settings.segment_size) return 0;
  return NextSegment(reader);
}

static int AddEntryEnd(StreamSegment* segment) {
  if (segment->entry_end_count == segment->entry_end_capacity) {
    uint32_t capacity = segment->entry_end_capacity * 2;
    uint32_t* grown = static_cast<uint32_t*>(std::realloc(segment->entry_ends, sizeof(uint32_t) * capacity));
    if (grown == nullptr) return 1;
    segment->entry_ends = grown;
    segment->entry_end_capacity = capacity;
  }
  segment->entry_ends[segment->entry_end_count++] = segment->size;
  return 0;
}

// Copies bytes already read into the stream. 0 or 1 as above.
static int AppendBytes(StreamReader* reader, const unsigned char* bytes, uint32_t count) {
  while (count > 0) {
    if (MakeRoom(reader) != 0) return 1;
    StreamSegment* segment = reader->current;
    uint32_t room = reader->pipeline->settings.segment_size - segment->size;
    uint32_t take = count < room ? count : room;
    std::memcpy(segment->bytes + segment->history + segment->size, bytes, take);
    segment->size += take;
    reader->stream_pos += take;
    bytes += take;
    count -= take;
  }
  return 0;
}

// Reads `count` bytes of the file straight into the stream. kReadOk, a
// kRead... failure, or -1 when the pipeline stops or memory ran out.
static int ReadIntoStream(StreamReader* reader, FILE* input, uint64_t count) {
  const uint32_t* crc_table = reader->pipeline->settings.crc_table;
  while (count > 0) {
    if (MakeRoom(reader) != 0) return -1;
    StreamSegment* segment = reader->current;
    uint32_t room = reader->pipeline->settings.segment_size - segment->size;
    uint32_t want = count < room ? static_cast<uint32_t>(count) : room;
    unsigned char* to = segment->bytes + segment->history + segment->size;
    size_t got = std::fread(to, 1, want, input);
    if (got == 0) return std::ferror(input) ? kReadFailed : kReadChanged;
    reader->crc = Crc32Update(crc_table, reader->crc, to, got);
    segment->size += static_cast<uint32_t>(got);
    reader->stream_pos += got;
    count -= got;
  }
  return kReadOk;
}

// Reads into `into` as much of `count` as the file gives.
static size_t ReadFully(FILE* input, unsigned char* into, size_t count) {
  size_t total = 0;
  while (total < count) {
    size_t got = std::fread(into + total, 1, count - total, input);
    if (got == 0) break;
    total += got;
  }
  return total;
}

enum : uint32_t {
  kRepeatLookAhead = 16,  // later files of the same size compared at most
};

// Whether a later file close enough behind this one for the window to reach
// back to it starts with the same `first` bytes (held in guess_bytes) and
// has its size: a copy of an incompressible file, which costs little as a
// match of the first copy, but only if that copy is in the stream.
static int RepeatedLater(ParsePipeline* pipeline, size_t index, uint32_t first) {
  const std::vector<SourceFile>& files = *pipeline->settings.files;
  const uint64_t size = files[index].size;
  unsigned char* other = static_cast<unsigned char*>(std::malloc(first));
  if (other == nullptr) return 0;
  int repeated = 0;
  uint64_t between = 0;
  uint32_t compared = 0;
  for (size_t j = index + 1; j < files.size() && size + between <= kWindowSize && compared < kRepeatLookAhead; j++) {
    if (files[j].size == size) {
      compared++;
      FILE* input = std::fopen(files[j].path.c_str(), "rb");
      if (input != nullptr) {
        repeated = ReadFully(input, other, first) == first && std::memcmp(other, pipeline->guess_bytes, first) == 0;
        std::fclose(input);
      }
      if (repeated) break;
    }
    between += files[j].size;
  }
  std::free(other);
  return repeated;
}

// One file: the guess, then its bytes into the stream. kReadOk, a failure,
// or -1 as above.
static int ReadFile(StreamReader* reader, size_t index, const SourceFile& file) {
  ParsePipeline* pipeline = reader->pipeline;
  EntryPlan plan = {};
  FILE* input = std::fopen(file.path.c_str(), "rb");
  if (input == nullptr) return kReadOpenFailed;
  uint32_t first = file.size < kStoreGuessBytes ? static_cast<uint32_t>(file.size) : kStoreGuessBytes;
  int result = kReadOk;
  if (ReadFully(input, pipeline->guess_bytes, first) != first) result = std::ferror(input) ? kReadFailed : kReadChanged;
  if (result == kReadOk) {
    StreamSegment* segment = reader->current;
    uint32_t recent = segment->history + segment->size;
    if (recent > kWindowSize) recent = kWindowSize;
    const unsigned char* window = segment->bytes + segment->history + segment->size - recent;
    if (LooksIncompressible(pipeline->guess_bytes, first, window, recent) &&
        !(plan.repeated_later = RepeatedLater(pipeline, index, first))) {
      std::fclose(input);
      plan.state = kPlanStore;
      SetPlan(pipeline, index, plan);
      return kReadOk;
    }
    plan.state = kPlanStreaming;
    plan.stream_begin = reader->stream_pos;
    SetPlan(pipeline, index, plan);
    const uint32_t* crc_table = pipeline->settings.crc_table;
    reader->crc = Crc32Update(crc_table, 0xFFFFFFFFu, pipeline->guess_bytes, first);
    if (AppendBytes(reader, pipeline->guess_bytes, first) != 0) result = -1;
  }
  if (result == kReadOk) result = ReadIntoStream(reader, input, file.size - first);
  if (result == kReadOk) {
    // The file must end where its size said.
    unsigned char extra;
    if (std::fread(&extra, 1, 1, input) != 0) result = kReadChanged;
  }
  std::fclose(input);
  if (result != kReadOk) return result;
  if (AddEntryEnd(reader->current) != 0) return -1;
  plan.state = kPlanRead;
  plan.crc = ~reader->crc;
  SetPlan(pipeline, index, plan);
  return kReadOk;
}

static void ReadStream(ParsePipeline* pipeline) {
  StreamReader reader = {};
  reader.pipeline = pipeline;
  reader.current = AcquireSegment(pipeline);
  if (reader.current != nullptr) {
    reader.current->start = 0;
    reader.current->history = 0;
  }
  const std::vector<SourceFile>& files = *pipeline->settings.files;
  for (size_t i = 0; i < files.size() && reader.current != nullptr; i++) {
    if (files[i].size == 0) {
      EntryPlan plan = {};
      plan.state = kPlanStore;
      SetPlan(pipeline, i, plan);
      continue;
    }
    uint64_t begin = reader.stream_pos;
    int result = ReadFile(&reader, i, files[i]);
    if (result == kReadOk) continue;
    if (pipeline->stop.load()) break;
    // The stream ends where the file began: what the entries before it need
    // is parsed, and the coder reports the failure when it gets there.
    StreamSegment* segment = reader.current;
    segment->size = begin > segment->start ? static_cast<uint32_t>(begin - segment->start) : 0;
    EntryPlan plan = {};
    plan.state = kPlanFailed;
    plan.read_result = result < 0 ? kReadOutOfMemory : result;
    SetPlan(pipeline, i, plan);
    break;
  }
  StreamSegment* last = reader.current;
  std::unique_lock<std::mutex> hold(pipeline->lock);
  if (last != nullptr && last->size > 0 && WaitForRoom(pipeline, &hold) == 0) {
    hold.unlock();
    Publish(pipeline, last);
    hold.lock();
  } else if (last != nullptr) {
    pipeline->spare.push_back(last);
  }
  pipeline->reader_done = 1;
  pipeline->changed.notify_all();
}

// ---- The parse threads ------------------------------------------------------------------

static void ParseSegments(ParsePipeline* pipeline, SegmentParser* parser) {
  std::unique_lock<std::mutex> hold(pipeline->lock);
  for (;;) {
    StreamSegment* work = nullptr;
    pipeline->changed.wait(hold, [pipeline, &work] {
      if (pipeline->stop.load()) return true;
      for (StreamSegment* segment : pipeline->queue) {
        if (!segment->claimed) {
          work = segment;
          return true;
        }
      }
      return pipeline->reader_done != 0;
    });
    if (work == nullptr) return;
    work->claimed = 1;
    hold.unlock();
    ParseSegment(parser, work, &pipeline->settings.progress->done, &pipeline->stop);
    hold.lock();
    work->parsed = 1;
    pipeline->changed.notify_all();
  }
}

// ---- The caller's side ------------------------------------------------------------------

ParsePipeline* StartPipeline(const PipelineSettings* settings) {
  ParsePipeline* pipeline = new ParsePipeline();
  pipeline->settings = *settings;
  pipeline->plans.assign(settings->files->size(), EntryPlan{});
  pipeline->in_flight = 0;
  pipeline->cut = 0;
  pipeline->reader_done = 0;
  pipeline->stop.store(0);
  pipeline->guess_bytes = static_cast<unsigned char*>(std::malloc(kStoreGuessBytes));
  pipeline->parsers.resize(static_cast<size_t>(settings->threads));
  int failed = pipeline->guess_bytes == nullptr;
  size_t ready = 0;
  for (; ready < pipeline->parsers.size() && !failed; ready++) {
    failed = InitSegmentParser(&pipeline->parsers[ready], settings->level) != 0;
  }
  if (failed) {
    StopPipeline(pipeline);  // a parser that failed or never began is all zeros
    return nullptr;
  }
  // A thread the system refuses is reported the only way std::thread can;
  // those already running are stopped again.
  try {
    for (SegmentParser& parser : pipeline->parsers) {
      pipeline->workers.emplace_back(ParseSegments, pipeline, &parser);
    }
    pipeline->reader = std::thread(ReadStream, pipeline);
  } catch (const std::system_error&) {
    StopPipeline(pipeline);
    return nullptr;
  }
  return pipeline;
}

EntryPlan WaitForPlan(ParsePipeline* pipeline, size_t index, int complete) {
  std::unique_lock<std::mutex> hold(pipeline->lock);
  pipeline->changed.wait(hold, [pipeline, index, complete] {
    int state = pipeline->plans[index].state;
    if (state == kPlanWaiting) return pipeline->reader_done != 0;
    return !complete || state != kPlanStreaming || pipeline->reader_done != 0;
  });
  EntryPlan plan = pipeline->plans[index];
  if (plan.state == kPlanWaiting || (complete && plan.state == kPlanStreaming)) {
    // The reader stopped before it could say: out of memory.
    plan.state = kPlanFailed;
    plan.read_result = kReadOutOfMemory;
  }
  return plan;
}

StreamSegment* NextParsedSegment(ParsePipeline* pipeline) {
  std::unique_lock<std::mutex> hold(pipeline->lock);
  for (;;) {
    if (!pipeline->queue.empty() && pipeline->queue.front()->parsed) {
      StreamSegment* segment = pipeline->queue.front();
      pipeline->queue.pop_front();
      return segment;
    }
    if (pipeline->queue.empty() && pipeline->reader_done) return nullptr;
    pipeline->changed.wait_for(hold, std::chrono::milliseconds(kWaitMs));
    hold.unlock();
    ShowProgress(pipeline->settings.progress);
    hold.lock();
  }
}

void ReleaseSegment(ParsePipeline* pipeline, StreamSegment* segment) {
  std::lock_guard<std::mutex> hold(pipeline->lock);
  pipeline->spare.push_back(segment);
  pipeline->in_flight--;
  pipeline->changed.notify_all();
}

uint64_t PipelineSegments(ParsePipeline* pipeline) {
  std::lock_guard<std::mutex> hold(pipeline->lock);
  return pipeline->cut;
}

void StopPipeline(ParsePipeline* pipeline) {
  if (pipeline == nullptr) return;
  {
    std::lock_guard<std::mutex> hold(pipeline->lock);
    pipeline->stop.store(1);
    pipeline->changed.notify_all();
  }
  if (pipeline->reader.joinable()) pipeline->reader.join();
  for (std::thread& worker : pipeline->workers) worker.join();
  for (SegmentParser& parser : pipeline->parsers) FreeSegmentParser(&parser);
  for (StreamSegment* segment : pipeline->owned) FreeSegment(segment);
  std::free(pipeline->guess_bytes);
  delete pipeline;
}
