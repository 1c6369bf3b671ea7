// LZ decoding of compressed entries through the 1 MiB window.
#include "decode/lz_window.h"

#include <cstring>

#include "decode/bit_input.h"
#include "decode/code_tables.h"

// Length classes of symbols 270..297 and of the repeat code: base and extra
// bits, the classes of the RAR 2.0 format. Lengths after symbols 270..297 are
// base + 3, after the recent-distance symbols base + 2, before adjustments.
const ValueClass LengthClasses[kLengthClassCount] = {
    {0, 0},   {1, 0},   {2, 0},   {3, 0},   {4, 0},   {5, 0},   {6, 0},   {7, 0},
    {8, 1},   {10, 1},  {12, 1},  {14, 1},  {16, 2},  {20, 2},  {24, 2},  {28, 2},
    {32, 3},  {40, 3},  {48, 3},  {56, 3},  {64, 4},  {80, 4},  {96, 4},  {112, 4},
    {128, 5}, {160, 5}, {192, 5}, {224, 5}};

// Distance classes of the distance code: classes 4 + 2j and 5 + 2j have j + 1
// extra bits up to 15, the last fourteen 16; each base is the previous base
// plus 2^(previous extra bits), so distances base + 1 + extra cover
// 1..1,048,576 without gaps.
const ValueClass DistanceClasses[kDistanceClassCount] = {
    {0, 0},       {1, 0},       {2, 0},       {3, 0},       {4, 1},       {6, 1},
    {8, 2},       {12, 2},      {16, 3},      {24, 3},      {32, 4},      {48, 4},
    {64, 5},      {96, 5},      {128, 6},     {192, 6},     {256, 7},     {384, 7},
    {512, 8},     {768, 8},     {1024, 9},    {1536, 9},    {2048, 10},   {3072, 10},
    {4096, 11},   {6144, 11},   {8192, 12},   {12288, 12},  {16384, 13},  {24576, 13},
    {32768, 14},  {49152, 14},  {65536, 15},  {98304, 15},  {131072, 16}, {196608, 16},
    {262144, 16}, {327680, 16}, {393216, 16}, {458752, 16}, {524288, 16}, {589824, 16},
    {655360, 16}, {720896, 16}, {786432, 16}, {851968, 16}, {917504, 16}, {983040, 16}};

// Near distances of symbols 261..268: distance base + 1 + extra, length 2.
const ValueClass NearDistanceClasses[kNearClassCount] = {
    {0, 2}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6}};

void ResetDecoderState(ExtractContext* context, int solid) {
  context->input_bit = 0;
  context->input_pos = 0;
  if (solid) return;
  context->current_channel = 0;
  std::memset(context->recent_distances, 0, sizeof context->recent_distances);
  context->recent_count = 0;
  context->prev_match_length = 0;
  context->prev_match_distance = 0;
  std::memset(context->window, 0, kWindowSize);
  std::memset(context->previous_lengths, 0, kPreviousLengthsSize);
  context->flushed_pos = 0;
  context->write_pos = 0;
}

void CopyMatch(ExtractContext* context) {
  const uint32_t distance = context->match_distance;
  const uint32_t length = context->match_length;
  context->recent_distances[context->recent_count & 3] = distance;
  context->prev_match_distance = distance;
  context->recent_count++;
  context->prev_match_length = length;
  context->unpacked_left -= static_cast<int32_t>(length);

  unsigned char* window = context->window;
  uint32_t to = context->write_pos;
  uint32_t from = (to - distance) & kWindowMask;
  // Byte by byte, so that a distance below the length repeats its bytes;
  // positions wrap only near the window's end, tested once per match. A
  // match that does not overlap its source copies the same bytes at once.
  if (to + length <= kWindowSize && from + length <= kWindowSize) {
    if (distance >= length) {
      std::memmove(window + to, window + from, length);
    } else {
      for (uint32_t i = 0; i < length; i++) window[to + i] = window[from + i];
    }
  } else {
    for (uint32_t i = 0; i < length; i++) window[(to + i) & kWindowMask] = window[(from + i) & kWindowMask];
  }
  context->write_pos = (to + length) & kWindowMask;
}

