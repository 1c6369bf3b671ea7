// Bit input over the entry's packed data and canonical prefix codes.
//
// The compressed stream is read most significant bit first from the 8192-byte
// input_buffer. The reader is meant to be used like this: a caller checks the
// refill threshold of its own step (input_pos above a fixed value) and calls
// FillInput, then takes at most the bits that threshold allows with PeekBits,
// SkipBits and TakeSymbol. The reader itself never refills.
//
// Thresholds and the most a step reads before the next check:
//   main loop      input_pos > 8162   51 bits (66 with the trailing check)
//   table set      input_pos > 8167   80 bits of header
//   coded length   input_pos > 8187   22 bits
// PeekBits looks at three bytes, so with these no read reaches past byte 8191.
#ifndef QZ_DECODE_BIT_INPUT_H
#define QZ_DECODE_BIT_INPUT_H

#include <cstdint>

#include "archive/archive.h"

enum {
  kMainLoopRefill = 8162,
  kTableSetRefill = 8167,
  kCodedLengthRefill = 8187,
  kFirstFillSize = kInputBufferSize,                 // 8192
  kLaterFillSize = kInputBufferSize - kInputCarry,   // 8160
};

// First fill (first_fill non-zero): 8192 bytes from byte 0, input_pos 0.
// Later fill: bytes 8160..8191 move to 0..31, input_pos drops by 8160 and
// 8160 bytes are read from byte 32; when none arrive input_fill becomes
// input_pos.
void FillInput(ExtractContext* context, int first_fill);

// The 16 bits at the reader, first bit in the most significant place; also
// kept in bit_window.
uint32_t PeekBits(ExtractContext* context);

// Consumes n bits, n = 0..16.
void SkipBits(ExtractContext* context, uint32_t n);

// Reads k = 0..16 bits as a number (0 for k = 0).
uint32_t ReadBits(ExtractContext* context, uint32_t k);

// Builds the lookup record of a canonical code from count length bytes (only
// the low four bits of each count). Lengths are not validated.
void BuildHuffmanTable(const unsigned char* lengths, HuffmanTable* table, uint32_t count);

// Decodes one symbol, consumes its bits, keeps it in last_symbol. Codes of up
// to 10 bits take one lookup in quick[]; longer ones the limits.
uint32_t TakeSymbol(ExtractContext* context, const HuffmanTable* table);

// The same decoding by the limits alone, without quick[]: the reference that
// the lookup must agree with.
uint32_t TakeSymbolByLimits(ExtractContext* context, const HuffmanTable* table);

// Non-zero once the reader has consumed bits beyond the entry's packed data.
// Tested before every symbol, so kept inline: it costs one test of
// input_exhausted until the data has run out.
inline int InputOverrun(const ExtractContext* context) {
  if (!context->input_exhausted) return 0;
  return context->input_pos > context->input_end ||
         (context->input_pos == context->input_end && context->input_bit > 0);
}

#endif  // QZ_DECODE_BIT_INPUT_H
