// One segment of the solid stream, the unit of parallel work: its bytes with
// the window before them, where entries end inside it, and the parse's
// decisions as steps. A parse thread fills the steps; the coder turns them
// into bits in stream order.
//
// The stream is the data of every entry that goes into the compressed chain,
// back to back in archive order. Stream positions count from its first byte.
#ifndef QZ_ENCODE_SEGMENT_H
#define QZ_ENCODE_SEGMENT_H

#include <cstdint>

enum : uint32_t {
  kSegmentPad = 16,  // zero bytes behind the data: 8-byte compares near the end stay inside
};

// A step is one 32-bit word: a match as (length << kStepLengthShift) |
// distance, or a run of literals as a length field of 0 and the run's byte
// count below it. Literal bytes are not copied: they are the segment's own.
enum : uint32_t {
  kStepLengthShift = 21,                          // distances go up to 2^20
  kStepLowMask = (1u << kStepLengthShift) - 1,
  kStepLongestRun = kStepLowMask,
};

inline uint32_t MatchStep(uint32_t length, uint32_t distance) { return length << kStepLengthShift | distance; }
inline uint32_t StepLength(uint32_t step) { return step >> kStepLengthShift; }  // 0: a literal run
inline uint32_t StepLow(uint32_t step) { return step & kStepLowMask; }        // distance or run

struct StreamSegment {
  uint64_t start;          // stream position of the segment's first byte
  uint32_t history;        // bytes of the window before it: min(start, 2^20)
  uint32_t size;           // bytes of the segment
  // history + size bytes and kSegmentPad zeros; capacity for the largest.
  unsigned char* bytes;
  // Offsets within the segment (1..size, ascending) at which an entry ends;
  // the parse sends its block there, as the coder will.
  uint32_t* entry_ends;
  uint32_t entry_end_count;
  uint32_t entry_end_capacity;
  uint32_t* steps;
  uint32_t step_count;
  uint32_t step_capacity;
  uint64_t sequence;       // 0, 1, 2, ... in stream order
  int parsed;              // the steps are complete
  int claimed;             // a parse thread has taken it
};

#endif  // QZ_ENCODE_SEGMENT_H
