// The plain model of the entry decoder: every step as the decoding rules say
// it, one bit field and one window byte at a time.
#include "tests/reference/reference_decoder.h"

#include <cstring>

namespace {

// Turns one packed entry into bytes held in a circular window and copies finished stretches of it
// to pieces. Packed bytes pass through an 8192-byte input buffer, from which Peek shows the next
// 16 bits, Skip moves the reader and Take decodes a symbol; the main loop turns symbols into
// literals, window copies or new code tables. All state sits in ReferenceDecoder, and a solid
// entry continues with the window, codes and recent distances left there. So InitReferenceDecoder
// comes first, and a non-solid entry, which reads a table set at its start, must come before any
// solid one.
const uint32_t kWindowBytes = 1u << 20;

// ---- Class tables, derived from their rules -------------------------------

struct ClassRow {
  uint32_t base;
  uint32_t extra_bits;
};

// Length classes: 0..7 without extra bits, then groups of four with 1..5
// extra bits; each base is the previous base + 2^(previous extra bits).
std::vector<ClassRow> MakeLengthClasses() {
  std::vector<ClassRow> rows;
  uint32_t base = 0;
  for (uint32_t c = 0; c < 28; c++) {
    // Class 8 gets 1 bit and base 8, class 12 gets 2 bits and base 16; the last, class 27, has 5
    // bits and covers 224..255.
    uint32_t extra = c < 8 ? 0 : (c - 8) / 4 + 1;
    rows.push_back({base, extra});
    base += 1u << extra;
  }
  return rows;
}

// Distance classes: 0..3 without extra bits, classes 4 + 2j and 5 + 2j with
// j + 1 bits, 34..47 with 16; bases as for the lengths.
std::vector<ClassRow> MakeDistanceClasses() {
  std::vector<ClassRow> rows;
  uint32_t base = 0;
  for (uint32_t c = 0; c < 48; c++) {
    // Class 33 gets 15 bits. Class 34 starts at 131072, and the 14 classes of 16 bits from there
    // end at 1048575, so the largest distance, one more, equals the window size.
    uint32_t extra = c < 4 ? 0 : c < 34 ? (c - 4) / 2 + 1 : 16;
    rows.push_back({base, extra});
    base += 1u << extra;
  }
  return rows;
}

// Near distances of symbols 261..268, as the format lists them.
const ClassRow kNearClasses[8] = {{0, 2}, {4, 2}, {8, 3}, {16, 4}, {32, 5}, {64, 6}, {128, 6}, {192, 6}};

const std::vector<ClassRow> kLengthClasses = MakeLengthClasses();
const std::vector<ClassRow> kDistanceClasses = MakeDistanceClasses();

// ---- Packed input -------------------------------------------------------------

size_t TakePacked(ReferenceDecoder* d, uint8_t* to, size_t count) {
  size_t left = d->packed_size - d->packed_taken;
  size_t n = count < left ? count : left;
  if (n > 0) std::memcpy(to, d->packed + d->packed_taken, n);
  d->packed_taken += n;
  // A request that exactly empties the data leaves the flag clear; the next fill sets it. It stays
  // set until another entry starts.
  if (n < count) d->fill_came_short = 1;
  return n;
}

void FirstFill(ReferenceDecoder* d) {
  d->input_fill = static_cast<uint32_t>(TakePacked(d, d->input, 8192));
  d->input_pos = 0;
  d->buffer_base = 0;
}

void LaterFill(ReferenceDecoder* d) {
  // The last 32 bytes move to the front, so input_pos must be at least 8160 here or the
  // subtraction below wraps. Reader position 8170 becomes 10 with buffer_base 8160 higher, which
  // keeps their sum, the offset in the packed data, unchanged.
  for (int i = 0; i < 32; i++) d->input[i] = d->input[8160 + i];
  d->input_pos -= 8160;
  d->buffer_base += 8160;
  size_t got = TakePacked(d, d->input + 32, 8160);
  d->input_fill = got > 0 ? static_cast<uint32_t>(got) + 32 : d->input_pos;
}

// ---- Bits and codes --------------------------------------------------------------

uint32_t Peek(ReferenceDecoder* d) {
  // Sixteen bits that start inside a byte reach into a third one, so input_pos may be at most
  // 8189. With input_bit 3 the shift is 5, and the mask drops the 3 bits already used.
  uint32_t three = (uint32_t{d->input[d->input_pos]} << 16) | (uint32_t{d->input[d->input_pos + 1]} << 8) |
                   d->input[d->input_pos + 2];
  d->bit_window = (three >> (8 - d->input_bit)) & 0xFFFF;
  return d->bit_window;
}

void Skip(ReferenceDecoder* d, uint32_t n) {
  uint32_t t = d->input_bit + n;
  d->input_pos += t / 8;
  d->input_bit = t % 8;
}

uint32_t Extra(ReferenceDecoder* d, uint32_t k) {
  if (k == 0) return 0;
  uint32_t value = Peek(d) >> (16 - k);
  Skip(d, k);
  return value;
}

uint32_t Take(ReferenceDecoder* d, const ReferenceCode* code) {
  uint32_t n;
  d->last_symbol = ReferenceSymbolOfWindow(code, Peek(d), &n);
  Skip(d, n);
  return d->last_symbol;
}

// ---- Table sets -------------------------------------------------------------------

void ReadTableSet(ReferenceDecoder* d) {
  // The flags and the prelude take at most 80 bits, so this one check covers everything up to the
  // loop below.
  if (d->input_pos > 8167) LaterFill(d);
  uint32_t w = Peek(d);
  d->audio_flag = static_cast<int32_t>(w & 0x8000);
  // With this bit clear, the differences read below count from zero instead of from the preceding
  // set.
  if ((w & 0x4000) == 0) std::memset(d->previous_lengths, 0, sizeof d->previous_lengths);
  Skip(d, 2);
  // 298 literal, 48 distance and 28 repeat lengths, in that order.
  uint32_t size = 374;
  if (d->audio_flag != 0) {
    d->channel_count = static_cast<int32_t>(((w >> 12) & 3) + 1);
    if (d->current_channel >= d->channel_count) d->current_channel = 0;
    Skip(d, 2);
    size = static_cast<uint32_t>(d->channel_count) * 257;
  }
  uint8_t prelude[19];
  for (int j = 0; j < 19; j++) {
    prelude[j] = static_cast<uint8_t>(Peek(d) >> 12);
    Skip(d, 4);
  }
  ReferenceBuildCode(prelude, &d->prelude_code, 19);

  // Positions past the set's size keep the lengths they had, as the
  // installer carries them.
  uint8_t lengths[1028];
  std::memcpy(lengths, d->previous_lengths, sizeof lengths);
  uint32_t i = 0;
  while (i < size) {
    // From 8187, a 15-bit code moves the reader to 8189 at most, where the Peek for a run's count
    // still ends on the last buffer byte.
    if (d->input_pos > 8187) LaterFill(d);
    uint32_t s = Take(d, &d->prelude_code);
    if (s < 16) {
      // Lengths are differences modulo 16 from the preceding set: 14 plus 5 gives 3.
      lengths[i] = static_cast<uint8_t>((d->previous_lengths[i] + s) & 15);
      i++;
    } else if (s == 16) {
      uint32_t count = (Peek(d) >> 14) + 3;
      Skip(d, 2);
      while (count > 0 && i < size) {
        // Repeats the length just produced in this set, not one from the preceding set; a run at
        // the very start yields zeros.
        lengths[i] = i > 0 ? lengths[i - 1] : 0;
        i++;
        count--;
      }
    } else {
      uint32_t count;
      if (s == 17) {
        count = (Peek(d) >> 13) + 3;
        Skip(d, 3);
      } else {
        count = (Peek(d) >> 9) + 11;
        Skip(d, 7);
      }
      while (count > 0 && i < size) {
        lengths[i] = 0;
        i++;
        count--;
      }
    }
  }
  if (d->audio_flag != 0) {
    for (int32_t c = 0; c < d->channel_count; c++) ReferenceBuildCode(lengths + c * 257, &d->channel_codes[c], 257);
  } else {
    ReferenceBuildCode(lengths, &d->literal_code, 298);
    ReferenceBuildCode(lengths + 298, &d->distance_code, 48);
    ReferenceBuildCode(lengths + 346, &d->repeat_code, 28);
  }
  std::memcpy(d->previous_lengths, lengths, sizeof lengths);
}

// Five bytes of the entry's data must lie beyond the reader. They are counted
// from the data delivered, not from input_fill: a later fill that found
// nothing sets input_fill to the reader, though the 32 bytes it carried over
// are still the entry's.
void TrailingCheck(ReferenceDecoder* d) {
  // A fill that finds nothing still raises buffer_base, which can then exceed packed_taken;
  // without the test the unsigned subtraction would wrap to a huge count.
  const uint64_t delivered = d->packed_taken > d->buffer_base ? d->packed_taken - d->buffer_base : 0;
  if (delivered < uint64_t{d->input_pos} + 5) return;
  if (d->audio_flag != 0) {
    if (Take(d, &d->channel_codes[d->current_channel]) == 256) ReadTableSet(d);
  } else {
    // A solid entry starts without reading a table set, so one that follows the last symbol of
    // this entry has to be taken in now.
    if (Take(d, &d->literal_code) == 269) ReadTableSet(d);
  }
}

// ---- Window ------------------------------------------------------------------------

void Write(ReferenceDecoder* d, uint32_t from, uint32_t count) {
  if (count == 0) return;
  d->pieces.emplace_back(d->window.begin() + from, d->window.begin() + from + count);
}

void Flush(ReferenceDecoder* d) {
  // The pending bytes wrap round the window's end: flushed_pos 1048000 and write_pos 100 give a
  // piece of 576 bytes, then one of 100.
  if (d->write_pos < d->flushed_pos) {
    Write(d, d->flushed_pos, kWindowBytes - d->flushed_pos);
    Write(d, 0, d->write_pos);
  } else {
    Write(d, d->flushed_pos, d->write_pos - d->flushed_pos);
  }
  d->flushed_pos = d->write_pos;
}

void Copy(ReferenceDecoder* d) {
  d->recent_distances[d->recent_count % 4] = d->match_distance;
  d->prev_match_distance = d->match_distance;
  d->recent_count++;
  d->prev_match_length = d->match_length;
  // A match longer than what is left makes this negative, which ends the main loop after the whole
  // match is copied.
  d->unpacked_left -= static_cast<int32_t>(d->match_length);
  for (uint32_t k = 0; k < d->match_length; k++) {
    // Going byte by byte lets a match read what it has just written: distance 1 repeats the last
    // byte. A distance above write_pos wraps correctly because 2^20 divides 2^32.
    d->window[d->write_pos] = d->window[(d->write_pos - d->match_distance) % kWindowBytes];
    d->write_pos = (d->write_pos + 1) % kWindowBytes;
  }
}

uint32_t LengthBonus(uint32_t distance) {
  return (distance >= 0x40000 ? 1 : 0) + (distance >= 0x2000 ? 1 : 0);
}

// The reader has consumed bits beyond the entry's packed data.
bool PastTheData(const ReferenceDecoder* d) {
  // Until a fill comes back short, the buffer holds only delivered bytes ahead of the reader, so
  // no comparison is needed.
  if (!d->fill_came_short) return false;
  uint64_t reader_bits = (uint64_t{d->buffer_base} + d->input_pos) * 8 + d->input_bit;
  return reader_bits > uint64_t{d->packed_taken} * 8;
}

}  // namespace

