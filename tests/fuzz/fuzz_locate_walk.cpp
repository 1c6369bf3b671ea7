// Fuzz target: LocateArchive and the block walk over arbitrary file bytes, as
// the run walks them (file headers and sub-blocks), checking what the walk
// promises its caller: it ends, it only moves forwards, its own idea of the
// stream's position is the stream's, every name it returns is a
// NUL-terminated PathBuffer text with '\' separators, and its end is either
// sound or damage.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (context == nullptr) return 0;
  InitExtractContext(context, "");
  FILE* file = std::tmpfile();
  if (file == nullptr) {
    std::free(context);
    return 0;
  }
  if (size != 0) std::fwrite(data, 1, size, file);
  std::rewind(file);
  context->archive_stream = file;

  int located = LocateArchive(context);
  if (located < 0 || located > 3) std::abort();
  if (located != 0 && context->format == kFormatNone) std::abort();
  if (located != 0 && SkipMainHeader(context) == 0) {
    int32_t previous_start = -1;
    // Every step begins behind the one before, and a block is at least 7
    // bytes, so a walk over n bytes has at most n / 7 + 1 steps.
    const size_t most_steps = size / 7 + 2;
    for (size_t step = 0;; ++step) {
      if (step > most_steps) std::abort();
      int count = NextBlock(context, kEntryOrSubBlock);
      if (count == 0) {
        // Every end says how it came: soundly or at damage.
        if (context->walk_end != kWalkEnded && context->walk_end != kWalkDamaged) std::abort();
        break;
      }
      if (context->walk_end != kWalkGoing) std::abort();
      if (context->block_start <= previous_start) std::abort();
      if (context->next_block <= context->block_start) std::abort();
      previous_start = context->block_start;
      if (context->last_block_type == kFileBlock) {
        const FileHeader* header = &context->file_header;
        if (header->name_length > kPathMaxLength) std::abort();
        // Fewer bytes when the file ends inside the header or the name.
        if (count > kFileHeaderSize + header->name_length) std::abort();
        if (std::strlen(context->name) > header->name_length) std::abort();
        if (std::memchr(context->name, '\0', kPathBufferSize) == nullptr) std::abort();
        if (std::strchr(context->name, '/') != nullptr) std::abort();
      } else if (context->last_block_type != kSubBlock) {
        std::abort();
      }
      SeekArchive(context, context->next_block);
      // The walk's own idea of the position is the stream's.
      if (context->archive_at >= 0 && context->archive_at != std::ftell(file)) std::abort();
    }
  }
  std::fclose(file);
  std::free(context);
  return 0;
}
