// A plain, slow model of the entry decoder, kept for the differential test of
// the real one: the bit reader with its three-byte look-ahead, the code
// builder and the comparison-tree symbol rule, the table-set reader and the
// LZ loop with a modulo at every window byte, each written straight from the
// decoding rules with its own state and no code shared with decode/.
//
// The one choice the rules leave open is modelled as the installer makes it:
// before each symbol of the main loop, once a fill has come back short and
// the reader has gone past the last byte of the entry's packed data, the
// entry ends (damaged input must not keep the loop going for ever). And the
// trailing table check counts the bytes the entry's data delivered beyond the
// reader, as the installer does: a later fill that finds nothing sets
// input_fill to the reader, though the bytes it carried over are still data.
#ifndef QZ_TESTS_REFERENCE_REFERENCE_DECODER_H
#define QZ_TESTS_REFERENCE_REFERENCE_DECODER_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One canonical prefix code. `symbols` has room for the alphabet; slots that a
// build does not reach keep what they held.
struct ReferenceCode {
  uint32_t symbol_count = 0;
  uint32_t limit[16] = {};
  uint32_t start[16] = {};
  std::vector<uint32_t> symbols;
};

struct ReferenceDecoder {
  std::vector<uint8_t> window;  // 2^20 bytes
  uint32_t write_pos = 0;
  uint32_t flushed_pos = 0;
  uint32_t bit_window = 0;
  uint32_t last_symbol = 0;
  uint8_t input[8192] = {};
  uint32_t input_pos = 0;
  uint32_t input_bit = 0;
  uint32_t input_fill = 0;
  uint8_t previous_lengths[1028] = {};
  uint32_t prev_match_distance = 0;
  uint32_t prev_match_length = 0;
  uint32_t match_length = 0;
  uint32_t match_distance = 0;
  uint32_t recent_distances[4] = {};
  uint32_t recent_count = 0;
  int32_t audio_flag = 0;
  int32_t channel_count = 0;
  int32_t current_channel = 0;
  ReferenceCode prelude_code, literal_code, distance_code, repeat_code;
  ReferenceCode channel_codes[4];

  // The entry being decoded: its packed bytes, how many were handed out, and
  // whether a fill has come back short.
  const uint8_t* packed = nullptr;
  size_t packed_size = 0;
  size_t packed_taken = 0;
  int fill_came_short = 0;
  size_t buffer_base = 0;  // offset in the packed data of input[0]
  int32_t unpacked_left = 0;

  std::vector<std::vector<uint8_t>> pieces;  // every non-empty write, in order
};

// Builds a code from count length bytes (only their low four bits count).
void ReferenceBuildCode(const uint8_t* lengths, ReferenceCode* code, uint32_t count);

// The symbol that a 16-bit window at the reader decodes to, and the length
// of its code, by the comparison tree.
uint32_t ReferenceSymbolOfWindow(const ReferenceCode* code, uint32_t window, uint32_t* length);

// A decoder as a fresh extraction run has it: everything zero.
void InitReferenceDecoder(ReferenceDecoder* decoder);

// Decodes one compressed entry: packed data, unpacked size, solid flag. The
// written bytes are appended to decoder->pieces.
void ReferenceDecodeEntry(ReferenceDecoder* decoder, const uint8_t* packed, size_t packed_size,
                          uint32_t unpacked_size, int solid);

#endif  // QZ_TESTS_REFERENCE_REFERENCE_DECODER_H
