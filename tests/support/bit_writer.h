// Test support: writes bit streams the way the entry decoder reads them (most
// significant bit first) and builds canonical prefix codes from code lengths.
//
// The codes follow the decoder's table builder: within the whole code, shorter
// codes come numerically first; within one length, codes go by ascending
// symbol number. So a symbol of length n gets the n-bit value
//   (sum over k < n of count[k] * 2^(n - k)) + its rank among the symbols of
//   length n.
#ifndef QZ_TESTS_SUPPORT_BIT_WRITER_H
#define QZ_TESTS_SUPPORT_BIT_WRITER_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct BitWriter {
  std::vector<uint8_t> bytes;  // the last byte may be partly filled (low bits 0)
  uint64_t bit_count;          // bits written so far
};

// Appends the low `count` bits of value (count 0..32), top bit first.
void WriteBits(BitWriter* writer, uint32_t value, uint32_t count);

// One canonical prefix code: per symbol its length (0 = no code) and its code
// value, right-aligned in `length` bits.
struct PrefixCode {
  std::vector<uint8_t> lengths;
  std::vector<uint32_t> codes;
};

PrefixCode MakeCanonicalCode(const std::vector<uint8_t>& lengths);

// Writes the code of a symbol; a symbol without a code is a fault of the test
// and aborts.
void WriteSymbol(BitWriter* writer, const PrefixCode& code, uint32_t symbol);

// Code lengths of a Huffman code for the given symbol counts, no length above
// max_length (counts are flattened until the tree fits). Symbols with count 0
// get no code; a lone used symbol gets length 1.
std::vector<uint8_t> HuffmanLengths(const std::vector<uint64_t>& counts, int max_length);

// Stops the program with a message: for streams or archives a test asked for
// that the format cannot express (a fault of the test, not of the decoder).
[[noreturn]] void SupportFail(const char* what);

#endif  // QZ_TESTS_SUPPORT_BIT_WRITER_H
