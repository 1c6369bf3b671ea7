// The cost-driven parse (levels 7-9). Placeholder until the shortest-path
// parse lands: the lazy parse.
#include "tools/pack/compressor.h"

int InitOptimalParse(PackCompressor*) { return 0; }
void FreeOptimalParse(PackCompressor*) {}
void ParseOptimal(PackCompressor* compressor, uint32_t limit) { ParseGreedyOrLazy(compressor, limit); }
