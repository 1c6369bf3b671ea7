// CRC-32 by carry-less multiplication (the PCLMULQDQ instruction of x86
// processors, in 64-bit and 32-bit builds alike), about three times as fast
// as the table-driven update.
//
// The register of the reflected CRC-32 is the message polynomial times x^32
// modulo P, so any part of the message may be replaced by a shorter one that
// is congruent modulo P after it has been moved to the same place. Sixteen
// bytes A that lie d bits before the sixteen bytes C are folded into C as
//   C + H * (x^(d + 64) mod P) + L * (x^d mod P),
// H the first and L the second eight bytes of A: a product of at most 96
// bits, computed by two carry-less multiplications. Four lanes of 16 bytes go
// 64 bytes at a time (d = 512), then fold into one another and over the
// remaining 16-byte pieces (d = 128); the last 16 bytes and the tail go
// through the byte table.
//
// In the reflected order bit i of a 64-bit word is the coefficient of
// x^(63 - i), and the product of two such words has its bit k at x^(126 - k),
// one place off the 128-bit order; so the constants are taken one power lower,
// x^(d + 63) and x^(d - 1) modulo P, derived below at compile time.
#include "archive/crc32_paths.h"

#include "archive/archive.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>

namespace {

// x^n modulo P, as a polynomial of degree below 32 (bit m is x^m; P is
// x^32 + the bits of 0x04C11DB7, the CRC-32 polynomial in normal order).
constexpr uint32_t PowerModP(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; i++) {
    r <<= 1;
    if (r & 0x100000000ull) r ^= 0x104C11DB7ull;
  }
  return static_cast<uint32_t>(r);
}

// A polynomial of degree below 32 in the reflected order of a 64-bit word.
constexpr uint64_t Reflected(uint32_t polynomial) {
  uint64_t word = 0;
  for (int m = 0; m < 32; m++) {
    if ((polynomial >> m) & 1) word |= 1ull << (63 - m);
  }
  return word;
}

// The two constants of a fold over d bits: for the first and the second
// eight bytes.
struct FoldConstants {
  uint64_t first;
  uint64_t second;
};

constexpr FoldConstants Fold(int d) { return {Reflected(PowerModP(d + 63)), Reflected(PowerModP(d - 1))}; }

constexpr FoldConstants kFoldFourLanes = Fold(512);
constexpr FoldConstants kFoldOneLane = Fold(128);

__attribute__((target("pclmul,sse2"))) inline __m128i Constants(FoldConstants fold) {
  return _mm_set_epi64x(static_cast<long long>(fold.second), static_cast<long long>(fold.first));
}

__attribute__((target("pclmul,sse2"))) inline __m128i LoadVector(const unsigned char* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// A moved to the place of the piece d bits later, ready to be XORed into it.
__attribute__((target("pclmul,sse2"))) inline __m128i Carry(__m128i a, __m128i constants) {
  return _mm_xor_si128(_mm_clmulepi64_si128(a, constants, 0x00), _mm_clmulepi64_si128(a, constants, 0x11));
}

uint32_t BytesUpdate(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes, size_t count) {
  for (size_t i = 0; i < count; i++) running = crc_table[(running ^ bytes[i]) & 0xFF] ^ (running >> 8);
  return running;
}

}  // namespace

// CPUID leaf 1 by hand: the compiler's own feature test brings along a
// detector of every feature, which would take a tenth of the installer's stub.
int Crc32CarrylessAvailable() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  return (ecx & bit_PCLMUL) != 0 && (edx & bit_SSE2) != 0;
}

__attribute__((target("pclmul,sse2")))
uint32_t Crc32Carryless(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                        size_t count) {
  const __m128i four_lanes = Constants(kFoldFourLanes);
  const __m128i one_lane = Constants(kFoldOneLane);
  // The running register belongs on the first four bytes.
  __m128i lane0 = _mm_xor_si128(LoadVector(bytes), _mm_cvtsi32_si128(static_cast<int>(running)));
  __m128i lane1 = LoadVector(bytes + 16);
  __m128i lane2 = LoadVector(bytes + 32);
  __m128i lane3 = LoadVector(bytes + 48);
  bytes += kCarrylessMinBytes;
  count -= kCarrylessMinBytes;
  for (; count >= kCarrylessMinBytes; bytes += kCarrylessMinBytes, count -= kCarrylessMinBytes) {
    lane0 = _mm_xor_si128(Carry(lane0, four_lanes), LoadVector(bytes));
    lane1 = _mm_xor_si128(Carry(lane1, four_lanes), LoadVector(bytes + 16));
    lane2 = _mm_xor_si128(Carry(lane2, four_lanes), LoadVector(bytes + 32));
    lane3 = _mm_xor_si128(Carry(lane3, four_lanes), LoadVector(bytes + 48));
  }
  lane1 = _mm_xor_si128(Carry(lane0, one_lane), lane1);
  lane2 = _mm_xor_si128(Carry(lane1, one_lane), lane2);
  lane3 = _mm_xor_si128(Carry(lane2, one_lane), lane3);
  for (; count >= 16; bytes += 16, count -= 16) lane3 = _mm_xor_si128(Carry(lane3, one_lane), LoadVector(bytes));
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), lane3);
  return BytesUpdate(crc_table, BytesUpdate(crc_table, 0, last, 16), bytes, count);
}

#else  // no carry-less multiplication in this build

int Crc32CarrylessAvailable() { return 0; }

uint32_t Crc32Carryless(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                        size_t count) {
  return Crc32Lanes(crc_table, running, bytes, count);
}

#endif