void ReferenceBuildCode(const uint8_t* lengths, ReferenceCode* code, uint32_t count) {
  if (code->symbols.size() < count) code->symbols.resize(count, 0);
  uint32_t c[16] = {};
  for (uint32_t i = 0; i < count; i++) c[lengths[i] % 16]++;
  // Symbols of length 0 have no code and must take up neither code space nor slots in symbols.
  c[0] = 0;
  uint32_t next[16] = {};
  uint32_t a = 0;
  code->limit[0] = 0;
  code->start[0] = 0;
  for (uint32_t n = 1; n <= 15; n++) {
    // After this step a is the first code of length n + 1, and limit[n] is that code aligned to 16
    // bits. Lengths 1, 2, 2 give limit[1] = 0x8000 and limit[2] = 0x10000, cut to 0xFFFF.
    a = (a + c[n]) * 2;
    uint32_t m = a << (15 - n);
    code->limit[n] = m > 0xFFFF ? 0xFFFF : m;
    code->start[n] = code->start[n - 1] + c[n - 1];
    next[n] = code->start[n];
  }
  // Going up through the symbols gives those of equal length consecutive codes in symbol order.
  for (uint32_t i = 0; i < count; i++) {
    if (lengths[i] % 16 != 0) code->symbols[next[lengths[i] % 16]++] = i;
  }
  code->symbol_count = count;
}

