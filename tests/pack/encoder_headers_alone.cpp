// A build check: the compressor's headers, all but the stream coder's (which
// hands its bytes to the archive writer), stand on the stream's format alone
// and pull in neither the extraction context nor the product's identity.
#include "encode/bit_sink.h"
#include "encode/block_coder.h"
#include "encode/huffman_encode.h"
#include "encode/lz_format.h"
#include "encode/match_hash_chain.h"
#include "encode/match_long_hash.h"
#include "encode/pack_levels.h"
#include "encode/segment.h"
#include "encode/segment_parser.h"
#include "encode/store_guess.h"
#include "encode/table_set_encode.h"

#if defined(QZ_ARCHIVE_ARCHIVE_H) || defined(QZ_ARCHIVE_FORMAT_H) || defined(QZ_SETUP_PRODUCT_H)
#error "an encoder header includes the archive's headers; the stream's format is decode/stream_format.h"
#endif
