// Test support: writes the compressed stream of RAR 2.0 entries (table sets
// and every kind of literal-code symbol) and, alongside, runs a small
// reference model of the LZ window that says which bytes the stream stands
// for. Tests compare the decoder's output with the model's, never with the
// decoder's own earlier results.
//
// Stream layout written here, per entry:
//   entry that is not solid:  table set, symbols...
//   solid entry:              symbols... (codes of the entry before)
//   symbols include 269 + table set mid-entry, and a table set behind the
//   last symbol (269 + set), which the decoder's trailing check reads.
// The class tables below are this writer's own copies of the format's
// constants (length, distance and near-distance classes).
#ifndef QZ_TESTS_SUPPORT_LZ_STREAM_H
#define QZ_TESTS_SUPPORT_LZ_STREAM_H

#include <cstdint>
#include <vector>

#include "tests/support/bit_writer.h"

enum {
  kModelWindowSize = 1 << 20,
  kModelLiteralSymbols = 298,
  kModelDistanceSymbols = 48,
  kModelRepeatSymbols = 28,
  kModelTableSetSize = 374,
  kModelPreviousLengths = 1028,
  kModelPreludeSymbols = 19,
};

// ---- Table sets ---------------------------------------------------------------

// Code lengths of one ordinary table set: 298 literal, 48 distance, 28 repeat.
struct TableSetLengths {
  uint8_t lengths[kModelTableSetSize];
};

// Every literal-code symbol 9 bits, every distance 6, every repeat class 5:
// each symbol has a code, and sixteen zero bits decode to literal 0.
TableSetLengths FlatLengths();

// Huffman lengths from symbol counts (298 + 48 + 28 counts; 0 = no code).
TableSetLengths LengthsFromCounts(const std::vector<uint64_t>& counts);

struct TableSetOptions {
  int keep;           // keep flag: 1 = lengths are told as differences to the
                      // previous set; 0 = the decoder clears them first
  int use_runs;       // code runs with 16 (repeat), 17 and 18 (zeros)
  const uint8_t* prelude_lengths;  // 19 lengths to use, or null: Huffman
                                   // lengths from the prelude symbols' counts
};

// Writes a whole ordinary table set (flags, prelude lengths, coded lengths)
// and updates `previous` (1028 bytes, the decoder's previous_lengths as the
// writer models it) to the new lengths.
void WriteTableSet(BitWriter* writer, uint8_t previous[kModelPreviousLengths],
                   const TableSetLengths& set, const TableSetOptions& options);

// The pieces of a table set, for tests that spell one out field by field.
void WriteTableSetFlags(BitWriter* writer, int audio, int keep, int channel_count);
void WritePreludeLengths(BitWriter* writer, const uint8_t lengths[kModelPreludeSymbols]);

// ---- Reference model and symbol writer ---------------------------------------

struct LzCodes {
  PrefixCode literal;
  PrefixCode distance;
  PrefixCode repeat;
};

// The state the decoder carries across the solid chain, as the writer and the
// reference model see it.
struct LzModel {
  std::vector<uint8_t> window;  // 2^20 bytes
  uint32_t write_pos;
  uint32_t recent[4];
  uint32_t recent_count;
  uint32_t prev_length;
  uint32_t prev_distance;
  uint8_t previous_lengths[kModelPreviousLengths];
  LzCodes codes;
  int have_codes;
};

// One compressed entry under construction: its bit stream and the bytes the
// model says it produces.
struct EntryStream {
  BitWriter bits;
  std::vector<uint8_t> output;
};

// Starts an entry. Not solid: the model's window, match history and lengths
// are reset as the decoder resets them, and a table set must follow at once
// (WriteLeadingTables). Solid: everything carries on.
void StartEntry(LzModel* model, EntryStream* stream, int solid);

// The table set at the start of an entry that is not solid (no symbol 269).
void WriteLeadingTables(LzModel* model, EntryStream* stream, const TableSetLengths& set,
                        const TableSetOptions& options);

// Symbol 269 and a table set: mid-entry, or behind the entry's last symbol.
void EmitTableChange(LzModel* model, EntryStream* stream, const TableSetLengths& set,
                     const TableSetOptions& options);

// Symbols 0..255.
void EmitLiteral(LzModel* model, EntryStream* stream, uint8_t literal);

// Symbols 270..297 with a distance-code symbol: a match of `length` bytes
// from `distance` back (1..2^20). The writer subtracts the format's length
// adjustments (1 from distance 0x2000, 2 from 0x40000).
void EmitMatch(LzModel* model, EntryStream* stream, uint32_t length, uint32_t distance);

// Symbol 256: the last match again.
void EmitRepeatLast(LzModel* model, EntryStream* stream);

// Symbols 257..260: recent distance number `which` (1 = most recent) with a
// repeat-code length; adjustments 1 from 0x101, 2 from 0x2000, 3 from 0x40000.
void EmitRecent(LzModel* model, EntryStream* stream, uint32_t which, uint32_t length);

// Symbols 261..268: a 2-byte match from `distance` back (1..256).
void EmitNear(LzModel* model, EntryStream* stream, uint32_t distance);

// Emits `content` as literals and matches within it (a plain greedy search
// over the content itself, matches of 3..258 bytes). Needs codes in force
// that give every literal and length symbol a code, as FlatLengths does.
void EmitContent(LzModel* model, EntryStream* stream, const std::vector<uint8_t>& content);

// A whole entry: StartEntry, the flat table set unless solid, the content.
EntryStream CompressContent(LzModel* model, const std::vector<uint8_t>& content, int solid);

// An entry that is not solid, of literals and near matches under the flat
// codes, whose packed data is exactly packed_size bytes long and ends with
// symbol 269 and the given table set: the codes of the solid entry after it.
// Stops the program when no stream of that size can be written so.
EntryStream EntryEndingInTableSet(LzModel* model, size_t packed_size, const TableSetLengths& next,
                                  const TableSetOptions& options);

// A fresh model: zero window, empty history, no codes.
void ResetLzModel(LzModel* model);

#endif  // QZ_TESTS_SUPPORT_LZ_STREAM_H