void FlushWindow(ExtractContext* context) {
  const unsigned char* window = context->window;
  if (context->write_pos < context->flushed_pos) {
    WriteOutput(context, window + context->flushed_pos, kWindowSize - context->flushed_pos);
    WriteOutput(context, window, context->write_pos);
  } else {
    WriteOutput(context, window + context->flushed_pos, context->write_pos - context->flushed_pos);
  }
  context->flushed_pos = context->write_pos;
}

static uint32_t ClassValue(ExtractContext* context, const ValueClass* row) {
  return row->base + ReadBits(context, row->extra_bits);
}

// Longer distances carry longer minimum lengths, so the coded length leaves
// them out.
static uint32_t DistanceBonus(uint32_t distance) {
  return (distance >= kFarDistance) + (distance >= kMidDistance);
}

void DecodeEntry(ExtractContext* context, unsigned char* window, int solid) {
  context->window = window;
  ResetDecoderState(context, solid);
  FillInput(context, 1);
  if (!solid) LoadTableSet(context);

  // A size from 2^31 up is negative here and produces nothing (such entries
  // are not supported); decrementing the smallest count would overflow.
  if (context->unpacked_left >= 0) context->unpacked_left--;
  while (context->unpacked_left >= 0) {
    if (context->input_pos > kMainLoopRefill) FillInput(context, 0);
    // Damaged input can keep the loop from ever reaching the output count
    // (matches of length 0, table sets): once the reader has run past the
    // entry's last packed byte, what follows is no longer its data.
    if (InputOverrun(context)) break;
    uint32_t room = (context->flushed_pos - context->write_pos) & kWindowMask;
    if (room < kFlushRoom && context->flushed_pos != context->write_pos) FlushWindow(context);

    uint32_t symbol = TakeSymbol(context, &context->literal_code);
    if (symbol < kSymbolRepeatLast) {
      context->window[context->write_pos] = static_cast<unsigned char>(symbol);
      context->write_pos = (context->write_pos + 1) & kWindowMask;
      context->unpacked_left--;
    } else if (symbol >= kSymbolLengthFirst) {
      const ValueClass* length_class = &LengthClasses[symbol - kSymbolLengthFirst];
      context->match_length = ClassValue(context, length_class) + 3;
      uint32_t distance_symbol = TakeSymbol(context, &context->distance_code);
      context->match_distance = ClassValue(context, &DistanceClasses[distance_symbol]) + 1;
      context->match_length += DistanceBonus(context->match_distance);
      CopyMatch(context);
    } else if (symbol == kSymbolTableSet) {
      LoadTableSet(context);
    } else if (symbol == kSymbolRepeatLast) {
      context->match_length = context->prev_match_length;
      context->match_distance = context->prev_match_distance;
      CopyMatch(context);
    } else if (symbol <= kSymbolRecentLast) {
      uint32_t slot = (context->recent_count - (symbol - kSymbolRepeatLast)) & 3;
      context->match_distance = context->recent_distances[slot];
      uint32_t length_symbol = TakeSymbol(context, &context->repeat_code);
      context->match_length = ClassValue(context, &LengthClasses[length_symbol]) + 2;
      context->match_length += DistanceBonus(context->match_distance) +
                               (context->match_distance >= kNearRecentDistance);
      CopyMatch(context);
    } else {
      const ValueClass* near_class = &NearDistanceClasses[symbol - kSymbolNearFirst];
      context->match_distance = ClassValue(context, near_class) + 1;
      context->match_length = 2;
      CopyMatch(context);
    }
  }
  CheckTrailingTables(context);
  FlushWindow(context);
}
