// The encoder's view of the compressed format: the class that carries a
// length or a distance, and the lengths a match can be sent with at a given
// distance. Symbols, class tables and bonuses are the stream's own
// (decode/stream_format.h), shared with the decoder.
#ifndef QZ_ENCODE_LZ_FORMAT_H
#define QZ_ENCODE_LZ_FORMAT_H

#include <cstdint>

#include "decode/stream_format.h"

// The class of a value, inverse of LengthClasses, DistanceClasses and
// NearDistanceClasses.
uint32_t LengthClassOf(uint32_t value);      // value 0..kMaxClassValue
uint32_t DistanceClassOf(uint32_t distance); // distance 1..kWindowSize
uint32_t NearClassOf(uint32_t distance);     // distance 1..kMaxNearDistance

// Shortest and longest match symbols 270..297 can send at a distance, and the
// same for the recent-distance symbols.
inline uint32_t ShortestMatch(uint32_t distance) { return kMatchLengthMin + DistanceBonus(distance); }
inline uint32_t LongestMatch(uint32_t distance) {
  return kMatchLengthMin + kMaxClassValue + DistanceBonus(distance);
}
inline uint32_t ShortestRecent(uint32_t distance) { return kRecentLengthMin + RecentBonus(distance); }
inline uint32_t LongestRecent(uint32_t distance) {
  return kRecentLengthMin + kMaxClassValue + RecentBonus(distance);
}

#endif  // QZ_ENCODE_LZ_FORMAT_H
