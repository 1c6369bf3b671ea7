// Writes starting inputs for the fuzz targets into DIR/extract_run,
// DIR/decode_entry and DIR/load_table_set: archives and compressed streams
// made with the test support's writers, so the fuzzers begin on valid input.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "support/archive_builder.h"
#include "support/lz_stream.h"
#include "support/test_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 64;
  }
  const std::string dir = argv[1];
  for (const char* sub : {"", "/extract_run", "/decode_entry", "/load_table_set"}) {
    mkdir((dir + sub).c_str(), 0755);
  }
  LzModel model;
  ResetLzModel(&model);
  Bytes text = TextBytes("the quick brown fox jumps over the lazy dog; the quick brown fox again");
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(PackedEntry(&model, "QZPX.EXE", text, 0));
  layout.blocks.push_back(PackedEntry(&model, "QZPX_DE.HLP", PatternBytes(300, 1), 1));
  layout.blocks.push_back(StoredEntry("sub/readme.txt", TextBytes("stored")));
  layout.blocks.push_back(SubBlock(TextBytes("comment")));
  layout.blocks.push_back(ClosingBlock());
  Bytes plain = BuildArchive(layout);
  WriteFileBytes(dir + "/extract_run/plain", Concat(Bytes{0}, plain));
  EncryptEntry(&layout.blocks[0], "Pl4x3n0r");
  WriteFileBytes(dir + "/extract_run/encrypted", Concat(Bytes{1}, BuildArchive(layout)));
  layout.legacy = 1;
  WriteFileBytes(dir + "/extract_run/legacy", Concat(Bytes{0}, Concat(MakeStub(64, 1), BuildArchive(layout))));

  EntryStream stream;
  StartEntry(&model, &stream, 0);
  WriteLeadingTables(&model, &stream, FlatLengths(), {0, 1, nullptr});
  EmitContent(&model, &stream, text);
  EmitNear(&model, &stream, 3);
  EmitRecent(&model, &stream, 1, 5);
  EmitRepeatLast(&model, &stream);
  EmitTableChange(&model, &stream, FlatLengths(), {1, 1, nullptr});
  EmitContent(&model, &stream, text);
  WriteFileBytes(dir + "/decode_entry/stream", stream.bits.bytes);
  WriteFileBytes(dir + "/load_table_set/stream", stream.bits.bytes);
  return 0;
}
