// Bit input over the entry's packed data, and canonical prefix codes.
#include "decode/bit_input.h"

#include <cstring>

void FillInput(ExtractContext* context, int first_fill) {
  unsigned char* buffer = context->input_buffer;
  if (first_fill) {
    size_t got = ReadPackedInput(context, buffer, kFirstFillSize);
    context->input_fill = static_cast<uint32_t>(got);
    context->input_end = static_cast<uint32_t>(got);
    context->input_exhausted = got < kFirstFillSize;
    context->input_pos = 0;
    return;
  }
  // The last 32 bytes move to the front so that the three-byte look-ahead of
  // PeekBits never has to test for the end of the buffer.
  std::memmove(buffer, buffer + kLaterFillSize, kInputCarry);
  context->input_pos -= kLaterFillSize;
  context->input_end = context->input_end > kLaterFillSize ? context->input_end - kLaterFillSize : 0;
  size_t got = context->input_exhausted ? 0 : ReadPackedInput(context, buffer + kInputCarry, kLaterFillSize);
  if (got > 0) {
    context->input_fill = static_cast<uint32_t>(got) + kInputCarry;
    context->input_end = context->input_fill;
    if (got < kLaterFillSize) context->input_exhausted = 1;
  } else {
    context->input_fill = context->input_pos;
    context->input_exhausted = 1;
  }
}

uint32_t PeekBits(ExtractContext* context) {
  const unsigned char* p = context->input_buffer + context->input_pos;
  uint32_t bits = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  context->bit_window = (bits >> (8 - context->input_bit)) & 0xFFFF;
  return context->bit_window;
}

void SkipBits(ExtractContext* context, uint32_t n) {
  uint32_t t = context->input_bit + n;
  context->input_pos += t >> 3;
  context->input_bit = t & 7;
}

uint32_t ReadBits(ExtractContext* context, uint32_t k) {
  if (k == 0) return 0;
  uint32_t value = PeekBits(context) >> (16 - k);
  SkipBits(context, k);
  return value;
}

// The code length by a tree of at most four comparisons of v (the window with
// its lowest bit cleared) with the limits: the smallest length from 1 to 14
// whose limit exceeds v, else 15; then the symbol it selects.
uint32_t CodeEntryByLimits(const HuffmanTable* table, uint32_t window) {
  const uint32_t* limit = table->limit;
  const uint32_t v = window & 0xFFFE;
  uint32_t n;
  if (v < limit[8]) {
    if (v < limit[4]) {
      if (v < limit[2]) n = v < limit[1] ? 1 : 2;
      else n = v < limit[3] ? 3 : 4;
    } else {
      if (v < limit[6]) n = v < limit[5] ? 5 : 6;
      else n = v < limit[7] ? 7 : 8;
    }
  } else {
    if (v < limit[12]) {
      if (v < limit[10]) n = v < limit[9] ? 9 : 10;
      else n = v < limit[11] ? 11 : 12;
    } else {
      if (v < limit[14]) n = v < limit[13] ? 13 : 14;
      else n = 15;
    }
  }
  uint32_t index = ((v - limit[n - 1]) >> (16 - n)) + table->start[n];
  if (index >= table->symbol_count) index = 0;
  return QuickEntry(table->symbols[index], n);
}

// Puts one quick[] entry into `run` slots (a power of two). A run of two or
// more starts at an even slot, so it goes in 32-bit pairs: i686 has no wider
// register for the compiler to fill with, and a table set fills four tables
// of 2,048 slots. Runs of eight or more go four pairs a step, which cuts the
// 32-bit build's table builds by a quarter (a step of one store and the loop's
// own three instructions took two cycles).
static inline void FillQuickRun(uint16_t* slots, uint32_t run, uint32_t entry) {
  if (run == 1) {
    slots[0] = static_cast<uint16_t>(entry);
    return;
  }
  const uint32_t pair = entry * 0x10001u;
  if (run < 8) {
    for (uint32_t k = 0; k < run; k += 2) std::memcpy(slots + k, &pair, sizeof pair);
    return;
  }
  for (uint32_t k = 0; k < run; k += 8) {
    std::memcpy(slots + k, &pair, sizeof pair);
    std::memcpy(slots + k + 2, &pair, sizeof pair);
    std::memcpy(slots + k + 4, &pair, sizeof pair);
    std::memcpy(slots + k + 6, &pair, sizeof pair);
  }
}

// Fills quick[] code by code. The windows whose code has length n run from
// limit[n - 1] up to limit[n] (the cap reaching past every window), each code
// of that length covering 2^(16 - n) of them; for n <= kQuickBits those limits
// are multiples of the span of one prefix, so every code covers a whole run
// of 2^(kQuickBits - n) prefixes, and consecutive codes take consecutive
// slots of `symbols` from start[n] on (an index past symbol_count takes slot
// 0), which is what the limits give each window.
static void BuildQuickLookup(HuffmanTable* table) {
  const uint32_t prefix_count = 1u << kQuickBits;
  const uint32_t step_bits = 16 - kQuickBits;
  uint32_t prefix = 0;
  for (uint32_t n = 1; n <= kQuickBits && prefix < prefix_count; n++) {
    const uint32_t end = table->limit[n] >= 0xFFFF ? prefix_count : table->limit[n] >> step_bits;
    const uint32_t run = 1u << (kQuickBits - n);
    uint32_t index = table->start[n];
    for (; prefix < end; prefix += run, index++) {
      uint32_t slot = index < table->symbol_count ? index : 0;
      FillQuickRun(table->quick + prefix, run, QuickEntry(table->symbols[slot], n));
    }
  }
  if (prefix < prefix_count) std::memset(table->quick + prefix, 0, (prefix_count - prefix) * sizeof table->quick[0]);
}

void BuildHuffmanTable(const unsigned char* lengths, HuffmanTable* table, uint32_t count) {
  uint32_t length_count[16] = {0};
  for (uint32_t i = 0; i < count; i++) length_count[lengths[i] & 15]++;
  length_count[0] = 0;

  uint32_t next[16] = {0};
  uint32_t accumulator = 0;
  table->limit[0] = 0;
  table->start[0] = 0;
  for (int n = 1; n <= kMaxCodeLength; n++) {
    accumulator = (accumulator + length_count[n]) * 2;
    uint32_t limit = accumulator << (15 - n);
    table->limit[n] = limit > 0xFFFF ? 0xFFFF : limit;
    table->start[n] = table->start[n - 1] + length_count[n - 1];
    next[n] = table->start[n];
  }
  for (uint32_t i = 0; i < count; i++) {
    uint32_t length = lengths[i] & 15;
    if (length != 0) table->symbols[next[length]++] = i;
  }
  table->symbol_count = count;
  BuildQuickLookup(table);
}

uint32_t TakeSymbol(ExtractContext* context, const HuffmanTable* table) {
  uint32_t length;
  uint32_t symbol = SymbolOfWindow(table, PeekBits(context), &length);
  SkipBits(context, length);
  context->last_symbol = symbol;
  return symbol;
}

uint32_t TakeSymbolByLimits(ExtractContext* context, const HuffmanTable* table) {
  uint32_t entry = CodeEntryByLimits(table, PeekBits(context));
  SkipBits(context, QuickEntryLength(entry));
  context->last_symbol = QuickEntrySymbol(entry);
  return context->last_symbol;
}
