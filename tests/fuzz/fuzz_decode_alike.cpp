// Fuzz target: DecodeEntry against its plain model (tests/reference) on
// arbitrary packed data, first as a fresh entry, then the same bytes once
// more as a solid continuation. Checked: the same writes, byte for byte and
// piece for piece, and the same decoder state after each. Built twice: with
// the host's reader and, as fuzz_decode_alike32, with the 32-bit installer's
// (QZ_DECODE_WORD_BITS=32), whose literal runs, refills and guards differ.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/reference/decode_alike.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/test_files.h"

enum { kUnpackedSize = 1 << 18 };

static void Fail(const char* what, int solid, const std::string& detail) {
  std::fprintf(stderr, "the decoder and its model differ (%s entry): %s\n%s", solid ? "solid" : "fresh", what,
               detail.c_str());
  std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fresh entry clears the window itself, as the model does its own.
  static std::vector<unsigned char> window(kWindowSize);
  ContextHolder context = NewContext();
  ReferenceDecoder model;
  InitReferenceDecoder(&model);
  const Bytes packed(data, data + size);
  std::vector<Bytes> real_pieces;
  for (int solid = 0; solid <= 1; ++solid) {
    DecodeWithBoth(context.get(), window.data(), &model, packed, kUnpackedSize, solid, &real_pieces);
    if (PieceSizes(model.pieces) != PieceSizes(real_pieces)) Fail("flush pieces", solid, "");
    if (JoinPieces(model.pieces) != JoinPieces(real_pieces)) Fail("decoded bytes", solid, "");
    const std::string differences = StateDifferences(context.get(), model);
    if (!differences.empty()) Fail("state", solid, differences);
  }
  return 0;
}
