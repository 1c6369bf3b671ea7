// CRC-32 by carry-less multiplication (the PCLMULQDQ instruction of x86
// processors, in 64-bit and 32-bit builds alike, and its 256- and 512-bit
// forms VPCLMULQDQ where the processor and the system have them): three,
// four and eight times as fast as the table-driven update.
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
// through the byte table. The wider forms hold two or four 16-byte pieces in
// each of their four lanes, side by side, so a lane folds over 1,024 or 2,048
// bits; at the end every piece folds into the next (d = 128) in the order
// they lie in the message.
//
// The 128-bit form is bound by the multiplier's throughput, not by the folds'
// chains: eight lanes were no faster than four (16 GB/s on 1 MiB on the
// benchmark's AMD EPYC), where 256-bit vectors give 27 GB/s and 512-bit ones
// 53.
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
constexpr FoldConstants kFoldFourLanes256 = Fold(1024);
constexpr FoldConstants kFoldFourLanes512 = Fold(2048);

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

// The lanes' 16-byte pieces, in message order and the last of them just
// before `bytes`, folded one into the next; then the 16-byte pieces after
// them and the tail.
__attribute__((target("pclmul,sse2")))
uint32_t FoldRest(const uint32_t crc_table[256], const __m128i* pieces, size_t piece_count, const unsigned char* bytes,
                  size_t count) {
  const __m128i one_lane = Constants(kFoldOneLane);
  __m128i last = pieces[0];
  for (size_t i = 1; i < piece_count; i++) last = _mm_xor_si128(Carry(last, one_lane), pieces[i]);
  for (; count >= 16; bytes += 16, count -= 16) last = _mm_xor_si128(Carry(last, one_lane), LoadVector(bytes));
  unsigned char last_bytes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last_bytes), last);
  return BytesUpdate(crc_table, BytesUpdate(crc_table, 0, last_bytes, 16), bytes, count);
}

// XGETBV 0: the register states the system saves on a task switch.
__attribute__((target("xsave"))) inline uint64_t SavedRegisterStates() { return _xgetbv(0); }

enum : uint64_t {
  kSavedSseAvx = 0x6,            // XMM and the upper halves of YMM
  kSavedAvx512 = 0xE0,           // the mask registers and the upper ZMM state
};

}  // namespace

// CPUID by hand: the compiler's own feature test brings along a detector of
// every feature, which would take a tenth of the installer's stub. The wide
// forms also need the system to save the wide registers (OSXSAVE, then XGETBV).
int Crc32CarrylessWidth() {
  unsigned int eax, ebx, ecx, edx;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return 0;
  if ((ecx & bit_PCLMUL) == 0 || (edx & bit_SSE2) == 0) return 0;
  const bool system_saves_wide = (ecx & bit_OSXSAVE) != 0 && (ecx & bit_AVX) != 0;
  unsigned int ebx7, ecx7;
  if (!system_saves_wide || !__get_cpuid_count(7, 0, &eax, &ebx7, &ecx7, &edx)) return 128;
  if ((ecx7 & bit_VPCLMULQDQ) == 0) return 128;
  const uint64_t saved = SavedRegisterStates();
  if ((saved & kSavedSseAvx) != kSavedSseAvx) return 128;
  if ((ebx7 & bit_AVX512F) != 0 && (saved & kSavedAvx512) == kSavedAvx512) return 512;
  return (ebx7 & bit_AVX2) != 0 ? 256 : 128;
}

