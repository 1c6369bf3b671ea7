// The progress bar.
#include "tools/pack/progress.h"

#include <chrono>

constexpr int kBarWidth = 30;
constexpr int64_t kRedrawMs = 100;

static int64_t NowMs() {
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
}

static void Draw(ProgressMeter* meter, int64_t now) {
  uint64_t done = meter->done.load(std::memory_order_relaxed);
  if (done > meter->total) done = meter->total;
  double fraction = meter->total ? static_cast<double>(done) / static_cast<double>(meter->total) : 1.0;
  int filled = static_cast<int>(fraction * kBarWidth + 0.5);
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; i++) bar[i] = i < filled ? '#' : '-';
  bar[kBarWidth] = '\0';
  double seconds = static_cast<double>(now - meter->started_ms) / 1000.0;
  double rate = seconds > 0 ? static_cast<double>(done) / 1e6 / seconds : 0;
  long left = rate > 0 ? static_cast<long>(static_cast<double>(meter->total - done) / 1e6 / rate + 0.5) : 0;
  std::fprintf(meter->stream, "\r%3d%% [%s] %.1f of %.1f MB  %.1f MB/s  %ld:%02ld left ",
               static_cast<int>(fraction * 100), bar, static_cast<double>(done) / 1e6,
               static_cast<double>(meter->total) / 1e6, rate, left / 60, left % 60);
  std::fflush(meter->stream);
  meter->drawn = 1;
  meter->drawn_ms = now;
}

void AddProgress(ProgressMeter* meter, uint64_t bytes) {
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
    Draw(meter, NowMs());
    std::fputc('\n', meter->stream);
  } else if (meter->drawn) {
    std::fputc('\n', meter->stream);
  }
  std::fflush(meter->stream);
}
