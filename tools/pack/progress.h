// The progress bar on standard error: bytes done of the total, rate and time
// left, redrawn at most ten times a second; silent when switched off. The
// line fits the terminal's width (the bar shrinks, then the text is cut), so
// that it never wraps. Any
// thread may add the bytes it has done; only the thread that started the bar
// draws it.
#ifndef QZ_TOOLS_PACK_PROGRESS_H
#define QZ_TOOLS_PACK_PROGRESS_H

#include <atomic>
#include <cstdint>
#include <cstdio>

struct ProgressMeter {
  FILE* stream;          // null: silent
  uint64_t total;
  std::atomic<uint64_t> done;
  int64_t started_ms;
  int64_t drawn_ms;
  int drawn;             // a bar is on the line
  int columns;           // the terminal's width
};

// The width of the terminal behind stream: the terminal's own (TIOCGWINSZ),
// else COLUMNS, else 80.
int TerminalColumns(FILE* stream);

void StartProgress(ProgressMeter* meter, FILE* stream, uint64_t total);
// Counts bytes done; any thread.
void AddProgress(ProgressMeter* meter, uint64_t bytes);
// Redraws the bar when it is due; the drawing thread only.
void ShowProgress(ProgressMeter* meter);
// Both, on the drawing thread.
void AdvanceProgress(ProgressMeter* meter, uint64_t bytes);
// Ends the bar's line (or clears it on failure).
void FinishProgress(ProgressMeter* meter, int succeeded);

#endif  // QZ_TOOLS_PACK_PROGRESS_H
