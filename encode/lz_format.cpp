// Inverse lookups of the compressed format's class tables: the class that
// carries a length value or a distance.
#include "encode/lz_format.h"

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
