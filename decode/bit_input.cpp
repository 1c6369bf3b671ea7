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

// The code length of a window v (lowest bit cleared) by a tree of at most
// four comparisons with the limits, and the symbol it selects.
static void LookUpCode(const HuffmanTable* table, uint32_t v, uint32_t* length, uint32_t* symbol) {
  const uint32_t* limit = table->limit;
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
  *length = n;
  *symbol = table->symbols[index];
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

  for (uint32_t prefix = 0; prefix < (1u << kQuickBits); prefix++) {
    uint32_t length, symbol;
    LookUpCode(table, (prefix << (16 - kQuickBits)) & 0xFFFE, &length, &symbol);
    table->quick[prefix] = length <= kQuickBits ? static_cast<uint16_t>(symbol | (length << 9)) : 0;
  }
}

uint32_t TakeSymbol(ExtractContext* context, const HuffmanTable* table) {
  const uint32_t window = PeekBits(context);
  uint32_t length = table->quick[window >> (16 - kQuickBits)] >> 9;
  uint32_t symbol;
  if (length != 0) {
    symbol = table->quick[window >> (16 - kQuickBits)] & 0x1FF;
  } else {
    LookUpCode(table, window & 0xFFFE, &length, &symbol);
  }
  SkipBits(context, length);
  context->last_symbol = symbol;
  return symbol;
}

uint32_t TakeSymbolByLimits(ExtractContext* context, const HuffmanTable* table) {
  uint32_t length, symbol;
  LookUpCode(table, PeekBits(context) & 0xFFFE, &length, &symbol);
  SkipBits(context, length);
  context->last_symbol = symbol;
  return symbol;
}