__attribute__((target("pclmul,sse2")))
uint32_t Crc32Carryless(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                        size_t count) {
  const __m128i four_lanes = Constants(kFoldFourLanes);
  // The running register belongs on the first four bytes.
  __m128i lanes[4] = {_mm_xor_si128(LoadVector(bytes), _mm_cvtsi32_si128(static_cast<int>(running))),
                      LoadVector(bytes + 16), LoadVector(bytes + 32), LoadVector(bytes + 48)};
  bytes += kCarrylessMinBytes;
  count -= kCarrylessMinBytes;
  for (; count >= kCarrylessMinBytes; bytes += kCarrylessMinBytes, count -= kCarrylessMinBytes) {
    lanes[0] = _mm_xor_si128(Carry(lanes[0], four_lanes), LoadVector(bytes));
    lanes[1] = _mm_xor_si128(Carry(lanes[1], four_lanes), LoadVector(bytes + 16));
    lanes[2] = _mm_xor_si128(Carry(lanes[2], four_lanes), LoadVector(bytes + 32));
    lanes[3] = _mm_xor_si128(Carry(lanes[3], four_lanes), LoadVector(bytes + 48));
  }
  return FoldRest(crc_table, lanes, 4, bytes, count);
}

__attribute__((target("avx2,vpclmulqdq,pclmul")))
uint32_t Crc32Carryless256(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                           size_t count) {
  const __m256i four_lanes = _mm256_broadcastsi128_si256(Constants(kFoldFourLanes256));
  __m256i lanes[4];
  for (int i = 0; i < 4; i++) lanes[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i));
  lanes[0] = _mm256_xor_si256(lanes[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(running))));
  bytes += kCarryless256MinBytes;
  count -= kCarryless256MinBytes;
  for (; count >= kCarryless256MinBytes; bytes += kCarryless256MinBytes, count -= kCarryless256MinBytes) {
    for (int i = 0; i < 4; i++) {
      const __m256i carry = _mm256_xor_si256(_mm256_clmulepi64_epi128(lanes[i], four_lanes, 0x00),
                                             _mm256_clmulepi64_epi128(lanes[i], four_lanes, 0x11));
      lanes[i] = _mm256_xor_si256(carry, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * i)));
    }
  }
  __m128i pieces[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pieces), lanes[0]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pieces + 2), lanes[1]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pieces + 4), lanes[2]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pieces + 6), lanes[3]);
  return FoldRest(crc_table, pieces, 8, bytes, count);
}

__attribute__((target("avx512f,vpclmulqdq,pclmul")))
uint32_t Crc32Carryless512(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                           size_t count) {
  const __m512i four_lanes =
      _mm512_set4_epi64(static_cast<long long>(kFoldFourLanes512.second), static_cast<long long>(kFoldFourLanes512.first),
                        static_cast<long long>(kFoldFourLanes512.second), static_cast<long long>(kFoldFourLanes512.first));
  __m512i lanes[4];
  for (int i = 0; i < 4; i++) lanes[i] = _mm512_loadu_si512(bytes + 64 * i);
  lanes[0] = _mm512_xor_si512(lanes[0], _mm512_maskz_mov_epi32(1, _mm512_set1_epi32(static_cast<int>(running))));
  bytes += kCarryless512MinBytes;
  count -= kCarryless512MinBytes;
  for (; count >= kCarryless512MinBytes; bytes += kCarryless512MinBytes, count -= kCarryless512MinBytes) {
    // 0x96: the XOR of all three.
    for (int i = 0; i < 4; i++) {
      lanes[i] = _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes[i], four_lanes, 0x00),
                                           _mm512_clmulepi64_epi128(lanes[i], four_lanes, 0x11),
                                           _mm512_loadu_si512(bytes + 64 * i), 0x96);
    }
  }
  __m128i pieces[16];
  for (int i = 0; i < 4; i++) _mm512_storeu_si512(pieces + 4 * i, lanes[i]);
  return FoldRest(crc_table, pieces, 16, bytes, count);
}

#else  // no carry-less multiplication in this build

int Crc32CarrylessWidth() { return 0; }

uint32_t Crc32Carryless(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                        size_t count) {
  return Crc32Lanes(crc_table, running, bytes, count);
}

uint32_t Crc32Carryless256(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                           size_t count) {
  return Crc32Lanes(crc_table, running, bytes, count);
}

uint32_t Crc32Carryless512(const uint32_t crc_table[256], uint32_t running, const unsigned char* bytes,
                           size_t count) {
  return Crc32Lanes(crc_table, running, bytes, count);
}

#endif
