// Fuzz target: LoadTableSet on arbitrary bits, then the trailing check and a
// few symbols with the codes it built, all through the entry's first fill.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "archive/archive.h"
#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode/lz_window.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return 0;
  InitExtractContext(context, "");
  FILE* input = std::tmpfile();
  if (input != nullptr) {
    if (size != 0) std::fwrite(data, 1, size, input);
    std::rewind(input);
    context->archive_stream = input;
    context->input_stream = input;
    context->packed_left = static_cast<int32_t>(size);
    ResetDecoderState(context, 1);  // reader at bit 0; no window is needed
    FillInput(context, 1);
    for (int set = 0; set < 3 && context->input_pos < kTableSetRefill; ++set) {
      LoadTableSet(context);
    }
    for (int i = 0; i < 64 && context->input_pos <= kMainLoopRefill; ++i) {
      TakeSymbol(context, &context->literal_code);
      TakeSymbol(context, &context->distance_code);
      TakeSymbol(context, &context->repeat_code);
    }
    CheckTrailingTables(context);
    std::fclose(input);
  }
  std::free(context);
  return 0;
}
