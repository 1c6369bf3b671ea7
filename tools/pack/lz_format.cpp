// The class tables of the compressed format and their inverse lookups.
#include "tools/pack/lz_format.h"

// Length classes: 8 classes of 0 extra bits, then groups of four classes with
// 1, 2, 3, 4 and 5 extra bits; each base follows the previous class's range.
const uint32_t kLengthClassBase[kRepeatAlphabet] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28,
    32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
const uint8_t kLengthClassBits[kRepeatAlphabet] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

// Distance classes: 0 extra bits for classes 0..3, j + 1 bits for classes
// 4 + 2j and 5 + 2j (j = 0..14), 16 bits for classes 34..47; bases add up
// the ranges before them, so 1..1,048,576 is covered without gaps.
const uint32_t kDistanceClassBase[kDistanceAlphabet] = {
    0, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192,
    256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096, 6144, 8192, 12288,
    16384, 24576, 32768, 49152, 65536, 98304, 131072, 196608, 262144, 327680, 393216, 458752,
    524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
const uint8_t kDistanceClassBits[kDistanceAlphabet] = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};

// Near classes: distances 1-4, 5-8, 9-16, 17-32, 33-64, 65-128, 129-192, 193-256.
const uint32_t kNearClassBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
const uint8_t kNearClassBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

uint32_t LengthClassOf(uint32_t value) {
  if (value < 8) return value;
  uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(value));  // 3..7
  // Four classes per power of two, each a quarter of it wide.
  return 8 + (top - 3) * 4 + ((value >> (top - 2)) & 3);
}

uint32_t DistanceClassOf(uint32_t distance) {
  uint32_t value = distance - 1;
  if (value < 4) return value;
  if (value >= 131072) return 34 + ((value - 131072) >> 16);
  uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(value));  // 2..16
  return 2 * top + ((value >> (top - 1)) & 1);
}

uint32_t NearClassOf(uint32_t distance) {
  uint32_t value = distance - 1;
  if (value < 8) return value >> 2;
  if (value < 16) return 2;
  if (value < 32) return 3;
  if (value < 64) return 4;
  if (value < 128) return 5;
  return value < 192 ? 6 : 7;
}
