// The RAR 2.0 entry cipher: a 16-byte block cipher of 32 rounds whose four
// key words take in every enciphered block, so each block depends on all the
// blocks of the entry before it.
#ifndef QZ_DECODE_CIPHER_H
#define QZ_DECODE_CIPHER_H

#include <cstdint>

#include "archive/archive.h"

enum { kCipherBlockSize = 16 };

extern const uint32_t InitialKeyWords[4];
extern const unsigned char InitialSubstitution[256];

// Resets the cipher state and keys it with the password (at most 127
// characters). crc_table must be built.
void SetupEntryKey(ExtractContext* context, const char* password);

// SetupEntryKey with the result of the first keying kept in the context:
// every later call with the same password starts from a copy of it.
void KeyEntry(ExtractContext* context, const char* password);

// Deciphers / enciphers 16 bytes in place and advances the key words.
void DecipherBlock(ExtractContext* context, unsigned char* block);
void EncipherBlock(ExtractContext* context, unsigned char* block);

// Folds 16 enciphered bytes into the key words.
void MixKeyWords(ExtractContext* context, const unsigned char* block);

// Each byte of x replaced through the substitution table.
uint32_t Substitute(const ExtractContext* context, uint32_t x);

#endif  // QZ_DECODE_CIPHER_H
