// Table sets: the code lengths that define the literal, distance and repeat
// codes (or the audio channel codes) of the compressed stream; their layout
// is the stream's (decode/stream_format.h).
#ifndef QZ_DECODE_CODE_TABLES_H
#define QZ_DECODE_CODE_TABLES_H

#include "archive/archive.h"

// Reads one table set and builds its codes.
void LoadTableSet(ExtractContext* context);

// After an entry's last symbol: when five or more bytes of the entry's data
// lie beyond the reader (up to input_end), decodes one symbol and reads a
// table set if it is the table code (269; 256 after an audio set).
void CheckTrailingTables(ExtractContext* context);

#endif  // QZ_DECODE_CODE_TABLES_H
