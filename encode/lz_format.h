// The encoder's view of the compressed format: symbols of the literal code,
// the length, distance and near-distance classes, and the rules by which a
// match of a given length and distance can be sent.
//
// Literal-code symbols: 0..255 literal, 256 repeat the last match, 257..260
// recent distance 1..4 (length from the repeat code), 261..268 near distance
// class (length 2), 269 table set, 270..297 length class (distance from the
// distance code). The class tables and symbol numbers are the decoder's own
// (decode/lz_window.h), so encoder and decoder cannot disagree on them.
#ifndef QZ_ENCODE_LZ_FORMAT_H
#define QZ_ENCODE_LZ_FORMAT_H

#include <cstdint>

#include "decode/huffman.h"
#include "decode/lz_window.h"

enum {
  kLiteralAlphabet = kLiteralSymbols,
  kDistanceAlphabet = kDistanceSymbols,
  kRepeatAlphabet = kRepeatSymbols,
  kDistanceOffset = kLiteralAlphabet,                   // 298: distance code in a set
  kRepeatOffset = kLiteralAlphabet + kDistanceAlphabet,  // 346: repeat code in a set
  kRepeatLastSymbol = kSymbolRepeatLast,
  kRecentSymbol = kSymbolRecentFirst,  // 257..260
  kNearSymbol = kSymbolNearFirst,      // 261..268
  kTableSetSymbol = kSymbolTableSet,
  kLengthSymbol = kSymbolLengthFirst,  // 270..297
  kHistorySize = kWindowSize,          // the decoder's window: the longest distance
  kMaxClassValue = 255,     // largest length value a length class carries
  kMaxNearDistance = 256,
  kMidDistanceStart = kMidDistance,
  kFarDistanceStart = kFarDistance,
  kRecentLongStart = kNearRecentDistance,
  kLongestMatch = kMaxMatchLength,  // 255 + 3 + both distance adjustments
};

// The class of a value, inverse of LengthClasses, DistanceClasses and
// NearDistanceClasses.
uint32_t LengthClassOf(uint32_t value);      // value 0..255
uint32_t DistanceClassOf(uint32_t distance); // distance 1..2^20
uint32_t NearClassOf(uint32_t distance);     // distance 1..256

// What the decoder adds to a coded length for a distance: symbols 270..297
// get 1 from 0x2000 and 1 more from 0x40000; the recent-distance symbols get
// those and 1 more from 0x101.
inline uint32_t MatchBonus(uint32_t distance) {
  return (distance >= kMidDistanceStart) + (distance >= kFarDistanceStart);
}
inline uint32_t RecentBonus(uint32_t distance) {
  return MatchBonus(distance) + (distance >= kRecentLongStart);
}

// Shortest and longest match symbols 270..297 can send at a distance.
inline uint32_t ShortestMatch(uint32_t distance) { return 3 + MatchBonus(distance); }
inline uint32_t LongestMatch(uint32_t distance) { return 3 + kMaxClassValue + MatchBonus(distance); }
inline uint32_t ShortestRecent(uint32_t distance) { return 2 + RecentBonus(distance); }
inline uint32_t LongestRecent(uint32_t distance) { return 2 + kMaxClassValue + RecentBonus(distance); }

#endif  // QZ_ENCODE_LZ_FORMAT_H
