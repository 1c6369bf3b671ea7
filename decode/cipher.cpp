// The RAR 2.0 entry cipher: key set-up from the password, and the 16-byte
// block transforms that advance the key words with every enciphered block.
#include "decode/cipher.h"

#include <cstring>

#include "archive/format.h"

// The four initial key words and the initial substitution table are fixed by
// the RAR 2.0 format; they must equal those of the archiver that made the
// archive.
const uint32_t InitialKeyWords[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};

// Only the starting order: SetupEntryKey copies this into the context and rearranges the copy by
// swaps, so the keyed table holds the same bytes in another order.
const unsigned char InitialSubstitution[256] = {
    215, 19,  149, 35,  73,  197, 192, 205, 249, 28,  16,  119, 48,  221, 2,   42,
    232, 1,   177, 233, 14,  88,  219, 25,  223, 195, 244, 90,  87,  239, 153, 137,
    255, 199, 147, 70,  92,  66,  246, 13,  216, 40,  62,  29,  217, 230, 86,  6,
    71,  24,  171, 196, 101, 113, 218, 123, 93,  91,  163, 178, 202, 67,  44,  235,
    107, 250, 75,  234, 49,  167, 125, 211, 83,  114, 157, 144, 32,  193, 143, 36,
    158, 124, 247, 187, 89,  214, 141, 47,  121, 228, 61,  130, 213, 194, 174, 251,
    97,  110, 54,  229, 115, 57,  152, 94,  105, 243, 212, 55,  209, 245, 63,  11,
    164, 200, 31,  156, 81,  176, 227, 21,  76,  99,  139, 188, 127, 17,  248, 51,
    207, 120, 189, 210, 8,   226, 41,  72,  183, 203, 135, 165, 166, 60,  98,  7,
    122, 38,  155, 170, 69,  172, 252, 238, 39,  134, 59,  128, 236, 27,  240, 80,
    131, 3,   85,  206, 145, 79,  154, 142, 159, 220, 201, 133, 74,  64,  20,  129,
    224, 185, 138, 103, 173, 182, 43,  34,  254, 82,  198, 151, 231, 180, 58,  10,
    118, 26,  102, 12,  50,  132, 22,  191, 136, 111, 162, 179, 45,  4,   148, 108,
    161, 56,  78,  126, 242, 222, 15,  175, 146, 23,  33,  241, 181, 190, 77,  225,
    0,   46,  169, 186, 68,  95,  237, 65,  53,  208, 253, 168, 9,   18,  100, 52,
    116, 184, 160, 96,  109, 37,  30,  106, 140, 104, 150, 5,   204, 117, 112, 84};

// n must lie in 1..31, since n = 0 would shift by 32, which is undefined; the callers pass 11 and
// 17.
static uint32_t RotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Each byte keeps its position. With the initial table, x = 0x00000102 gives 0xD7D71395: s[2] =
// 149 lowest, then s[1] = 19, then s[0] = 215 twice.
uint32_t Substitute(const ExtractContext* context, uint32_t x) {
  const unsigned char* s = context->substitution;
  return static_cast<uint32_t>(s[x & 0xFF]) | (static_cast<uint32_t>(s[(x >> 8) & 0xFF]) << 8) |
         (static_cast<uint32_t>(s[(x >> 16) & 0xFF]) << 16) |
         (static_cast<uint32_t>(s[x >> 24]) << 24);
}

// Key word m takes in bytes m, m + 4, m + 8 and m + 12 of the block, each widened to 32 bits by
// crc_table.
void MixKeyWords(ExtractContext* context, const unsigned char* block) {
  for (int g = 0; g < 4; g++) {
    for (int m = 0; m < 4; m++) context->key_words[m] ^= context->crc_table[block[4 * g + m]];
  }
}

// The working words A, B, C, D of one block; a round with key word k turns
// (A, B, C, D) into (C, D, A ^ S(T1), B ^ S(T2)).
struct CipherWords {
  uint32_t a, b, c, d;
};

// c and d pass unchanged into a and b, so both T values can be computed again from the result.
// That makes the round its own inverse once the two halves are exchanged.
static void CipherRound(const ExtractContext* context, CipherWords* w, uint32_t k) {
  uint32_t t1 = (w->c + RotateLeft(w->d, 11)) ^ k;
  uint32_t t2 = (w->d ^ RotateLeft(w->c, 17)) + k;
  uint32_t new_c = w->a ^ Substitute(context, t1);
  uint32_t new_d = w->b ^ Substitute(context, t2);
  w->a = w->c;
  w->b = w->d;
  w->c = new_c;
  w->d = new_d;
}

