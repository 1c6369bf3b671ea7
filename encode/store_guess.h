// Which entries stay out of the compressed stream from the start: those whose
// first bytes show they will not get smaller (already compressed data). They
// are stored, and since their bytes never enter the stream, the entries
// before and after them still share the window, as the decoder sees it.
//
// The guess is made before the parse, so it can only look at the entry's own
// bytes and the stream before it. A wrong guess costs size, never
// correctness: an entry guessed compressible that does not get smaller is
// taken back by the coder (and stored); one guessed incompressible is stored
// although a little could have been won.
#ifndef QZ_ENCODE_STORE_GUESS_H
#define QZ_ENCODE_STORE_GUESS_H

#include <cstdint>

enum : uint32_t {
  // Bytes of an entry the guess looks at: enough to tell compressed data from
  // other data, little enough to hold beside the reader's segment.
  kStoreGuessBytes = 1 << 18,
};

// 1 when the `size` first bytes of an entry (`size` >= 1) look incompressible:
// their byte statistics save less than 1/64, and less than 1/32 of them lie in
// repeats - of 40 bytes or more anywhere in the window before the entry (the
// last `window_size` bytes of the stream, up to 2^20) or in themselves, or of
// 6 bytes or more within 64 KiB. 0 otherwise, and for fewer bytes than the
// guess can judge.
int LooksIncompressible(const unsigned char* bytes, uint32_t size, const unsigned char* window,
                        uint32_t window_size);

#endif  // QZ_ENCODE_STORE_GUESS_H
