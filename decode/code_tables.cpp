// Reading table sets and building the codes they define.
#include "decode/code_tables.h"

#include <cstring>

#include "decode/bit_input.h"
#include "decode/lz_window.h"

void LoadTableSet(ExtractContext* context) {
  if (context->input_pos > kTableSetRefill) FillInput(context, 0);

  uint32_t w = PeekBits(context);
  context->audio_flag = w & 0x8000;
  if ((w & 0x4000) == 0) std::memset(context->previous_lengths, 0, kPreviousLengthsSize);
  SkipBits(context, kSetFlagBits);

  uint32_t table_size = kTableSetSize;
  if (context->audio_flag) {
    context->channel_count = static_cast<int32_t>(((w >> 12) & 3) + 1);
    if (context->current_channel >= context->channel_count) context->current_channel = 0;
    SkipBits(context, kChannelCountBits);
    table_size = static_cast<uint32_t>(context->channel_count) * kChannelSymbols;
  }

  unsigned char prelude_lengths[kPreludeSymbols];
  for (int j = 0; j < kPreludeSymbols; j++) prelude_lengths[j] = static_cast<unsigned char>(ReadBits(context, kPreludeLengthBits));
  BuildHuffmanTable(prelude_lengths, &context->prelude_code, kPreludeSymbols);

  // Positions past the table size carry the previous set's lengths over, so
  // that a later audio set with the keep flag adds to defined values.
  unsigned char lengths[kPreviousLengthsSize];
  std::memcpy(lengths, context->previous_lengths, kPreviousLengthsSize);
  uint32_t i = 0;
  while (i < table_size) {
    if (context->input_pos > kCodedLengthRefill) FillInput(context, 0);
    uint32_t symbol = TakeSymbol(context, &context->prelude_code);
    if (symbol < kPreludeRepeat) {
      lengths[i] = static_cast<unsigned char>((context->previous_lengths[i] + symbol) & kLengthDifferenceMask);
      i++;
      continue;
    }
    uint32_t count;
    unsigned char value = 0;
    if (symbol == kPreludeRepeat) {
      count = ReadBits(context, kRepeatRunBits) + kRepeatRunMin;
      value = i > 0 ? lengths[i - 1] : 0;  // nothing precedes position 0
    } else if (symbol == kPreludeShortZeros) {
      count = ReadBits(context, kShortZerosBits) + kShortZerosMin;
    } else {
      count = ReadBits(context, kLongZerosBits) + kLongZerosMin;
    }
    for (; count > 0 && i < table_size; count--) lengths[i++] = value;
  }

  if (context->audio_flag) {
    for (int32_t c = 0; c < context->channel_count; c++) {
      BuildHuffmanTable(lengths + c * kChannelSymbols, context->channel_codes[c], kChannelSymbols);
    }
  } else {
    BuildHuffmanTable(lengths, &context->literal_code, kLiteralSymbols);
    BuildHuffmanTable(lengths + kSetDistanceStart, &context->distance_code, kDistanceSymbols);
    BuildHuffmanTable(lengths + kSetRepeatStart, &context->repeat_code, kRepeatSymbols);
  }
  std::memcpy(context->previous_lengths, lengths, kPreviousLengthsSize);
}

// Five bytes must lie between the reader and the end of the bytes the entry's
// data delivered. That end is input_end: a later fill that found nothing more
// leaves input_fill at the reader, though the bytes it carried over are the
// entry's data and may hold a set for the next solid entry.
void CheckTrailingTables(ExtractContext* context) {
  if (context->input_end < context->input_pos + 5) return;
  if (context->audio_flag) {
    HuffmanTable* channel = context->channel_codes[context->current_channel];
    if (TakeSymbol(context, channel) == kSymbolRepeatLast) LoadTableSet(context);
  } else {
    if (TakeSymbol(context, &context->literal_code) == kSymbolTableSet) LoadTableSet(context);
  }
}
