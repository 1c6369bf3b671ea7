// LZ decoding of compressed entries through the 1 MiB window, which carries
// over from one entry to the next across the solid chain. The symbols, the
// class tables and the distance bonus are the stream's (decode/stream_format.h).
#ifndef QZ_DECODE_LZ_WINDOW_H
#define QZ_DECODE_LZ_WINDOW_H

#include <cstdint>

#include "archive/archive.h"
#include "decode/stream_format.h"

enum {
  kFlushRoom = 270,   // flush when less room than this lies before flushed_pos
};

// Decodes the current entry (packed_left, unpacked_left, streams set by the
// run) into the window and through WriteOutput. A solid entry continues the
// previous entry's window, codes and match history.
void DecodeEntry(ExtractContext* context, unsigned char* window, int solid);

void ResetDecoderState(ExtractContext* context, int solid);

// Copies match_length bytes from match_distance back and records the match.
void CopyMatch(ExtractContext* context);

// Writes the window from flushed_pos up to write_pos (two pieces after a wrap).
void FlushWindow(ExtractContext* context);

#endif  // QZ_DECODE_LZ_WINDOW_H