uint32_t ReferenceSymbolOfWindow(const ReferenceCode* code, uint32_t window, uint32_t* length) {
  // Codes have at most 15 bits, so the lowest bit is dropped; v then stays below a limit cut to
  // 0xFFFF.
  uint32_t v = window & 0xFFFE;
  const uint32_t* limit = code->limit;
  uint32_t n;
  // The limits never fall as n grows, so this halving search finds the smallest n with v <
  // limit[n], or 15 if there is none.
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
  // With lengths 1, 2, 2 and window 0xC000, n is 2 and the index is (0x4000 >> 14) + 1 = 2, the
  // third symbol.
  uint32_t index = ((v - limit[n - 1]) >> (16 - n)) + code->start[n];
  // Incomplete or damaged codes can point past the alphabet; slot 0 keeps the lookup inside
  // symbols.
  if (index >= code->symbol_count) index = 0;
  *length = n;
  return code->symbols[index];
}

void InitReferenceDecoder(ReferenceDecoder* decoder) {
  *decoder = ReferenceDecoder();
  decoder->window.assign(kWindowBytes, 0);
  // A code that was never built has symbol_count 0 and every lookup lands on slot 0, so the slots
  // must exist beforehand.
  decoder->prelude_code.symbols.assign(19, 0);
  decoder->literal_code.symbols.assign(298, 0);
  decoder->distance_code.symbols.assign(48, 0);
  decoder->repeat_code.symbols.assign(28, 0);
  for (ReferenceCode& code : decoder->channel_codes) code.symbols.assign(257, 0);
}

