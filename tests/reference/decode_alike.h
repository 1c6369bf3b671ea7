// One entry through the decoder and through its plain model, and the two
// states compared field by field: what the differential test and the
// differential fuzz target do for each entry. Without GoogleTest, so that the
// fuzzers link it too.
#ifndef QZ_TESTS_REFERENCE_DECODE_ALIKE_H
#define QZ_TESTS_REFERENCE_DECODE_ALIKE_H

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "tests/reference/reference_decoder.h"
#include "tests/support/test_files.h"

// Decodes the entry with DecodeEntry into `window` and with the model:
// *real_pieces receives the decoder's non-empty writes, model->pieces the
// model's (cleared first).
void DecodeWithBoth(ExtractContext* context, unsigned char* window, ReferenceDecoder* model, const Bytes& packed,
                    uint32_t unpacked_size, int solid, std::vector<Bytes>* real_pieces);

// Every field of the decoder group, the input buffer, the whole window and
// the codes: one line for each that differs ("name: model M, real R"), empty
// when none does.
std::string StateDifferences(const ExtractContext* real, const ReferenceDecoder& model);

#endif  // QZ_TESTS_REFERENCE_DECODE_ALIKE_H
