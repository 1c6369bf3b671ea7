// Fuzz target: DecodeEntry on arbitrary packed data with a fixed unpacked
// size, first as a fresh entry, then the same bytes once more as a solid
// continuation, written to a discarding output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "decode/lz_window.h"
#include "port/port.h"

enum { kUnpackedSize = 1 << 18 };

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<unsigned char> window(kWindowSize);
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return 0;
  InitExtractContext(context, "");
  FILE* output = PortOpenDiscard();
  for (int solid = 0; solid <= 1; ++solid) {
    FILE* input = std::tmpfile();
    if (input == nullptr) break;
    if (size != 0) std::fwrite(data, 1, size, input);
    std::rewind(input);
    context->archive_stream = input;
    context->input_stream = input;
    context->output_stream = output;
    context->packed_left = static_cast<int32_t>(size);
    context->unpacked_left = kUnpackedSize;
    context->data_checksum = 0xFFFFFFFFu;
    context->format = kFormatRar;
    DecodeEntry(context, window.data(), solid);
    std::fclose(input);
  }
  if (output != nullptr) std::fclose(output);
  std::free(context);
  return 0;
}
