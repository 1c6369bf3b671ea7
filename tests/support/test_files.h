// Test support: scratch directories, whole-file reads and writes, and a host
// for extraction runs that records every status line and message. What the
// C library serves alone is in test_streams.cpp, which the decoder's tests in
// the 32-bit Windows build use too (their OpenPieceRecorder is
// tests/win32/piece_recorder.cpp); the rest, in test_files.cpp, needs POSIX.
#ifndef QZ_TESTS_SUPPORT_TEST_FILES_H
#define QZ_TESTS_SUPPORT_TEST_FILES_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "tests/support/archive_builder.h"

// A fresh directory under $TMPDIR (or /tmp); removed with everything in it by
// RemoveTree, folders without write permission included (links below it are
// removed, not followed).
std::string MakeScratchDir();
void RemoveTree(const std::string& path);

void WriteFileBytes(const std::string& path, const Bytes& bytes);
Bytes ReadFileBytes(const std::string& path);  // empty when missing
bool PathExists(const std::string& path);
Bytes TextBytes(const std::string& text);

// Names in a directory (not recursive), sorted.
std::vector<std::string> ListDirectory(const std::string& path);

// What a folder holds, everything below it, each name seen as it is (a link
// is not followed): contents, last-write time and mode of each file, mode of
// each folder (its name ending in '/'), what each link points to. Two equal
// states are the same tree as far as a run could change it.
struct PathState {
  Bytes content;  // a file's bytes, or a link's text
  long long written;
  unsigned mode;
  bool operator==(const PathState& other) const {
    return content == other.content && written == other.written && mode == other.mode;
  }
};
std::map<std::string, PathState> TreeState(const std::string& folder);

// Every status line and message box of a run, in order.
struct HostRecord {
  std::vector<std::string> statuses;
  std::vector<std::pair<std::string, std::string>> messages;  // text, caption
};

ExtractHost RecordingHost(HostRecord* record, const char* password, int verify_only);

// Runs ExtractArchive the way the tools do: CutFilePrefix done, UiLanguage
// English, the target in a buffer with room for the '\' the run appends.
ExtractResult RunExtraction(const std::string& archive_path, const std::string& target,
                            HostRecord* record, const char* password = "",
                            int verify_only = 0);

// Selects the language rows: German, English, additional languages.
void SelectLanguageRows(int german, int english, int additional);

// A zero-filled context prepared by InitExtractContext, freed on scope exit.
struct ContextFree {
  void operator()(ExtractContext* context) const;
};
typedef std::unique_ptr<ExtractContext, ContextFree> ContextHolder;
ContextHolder NewContext(const char* password = "");

// An anonymous temporary stream holding the bytes, positioned at its start.
FILE* StreamOf(const Bytes& bytes);

// Points the context's archive and input streams at `stream` and prepares the
// transfer of one entry of packed_size bytes producing unpacked_size bytes.
void PrepareEntryTransfer(ExtractContext* context, FILE* stream, int32_t packed_size,
                          int32_t unpacked_size);

// An unbuffered output stream that keeps every write as one piece, so that a
// test sees where the decoder's flushes cut the output. Closed with fclose.
FILE* OpenPieceRecorder(std::vector<Bytes>* pieces);
Bytes JoinPieces(const std::vector<Bytes>& pieces);
std::vector<size_t> PieceSizes(const std::vector<Bytes>& pieces);

// A deterministic byte pattern for entry contents.
Bytes PatternBytes(size_t size, uint32_t seed);

#endif  // QZ_TESTS_SUPPORT_TEST_FILES_H