static CipherWords LoadBlock(const ExtractContext* context, const unsigned char* block) {
  const uint32_t* k = context->key_words;
  return CipherWords{Load32(block) ^ k[0], Load32(block + 4) ^ k[1],
                     Load32(block + 8) ^ k[2], Load32(block + 12) ^ k[3]};
}

// Writes c, d before a, b. This exchange of halves lets DecipherBlock undo the rounds with the
// same CipherRound and the same load and store.
static void StoreBlock(const ExtractContext* context, const CipherWords* w, unsigned char* block) {
  const uint32_t* k = context->key_words;
  Store32(block, w->c ^ k[0]);
  Store32(block + 4, w->d ^ k[1]);
  Store32(block + 8, w->a ^ k[2]);
  Store32(block + 12, w->b ^ k[3]);
}

void EncipherBlock(ExtractContext* context, unsigned char* block) {
  CipherWords w = LoadBlock(context, block);
  for (int i = 0; i < 32; i++) CipherRound(context, &w, context->key_words[i & 3]);
  StoreBlock(context, &w, block);
  // The block now holds enciphered bytes, the same ones DecipherBlock mixes in, so both sides' key
  // words stay in step.
  MixKeyWords(context, block);
}

void DecipherBlock(ExtractContext* context, unsigned char* block) {
  // StoreBlock overwrites the block in place, but the key words must advance by the enciphered
  // bytes, so these are kept first.
  unsigned char enciphered[kCipherBlockSize];
  std::memcpy(enciphered, block, kCipherBlockSize);
  CipherWords w = LoadBlock(context, block);
  // Key words go in the order 3, 2, 1, 0, the reverse of enciphering.
  for (int i = 31; i >= 0; i--) CipherRound(context, &w, context->key_words[i & 3]);
  StoreBlock(context, &w, block);
  MixKeyWords(context, enciphered);
}

void SetupEntryKey(ExtractContext* context, const char* password) {
  std::memcpy(context->key_words, InitialKeyWords, sizeof InitialKeyWords);
  // The zeros matter: an odd-length password pairs its last character with one, and they fill up
  // the last 16-byte block.
  unsigned char work[256] = {0};
  size_t length = std::strlen(password);
  if (length > kPasswordSize - 1) length = kPasswordSize - 1;
  std::memcpy(work, password, length);
  std::memcpy(context->substitution, InitialSubstitution, sizeof InitialSubstitution);

  unsigned char* s = context->substitution;
  for (uint32_t j = 0; j < 256; j++) {
    for (size_t i = 0; i < length; i += 2) {
      // The mask takes the difference modulo 256: character 0x61 with j = 0x62 looks up entry
      // 0xFF.
      uint32_t a = context->crc_table[(work[i] - j) & 0xFF] & 0xFF;
      uint32_t c = context->crc_table[(work[i + 1] + j) & 0xFF] & 0xFF;
      // a climbs to c, wrapping at 256, with one swap per step and none if they start equal. From
      // a = 254 to c = 1 with i = 0, it swaps 254 with 255, 255 with 1, and 0 with 3.
      for (uint32_t k = 1; a != c; a = (a + 1) & 0xFF, k++) {
        uint32_t other = (a + i + k) & 0xFF;
        unsigned char swap = s[a];
        s[a] = s[other];
        s[other] = swap;
      }
    }
  }
  // Run for its effect on the key words; the enciphered password is not used afterwards. It needs
  // the finished substitution table. Twenty characters take two blocks, and an empty password
  // none, leaving the initial words and table.
  for (size_t offset = 0; offset < length; offset += kCipherBlockSize) EncipherBlock(context, work + offset);
}

void KeyEntry(ExtractContext* context, const char* password) {
  // The ready flag is tested first, as the stored password means nothing before the first keying.
  if (context->entry_key_ready && std::strcmp(context->entry_key_password, password) == 0) {
    std::memcpy(context->key_words, context->entry_key_words, sizeof context->key_words);
    std::memcpy(context->substitution, context->entry_key_substitution, sizeof context->substitution);
    return;
  }
  SetupEntryKey(context, password);
  std::strncpy(context->entry_key_password, password, sizeof context->entry_key_password - 1);
  context->entry_key_password[sizeof context->entry_key_password - 1] = '\0';
  // Saved before any entry data is processed, because each block changes key_words and a later
  // entry must start from the fresh ones.
  std::memcpy(context->entry_key_words, context->key_words, sizeof context->key_words);
  std::memcpy(context->entry_key_substitution, context->substitution, sizeof context->substitution);
  context->entry_key_ready = 1;
}