void ReferenceDecodeEntry(ReferenceDecoder* d, const uint8_t* packed, size_t packed_size,
                          uint32_t unpacked_size, int solid) {
  d->packed = packed;
  d->packed_size = packed_size;
  d->packed_taken = 0;
  d->fill_came_short = 0;
  d->unpacked_left = static_cast<int32_t>(unpacked_size);

  d->input_bit = 0;
  d->input_pos = 0;
  if (!solid) {
    d->current_channel = 0;
    std::memset(d->recent_distances, 0, sizeof d->recent_distances);
    d->recent_count = 0;
    d->prev_match_length = 0;
    d->prev_match_distance = 0;
    d->window.assign(kWindowBytes, 0);
    std::memset(d->previous_lengths, 0, sizeof d->previous_lengths);
    d->flushed_pos = 0;
    d->write_pos = 0;
  }
  FirstFill(d);
  if (!solid) ReadTableSet(d);

  // Sizes from 2^31 up are not supported: negative here, they produce nothing.
  if (d->unpacked_left >= 0) d->unpacked_left -= 1;
  while (d->unpacked_left >= 0) {
    // One pass reads at most 51 bits outside a table set, so a single check per symbol is enough.
    // It comes before PastTheData because this fill may be the one that falls short.
    if (d->input_pos > 8162) LaterFill(d);
    if (PastTheData(d)) break;
    // A match writes at most 260 bytes, so flushing at a gap under 270 keeps unwritten bytes from
    // being overwritten. Equal positions mean nothing is pending, not a full window.
    if ((d->flushed_pos - d->write_pos) % kWindowBytes < 270 && d->flushed_pos != d->write_pos) Flush(d);
    uint32_t s = Take(d, &d->literal_code);
    if (s < 256) {
      d->window[d->write_pos] = static_cast<uint8_t>(s);
      d->write_pos = (d->write_pos + 1) % kWindowBytes;
      d->unpacked_left -= 1;
    } else if (s >= 270) {
      const ClassRow& length_row = kLengthClasses[s - 270];
      d->match_length = length_row.base + 3 + Extra(d, length_row.extra_bits);
      const ClassRow& distance_row = kDistanceClasses[Take(d, &d->distance_code)];
      d->match_distance = distance_row.base + 1 + Extra(d, distance_row.extra_bits);
      // The bonus depends on the finished distance, so it can only be added after the distance
      // bits are read.
      d->match_length += LengthBonus(d->match_distance);
      Copy(d);
    } else if (s == 269) {
      ReadTableSet(d);
    } else if (s == 256) {
      d->match_length = d->prev_match_length;
      d->match_distance = d->prev_match_distance;
      Copy(d);
    } else if (s <= 260) {
      // Symbol 257 names the latest distance, 260 the fourth last. With recent_count 6, symbol 258
      // picks slot 0, filled two matches ago. Copy then records the distance again as the newest.
      d->match_distance = d->recent_distances[(d->recent_count - (s - 256)) % 4];
      const ClassRow& length_row = kLengthClasses[Take(d, &d->repeat_code)];
      d->match_length = length_row.base + 2 + Extra(d, length_row.extra_bits);
      d->match_length += LengthBonus(d->match_distance) + (d->match_distance >= 0x101 ? 1 : 0);
      Copy(d);
    } else {
      const ClassRow& near_row = kNearClasses[s - 261];
      d->match_distance = near_row.base + 1 + Extra(d, near_row.extra_bits);
      d->match_length = 2;
      Copy(d);
    }
  }
  TrailingCheck(d);
  Flush(d);
}
