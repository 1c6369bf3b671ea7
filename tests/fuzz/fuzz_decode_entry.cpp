// Fuzz target: DecodeEntry on arbitrary packed data with a fixed unpacked
// size, first as a fresh entry, then the same bytes once more as a solid
// continuation. Checked: what reaches the output is at most the unpacked size
// and one match beyond it (a match is copied whole), and the decoder never
// asks for more packed bytes than the entry has.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "decode/lz_window.h"

enum { kUnpackedSize = 1 << 18 };

// An output stream that counts what is written to it and keeps nothing.
static ssize_t CountWrite(void* cookie, const char*, size_t size) {
  *static_cast<uint64_t*>(cookie) += size;
  return static_cast<ssize_t>(size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<unsigned char> window(kWindowSize);
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return 0;
  InitExtractContext(context, "");
  for (int solid = 0; solid <= 1; ++solid) {
    FILE* input = std::tmpfile();
    if (input == nullptr) break;
    if (size != 0) std::fwrite(data, 1, size, input);
    std::rewind(input);
    uint64_t written = 0;
    cookie_io_functions_t counting = {nullptr, CountWrite, nullptr, nullptr};
    FILE* output = fopencookie(&written, "wb", counting);
    context->archive_stream = input;
    context->input_stream = input;
    context->output_stream = output;
    context->packed_left = static_cast<int32_t>(size);
    context->unpacked_left = kUnpackedSize;
    context->data_checksum = 0xFFFFFFFFu;
    context->format = kFormatRar;
    DecodeEntry(context, window.data(), solid);
    if (context->packed_left < 0) std::abort();
    if (output != nullptr) std::fclose(output);
    if (written > kUnpackedSize + kMaxMatchLength - 1) {
      std::fprintf(stderr, "%llu bytes written for an entry of %d\n", static_cast<unsigned long long>(written),
                   static_cast<int>(kUnpackedSize));
      std::abort();
    }
    std::fclose(input);
  }
  std::free(context);
  return 0;
}
