// OpenPieceRecorder of tests/support/test_files.h for the Windows build, whose
// runtime has no streams of a program's own. Programs that link this file are
// linked with --wrap=fwrite,--wrap=fclose: every fwrite and fclose of the
// program, the extraction core's included, comes here first, and a write to a
// recorder stream becomes a piece instead of reaching its file. A stream is a
// recorder from OpenPieceRecorder to its fclose.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "tests/support/bit_writer.h"
#include "tests/support/test_files.h"

extern "C" size_t __real_fwrite(const void* bytes, size_t size, size_t count, FILE* stream);
extern "C" int __real_fclose(FILE* stream);

namespace {

struct PieceRecorder {
  FILE* stream;
  std::vector<Bytes>* pieces;
};

std::vector<PieceRecorder> recorders;

}  // namespace

extern "C" size_t __wrap_fwrite(const void* bytes, size_t size, size_t count, FILE* stream) {
  for (const PieceRecorder& recorder : recorders) {
    if (recorder.stream != stream) continue;
    const uint8_t* start = static_cast<const uint8_t*>(bytes);
    if (size * count > 0) recorder.pieces->push_back(Bytes(start, start + size * count));
    return count;
  }
  return __real_fwrite(bytes, size, count, stream);
}

extern "C" int __wrap_fclose(FILE* stream) {
  recorders.erase(std::remove_if(recorders.begin(), recorders.end(),
                                 [stream](const PieceRecorder& recorder) { return recorder.stream == stream; }),
                  recorders.end());
  return __real_fclose(stream);
}

FILE* OpenPieceRecorder(std::vector<Bytes>* pieces) {
  FILE* stream = std::tmpfile();
  if (stream == nullptr) SupportFail("tmpfile failed");
  recorders.push_back({stream, pieces});
  return stream;
}
