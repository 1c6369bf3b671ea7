// The entry cipher: key set-up, block enciphering and deciphering, and the
// key stepping that ties every block to the ones before it. The core is
// compared with a small model written here from the cipher's description.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "decode/cipher.h"
#include "tests/support/test_files.h"

namespace {

// ---- Reference model ------------------------------------------------------------

// The cipher's fixed constants, as the archive format defines them.
const uint32_t kModelKeyWords[4] = {0xD3A3B879u, 0x3F6D12F7u, 0x7515A235u, 0xA4E7F123u};
// The starting table, copied by ModelSetup and then reordered by the password. It is compared with
// the core's own table in a separate test, so a wrong entry is told apart from a wrong key set-up.
const uint8_t kModelSubstitution[256] = {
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

// The key words change with every block, while the substitution table stays fixed once set-up is
// done. The CRC table serves twice: it picks the swaps during set-up and turns enciphered bytes
// into key changes.
struct ModelCipher {
  uint32_t keys[4];
  uint8_t substitution[256];
  uint32_t crc[256];
};

// n must lie between 1 and 31, since 0 would shift by 32, which is undefined. The callers use 11
// and 17.
uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Reads the low byte first, whatever the machine's byte order. The top byte is widened before the
// shift, so a value of 128 or more does not reach the sign bit of an int.
uint32_t Load32(const uint8_t* b) {
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
}

void Store32(uint8_t* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Each byte is looked up and put back at its own place, so bytes never change position here.
uint32_t ModelSubstitute(const ModelCipher& m, uint32_t x) {
  uint32_t out = 0;
  for (int n = 0; n < 4; ++n) out |= static_cast<uint32_t>(m.substitution[(x >> (8 * n)) & 0xFF]) << (8 * n);
  return out;
}

// Key word k takes in the CRC words of bytes k, k + 4, k + 8 and k + 12. The block must be in its
// enciphered form, the one form both directions have in common.
void ModelMix(ModelCipher* m, const uint8_t* block) {
  for (int g = 0; g < 4; ++g)
    for (int k = 0; k < 4; ++k) m->keys[k] ^= m->crc[block[4 * g + k]];
}

// Runs 32 steps that each replace one half of the block, with the key words mixed in before and
// after. Both directions use the same steps and differ only in the order of the key words. The
// keys are read, not changed, so the caller must do the mixing afterwards.
void ModelRounds(const ModelCipher& m, uint8_t* block, bool forward) {
  uint32_t a = Load32(block) ^ m.keys[0], b = Load32(block + 4) ^ m.keys[1];
  uint32_t c = Load32(block + 8) ^ m.keys[2], d = Load32(block + 12) ^ m.keys[3];
  for (int step = 0; step < 32; ++step) {
    // Forward takes the key words as 0, 1, 2, 3 and so on, backward begins with 31 % 4 = 3 and
    // counts down.
    int i = forward ? step : 31 - step;
    uint32_t k = m.keys[i % 4];
    uint32_t t1 = (c + Rotl(d, 11)) ^ k;
    uint32_t t2 = (d ^ Rotl(c, 17)) + k;
    // Both new words come from the old c and d, so they are held aside until the halves have been
    // exchanged.
    uint32_t new_c = a ^ ModelSubstitute(m, t1);
    uint32_t new_d = b ^ ModelSubstitute(m, t2);
    a = c;
    b = d;
    c = new_c;
    d = new_d;
  }
  // The halves are stored crosswise, c and d first. This undoes the last exchange, and without it
  // running the steps backward would not restore the block.
  Store32(block, c ^ m.keys[0]);
  Store32(block + 4, d ^ m.keys[1]);
  Store32(block + 8, a ^ m.keys[2]);
  Store32(block + 12, b ^ m.keys[3]);
}

// The block is mixed into the keys after the rounds, when it holds the enciphered bytes.
void ModelEncipher(ModelCipher* m, uint8_t* block) {
  ModelRounds(*m, block, true);
  ModelMix(m, block);
}

void ModelDecipher(ModelCipher* m, uint8_t* block) {
  // The rounds overwrite the block, so the enciphered bytes are saved for the mixing. Mixing
  // before the rounds would decipher with keys the sender had not yet reached.
  uint8_t enciphered[16];
  std::memcpy(enciphered, block, 16);
  ModelRounds(*m, block, false);
  ModelMix(m, enciphered);
}

// Resets keys and table, lets the password reorder the table, then enciphers the password to stir
// the keys. The table must be finished first because the rounds read it.
void ModelSetup(ModelCipher* m, const std::string& password) {
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    m->crc[i] = c;
  }
  std::memcpy(m->keys, kModelKeyWords, sizeof m->keys);
  std::memcpy(m->substitution, kModelSubstitution, 256);
  // The zero fill supplies the partner of the last character in an odd-length password and pads
  // the last block of 16. The password must fit in these 256 bytes.
  uint8_t p[256] = {};
  std::memcpy(p, password.data(), password.size());
  const uint32_t length = static_cast<uint32_t>(password.size());
  for (uint32_t j = 0; j < 256; ++j) {
    for (uint32_t i = 0; i < length; i += 2) {
      // The subtraction wraps and the mask brings it back into range: 'a' is 97, so at j = 98 the
      // index is 255.
      uint32_t a = m->crc[(p[i] - j) & 0xFF] & 0xFF;
      uint32_t c = m->crc[(p[i + 1] + j) & 0xFF] & 0xFF;
      // Walks a upward until it meets c, wrapping at 256, with one swap per step. From 254 to 1
      // that is three swaps, at 254, 255 and 0, and none if the two are equal at once.
      for (uint32_t k = 1; a != c; ++k) {
        std::swap(m->substitution[a], m->substitution[(a + i + k) & 0xFF]);
        a = (a + 1) & 0xFF;
      }
    }
  }
  // The enciphered password is not used again; what counts is its effect on the keys. A length of
  // 17 gives blocks at 0 and 16, one of 16 gives a single block.
  for (uint32_t o = 0; o < length; o += 16) ModelEncipher(m, p + o);
}

// ---- Tests ------------------------------------------------------------------------

bool IsPermutation(const unsigned char* table) {
  bool seen[256] = {};
  // With 256 entries and no repeats, every byte value must occur once.
  for (int i = 0; i < 256; ++i) {
    if (seen[table[i]]) return false;
    seen[table[i]] = true;
  }
  return true;
}

TEST(Cipher, ConstantsAreTheFormatsOwn) {
  EXPECT_EQ(0, std::memcmp(kModelKeyWords, InitialKeyWords, sizeof kModelKeyWords));
  EXPECT_EQ(0, std::memcmp(kModelSubstitution, InitialSubstitution, 256));
}

const char* const kPasswords[] = {
    "a",                     // one character: its pair takes the NUL
    "abc",                   // odd length
    "Pl4x3n0r",              // eight characters, like the shipped build
    "0123456789abcdef",      // exactly 16: one block stirs the keys
    "0123456789abcdefg",     // 17: two blocks, the second mostly zero fill
    "\xE4\xF6\xFC\xDF high bytes",  // bytes above 127 count as unsigned
};

std::string LongestPassword() {
  std::string password;
  // Gives codes from 33 to 122, so no NUL cuts the string short when it is passed through c_str().
  for (int i = 0; i < 127; ++i) password.push_back(static_cast<char>(33 + (i * 7) % 90));
  return password;
}

TEST(Cipher, KeySetupMatchesTheModel) {
  std::vector<std::string> passwords(std::begin(kPasswords), std::end(kPasswords));
  passwords.push_back(LongestPassword());
  for (const std::string& password : passwords) {
    ContextHolder context = NewContext();
    SetupEntryKey(context.get(), password.c_str());
    ModelCipher model;
    ModelSetup(&model, password);
    EXPECT_EQ(0, std::memcmp(model.keys, context->key_words, 16)) << "password " << password;
    EXPECT_EQ(0, std::memcmp(model.substitution, context->substitution, 256)) << "password " << password;
    // Swaps cannot lose or double a value, so anything else would mean that set-up wrote to the
    // table in some other way.
    EXPECT_TRUE(IsPermutation(context->substitution)) << "password " << password;
  }
}

TEST(Cipher, BlocksMatchTheModelInBothDirections) {
  const std::string password = "Pl4x3n0r";
  ContextHolder context = NewContext();
  ModelCipher model;
  Bytes plain = PatternBytes(16 * 9, 5);
  SetupEntryKey(context.get(), password.c_str());
  ModelSetup(&model, password);
  Bytes core_out = plain, model_out = plain;
  for (size_t o = 0; o < plain.size(); o += 16) {
    EncipherBlock(context.get(), core_out.data() + o);
    ModelEncipher(&model, model_out.data() + o);
    // Checked after each block, so a failure names the first block where the keys part.
    ASSERT_EQ(0, std::memcmp(model.keys, context->key_words, 16)) << "after block " << o / 16;
  }
  EXPECT_EQ(model_out, core_out);
  EXPECT_NE(plain, core_out);

  // Enciphering has moved the keys on, so both sides need a new set-up before block 0 can be
  // deciphered.
  SetupEntryKey(context.get(), password.c_str());
  ModelSetup(&model, password);
  Bytes core_back = core_out, model_back = core_out;
  for (size_t o = 0; o < plain.size(); o += 16) {
    DecipherBlock(context.get(), core_back.data() + o);
    ModelDecipher(&model, model_back.data() + o);
  }
  EXPECT_EQ(model_back, core_back);
  EXPECT_EQ(plain, core_back);
}

TEST(Cipher, RoundTripKeepsBothSidesInStepBlockByBlock) {
  for (const char* password : kPasswords) {
    ContextHolder sender = NewContext();
    ContextHolder receiver = NewContext();
    SetupEntryKey(sender.get(), password);
    SetupEntryKey(receiver.get(), password);
    Bytes plain = PatternBytes(16 * 20, 9);
    Bytes data = plain;
    for (size_t o = 0; o < data.size(); o += 16) {
      // One context enciphers the block and the other deciphers it at once. Both mix in the same
      // enciphered bytes, so their keys must be equal after every block.
      EncipherBlock(sender.get(), data.data() + o);
      DecipherBlock(receiver.get(), data.data() + o);
      ASSERT_EQ(0, std::memcmp(sender->key_words, receiver->key_words, 16))
          << password << " block " << o / 16;
    }
    EXPECT_EQ(plain, data) << password;
  }
}

// Deciphers the enciphered blocks with one block passed over or done twice.
TEST(Cipher, EveryBlockMustBeDecipheredExactlyOnce) {
  const char* password = "Pl4x3n0r";
  ContextHolder context = NewContext();
  SetupEntryKey(context.get(), password);
  Bytes plain = PatternBytes(16 * 6, 11);
  Bytes cipher = plain;
  for (size_t o = 0; o < cipher.size(); o += 16) EncipherBlock(context.get(), cipher.data() + o);

  enum { kOnce, kSkipBlock2, kTwiceBlock2 };
  for (int mode : {kOnce, kSkipBlock2, kTwiceBlock2}) {
    SetupEntryKey(context.get(), password);
    Bytes data = cipher;
    for (size_t block = 0; block < 6; ++block) {
      if (block == 2 && mode == kSkipBlock2) continue;
      if (block == 2 && mode == kTwiceBlock2) {
        // The extra pass works on a copy, so block 2 is still enciphered when its regular turn
        // comes. Mixing the same bytes in twice cancels out, as the mixing is an exclusive or, so
        // the keys for block 3 lack block 2 just as if it had been skipped.
        Bytes copy(data.begin() + 32, data.begin() + 48);
        DecipherBlock(context.get(), copy.data());
      }
      DecipherBlock(context.get(), data.data() + block * 16);
    }
    // Bytes 0 to 31 are blocks 0 and 1, done before the disturbance and therefore right in all
    // modes. Block 2 itself is left out of the comparison.
    bool early_blocks_right = std::equal(plain.begin(), plain.begin() + 32, data.begin());
    bool later_blocks_right = std::equal(plain.begin() + 48, plain.end(), data.begin() + 48);
    EXPECT_TRUE(early_blocks_right) << "mode " << mode;
    EXPECT_EQ(mode == kOnce, later_blocks_right) << "mode " << mode;
    // Each later block is checked on its own because the error does not heal: the missing share of
    // block 2 stays in the key words.
    for (size_t block = 3; block < 6 && mode != kOnce; ++block) {
      EXPECT_FALSE(std::equal(plain.begin() + 16 * block, plain.begin() + 16 * block + 16,
                              data.begin() + 16 * block)) << "mode " << mode << " block " << block;
    }
  }
}

TEST(Cipher, EachKeySetupStartsFromTheFixedState) {
  // A second set-up after other blocks gives exactly the first state again,
  // as two encrypted entries one after the other need.
  ContextHolder context = NewContext();
  SetupEntryKey(context.get(), "Pl4x3n0r");
  uint32_t keys[4];
  unsigned char substitution[256];
  std::memcpy(keys, context->key_words, 16);
  std::memcpy(substitution, context->substitution, 256);
  Bytes data = PatternBytes(64, 3);
  // Moves the key words on by four blocks, and the other password then leaves a different table,
  // so neither may survive the last set-up.
  for (size_t o = 0; o < data.size(); o += 16) DecipherBlock(context.get(), data.data() + o);
  SetupEntryKey(context.get(), "other");
  SetupEntryKey(context.get(), "Pl4x3n0r");
  EXPECT_EQ(0, std::memcmp(keys, context->key_words, 16));
  EXPECT_EQ(0, std::memcmp(substitution, context->substitution, 256));
}

TEST(Cipher, SubstituteMapsEachByteThroughTheTable) {
  ContextHolder context = NewContext();
  SetupEntryKey(context.get(), "abc");
  // Four different bytes, so a mixed-up order shows. 0x80 and 0xFF would also show an index taken
  // as a signed value.
  const uint32_t x = 0x01FF8040u;
  uint32_t expected = context->substitution[0x40] | (context->substitution[0x80] << 8) |
                      (context->substitution[0xFF] << 16) |
                      (static_cast<uint32_t>(context->substitution[0x01]) << 24);
  EXPECT_EQ(expected, Substitute(context.get(), x));
}

}  // namespace

namespace {

// The kept keying must give exactly what a fresh SetupEntryKey gives, for the
// same password after other blocks, and anew when the password changes.
TEST(Cipher, KeptKeyingEqualsAFreshSetup) {
  // This context lives through the whole sequence, while the one it is compared with is made anew
  // for every password.
  ContextHolder kept = NewContext();
  const std::string longest = LongestPassword();
  // Covers a repeat, a change to a longer password, a return to an earlier one and a repeat after
  // a change. "Pl4x3n0" is the password before it without its last character, so comparing only
  // the shorter length would wrongly keep the old keying.
  const char* sequence[] = {"Pl4x3n0r", "Pl4x3n0r", longest.c_str(), "Pl4x3n0r", "Pl4x3n0", "Pl4x3n0"};
  for (const char* password : sequence) {
    ContextHolder fresh = NewContext();
    SetupEntryKey(fresh.get(), password);
    KeyEntry(kept.get(), password);
    EXPECT_EQ(0, std::memcmp(fresh->key_words, kept->key_words, 16)) << password;
    EXPECT_EQ(0, std::memcmp(fresh->substitution, kept->substitution, 256)) << password;
    // An entry's blocks move the key words on; the next entry must not see that.
    Bytes data = PatternBytes(48, 5);
    for (size_t o = 0; o < data.size(); o += 16) DecipherBlock(kept.get(), data.data() + o);
  }
}

}  // namespace
