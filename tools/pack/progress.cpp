// The progress bar.
#include "tools/pack/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

// Draws a single status line with percentage, bar, rate and time left from an atomic byte counter.
// StartProgress has to come first, as it sets the start time, total and width that Draw reads.
// AddProgress only counts, while ShowProgress turns the count into a new line once kRedrawMs has
// passed. With a null stream the counting goes on but nothing is drawn.
constexpr int kBarWidth = 30;
constexpr int kShortestBar = 5;  // a narrower bar says nothing; the line goes without
constexpr int64_t kRedrawMs = 100;

static int64_t NowMs() {
  // The steady clock does not jump when the system time is set, so rate and interval stay right.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void StartProgress(ProgressMeter* meter, FILE* stream, uint64_t total) {
  meter->stream = stream;
  meter->total = total;
  meter->done.store(0);
  meter->started_ms = NowMs();
  meter->drawn_ms = 0;
  meter->drawn = 0;
  // The width is read once here, so a window resized later keeps the old line length.
  meter->columns = stream != nullptr ? TerminalColumns(stream) : 80;
}

int TerminalColumns(FILE* stream) {
  struct winsize size;
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  const char* columns = std::getenv("COLUMNS");
  const int from_environment = columns != nullptr ? std::atoi(columns) : 0;
  return from_environment > 0 ? from_environment : 80;
}

static void Draw(ProgressMeter* meter, int64_t now) {
  uint64_t done = meter->done.load(std::memory_order_relaxed);
  // Clamping keeps the unsigned total - done below from wrapping round.
  if (done > meter->total) done = meter->total;
  double fraction = meter->total ? static_cast<double>(done) / static_cast<double>(meter->total) : 1.0;
  double seconds = static_cast<double>(now - meter->started_ms) / 1000.0;
  double rate = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0;
  // With 100 of 300 MB done in 4 s, the rate is 25 MB/s and 200 / 25 gives 8 s, shown as 0:08.
  long left = rate > 0 ? static_cast<long>(static_cast<double>(meter->total - done) / 1e6 / rate + 0.5) : 0;
  char figures[160];
  std::snprintf(figures, sizeof figures, " %.1f of %.1f MB  %.1f MB/s  %ld:%02ld left ", static_cast<double>(done) / 1e6,
                static_cast<double>(meter->total) / 1e6, rate, left / 60, left % 60);
  // The last column stays free: a character there wraps the line on many
  // terminals.
  const int room = meter->columns - 1;
  const int percent_width = 4, figures_width = static_cast<int>(std::strlen(figures));
  // At 80 columns with 40 characters of figures, 79 - 4 - 3 - 40 leaves 32, which is then capped
  // to 30.
  int bar_width = room - percent_width - 3 - figures_width;  // " [" and "]"
  if (bar_width > kBarWidth) bar_width = kBarWidth;
  char line[512];
  int length = std::snprintf(line, sizeof line, "%3d%%", static_cast<int>(fraction * 100));
  if (bar_width >= kShortestBar) {
    const int filled = static_cast<int>(fraction * bar_width + 0.5);
    line[length++] = ' ';
    line[length++] = '[';
    for (int i = 0; i < bar_width; i++) line[length++] = i < filled ? '#' : '-';
    line[length++] = ']';
  }
  length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "%s", figures);
  if (room > 0 && length > room) length = room;
  line[length] = '\0';
  // The earlier line is cleared to its end first: the new one may be shorter.
  std::fprintf(meter->stream, "\r%s\x1b[K", line);
  std::fflush(meter->stream);
  meter->drawn = 1;
  meter->drawn_ms = now;
}

void AddProgress(ProgressMeter* meter, uint64_t bytes) {
  // Relaxed order is enough: the counter stands alone and publishes no other data.
  meter->done.fetch_add(bytes, std::memory_order_relaxed);
}

void ShowProgress(ProgressMeter* meter) {
  if (meter->stream == nullptr) return;
  int64_t now = NowMs();
  if (now - meter->drawn_ms >= kRedrawMs) Draw(meter, now);
}

void AdvanceProgress(ProgressMeter* meter, uint64_t bytes) {
  AddProgress(meter, bytes);
  ShowProgress(meter);
}

void FinishProgress(ProgressMeter* meter, int succeeded) {
  if (meter->stream == nullptr) return;
  if (succeeded) {
    // Drawn without regard to the redraw interval, so the last line shows the final count.
    Draw(meter, NowMs());
    std::fputc('\n', meter->stream);
  } else if (meter->drawn) {
    // Without a bar on the line, a failed run adds no empty line.
    std::fputc('\n', meter->stream);
  }
  std::fflush(meter->stream);
}
