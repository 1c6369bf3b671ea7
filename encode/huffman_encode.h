// Prefix codes for the encoder: code lengths limited to kMaxCodeLength bits
// from symbol counts, and the canonical code values the decoder's table builder implies.
#ifndef QZ_ENCODE_HUFFMAN_ENCODE_H
#define QZ_ENCODE_HUFFMAN_ENCODE_H

#include <cstdint>

#include "decode/stream_format.h"

// Lengths for `count` symbols (count <= kLiteralSymbols, the largest
// alphabet) from their frequencies, none
// longer than max_length. Symbols of frequency 0 get length 0. The code always
// has at least two symbols with a code (when fewer are used, symbols 0 and 1
// or the used one and another get one), and it is complete whenever the
// lengths allow, so that no bit pattern falls outside it.
void BuildLimitedCodeLengths(const uint32_t* frequencies, uint32_t count, uint32_t max_length,
                             uint8_t* lengths);

// Canonical code values: shorter codes first, within one length by ascending
// symbol number (the order the decoder's table builder assumes). codes[i] is
// right-aligned in lengths[i] bits.
void AssignCanonicalCodes(const uint8_t* lengths, uint32_t count, uint32_t* codes);

// Bits the frequencies cost with the lengths; UINT64_MAX when a used symbol
// has no code.
uint64_t CodedBits(const uint32_t* frequencies, const uint8_t* lengths, uint32_t count);

#endif  // QZ_ENCODE_HUFFMAN_ENCODE_H
