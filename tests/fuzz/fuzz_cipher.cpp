// Fuzz target: the entry cipher over arbitrary passwords and data. The first
// byte gives the password's length (0..127, low seven bits) and whether the
// run's kept keying (KeyEntry) or SetupEntryKey keys it (top bit); the bytes
// after it are the password, the rest the enciphered data, padded with zeros
// to whole 16-byte blocks.
// Checked: keying leaves the substitution a permutation, and enciphering the
// deciphered blocks from the same key state gives the data back, with both
// sides' key words equal after every block. (Keying a 127-character password
// walks the substitution table up to 16,384 times, so it is done once.)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "decode/cipher.h"

static void CheckPermutation(const ExtractContext* context) {
  unsigned char seen[256] = {0};
  for (int i = 0; i < 256; ++i) {
    if (seen[context->substitution[i]]++ != 0) std::abort();
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t password_length = data[0] & 0x7F;
  if (password_length > size - 1) password_length = size - 1;
  char password[kPasswordSize] = {0};
  std::memcpy(password, data + 1, password_length);
  const uint8_t* rest = data + 1 + password_length;
  const size_t rest_size = size - 1 - password_length;
  std::vector<unsigned char> blocks((rest_size + kCipherBlockSize - 1) / kCipherBlockSize * kCipherBlockSize);
  if (rest_size != 0) std::memcpy(blocks.data(), rest, rest_size);
  const std::vector<unsigned char> enciphered = blocks;

  ExtractContext* decipherer = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  ExtractContext* encipherer = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  if (decipherer == nullptr || encipherer == nullptr) std::abort();
  InitExtractContext(decipherer, password);
  if (data[0] & 0x80) KeyEntry(decipherer, password);
  else SetupEntryKey(decipherer, password);
  CheckPermutation(decipherer);
  std::memcpy(encipherer, decipherer, sizeof *decipherer);

  for (size_t offset = 0; offset < blocks.size(); offset += kCipherBlockSize) {
    unsigned char* block = blocks.data() + offset;
    DecipherBlock(decipherer, block);
    EncipherBlock(encipherer, block);
    if (std::memcmp(block, enciphered.data() + offset, kCipherBlockSize) != 0) std::abort();
    if (std::memcmp(decipherer->key_words, encipherer->key_words, sizeof decipherer->key_words) != 0) {
      std::abort();
    }
  }
  CheckPermutation(decipherer);
  std::free(decipherer);
  std::free(encipherer);
  return 0;
}
