// The progress bar on standard error: bytes done of the total, rate and time
// left, redrawn at most ten times a second; silent when switched off.
#ifndef QZ_TOOLS_PACK_PROGRESS_H
#define QZ_TOOLS_PACK_PROGRESS_H

#include <cstdint>
#include <cstdio>

struct ProgressMeter {
  FILE* stream;          // null: silent
  uint64_t total;
  uint64_t done;
  int64_t started_ms;
  int64_t drawn_ms;
  int drawn;             // a bar is on the line
};

void StartProgress(ProgressMeter* meter, FILE* stream, uint64_t total);
void AdvanceProgress(ProgressMeter* meter, uint64_t bytes);
// Ends the bar's line (or clears it on failure).
void FinishProgress(ProgressMeter* meter, int succeeded);

#endif  // QZ_TOOLS_PACK_PROGRESS_H
