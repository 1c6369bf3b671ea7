// The parallel parse. A reader thread puts the data of the entries that go
// into the compressed chain one after the other into segments of a fixed
// size (each with the 1 MiB of stream before it), deciding first for each
// entry whether it stays out (store_guess.h); parse threads take the
// segments in order and parse them; the caller, the coder, takes them back
// in stream order once parsed and releases them when coded. At most
// `max_in_flight` segments are read and not yet released, so memory does not
// grow with the input. Where the segments are cut depends only on the input
// and the segment size, never on the number of threads.
#ifndef QZ_TOOLS_PACK_PARSE_PIPELINE_H
#define QZ_TOOLS_PACK_PARSE_PIPELINE_H

#include <cstdint>
#include <vector>

#include "encode/pack_levels.h"
#include "tools/pack/progress.h"
#include "encode/segment.h"
#include "tools/pack/source_tree.h"

struct ParsePipeline;  // parse_pipeline.cpp

// What the reader made of one file.
enum {
  kPlanWaiting = 0,   // not reached yet
  kPlanStore = 1,     // kept out of the stream: stored
  kPlanStreaming = 2, // its bytes go into the stream from stream_begin on
  kPlanRead = 3,      // all its bytes are in the stream; crc set
  kPlanFailed = 4,    // read_result says why; the stream ends before it
};

// Results of reading a file (also those of storing one).
enum {
  kReadOk = 0,
  kReadOpenFailed = 1,   // the file could not be opened
  kReadFailed = 2,       // reading failed
  kReadChanged = 3,      // the file is not the size it had when collected
  kReadOutOfMemory = 4,  // the reader ran out of memory before or in the file
};

struct EntryPlan {
  int state;             // kPlan...
  int read_result;       // kRead...
  uint64_t stream_begin;
  uint32_t crc;          // standard CRC-32 of the file's bytes, once read
  // The file looked incompressible but a later file within the window
  // repeats it: it goes into the stream and stays coded even when that is
  // not smaller, so that the later copies cost almost nothing.
  int repeated_later;
};

struct PipelineSettings {
  const std::vector<SourceFile>* files;
  const PackLevel* level;
  const uint32_t* crc_table;
  ProgressMeter* progress;  // counts the bytes parsed
  uint32_t segment_size;
  int threads;              // parse threads, 1 or more
  uint32_t max_in_flight;   // segments read and not yet released, 2 or more
};

// Starts the reader and the parse threads; null without memory or when the
// system starts no more threads.
ParsePipeline* StartPipeline(const PipelineSettings* settings);

// The plan of file `index` once the reader has decided it; with `complete`,
// once the file is read through (kPlanRead), stored or failed.
EntryPlan WaitForPlan(ParsePipeline* pipeline, size_t index, int complete);

// The next segment in stream order once it is parsed; null when the stream
// has ended (the plan of the entry that needs more says why). Progress is
// redrawn while it waits.
StreamSegment* NextParsedSegment(ParsePipeline* pipeline);
void ReleaseSegment(ParsePipeline* pipeline, StreamSegment* segment);

// Segments the reader has cut so far.
uint64_t PipelineSegments(ParsePipeline* pipeline);

// Stops every thread (a parse under way ends at its next slice), waits for
// them and frees everything. Null is allowed.
void StopPipeline(ParsePipeline* pipeline);

#endif  // QZ_TOOLS_PACK_PARSE_PIPELINE_H
