// Writes starting inputs for the fuzz targets into DIR/<target>: archives,
// setup files, compressed streams and enciphered data made with the test
// support's writers, so the fuzzers begin on valid input.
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
  for (const char* sub : {"", "/extract_run", "/decode_entry", "/load_table_set", "/locate_walk", "/cipher"}) {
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
  WriteFileBytes(dir + "/locate_walk/plain", plain);
  WriteFileBytes(dir + "/locate_walk/behind_stub", Concat(MakeStub(600, 0), plain));
  EncryptEntry(&layout.blocks[0], "Pl4x3n0r");
  Bytes encrypted = BuildArchive(layout);
  WriteFileBytes(dir + "/extract_run/encrypted", Concat(Bytes{1}, encrypted));
  layout.legacy = 1;
  Bytes legacy = Concat(MakeStub(64, 1), BuildArchive(layout));
  WriteFileBytes(dir + "/extract_run/legacy", Concat(Bytes{0}, legacy));
  WriteFileBytes(dir + "/locate_walk/legacy", legacy);

  // Cipher: password length, password, enciphered data.
  ArchiveBlock secret = StoredEntry("secret", PatternBytes(200, 7));
  EncryptEntry(&secret, "Pl4x3n0r");
  WriteFileBytes(dir + "/cipher/eight", Concat(Concat(Bytes{8}, TextBytes("Pl4x3n0r")), secret.data));
  const std::string long_password(127, 'q');
  ArchiveBlock long_secret = StoredEntry("secret", PatternBytes(64, 8));
  EncryptEntry(&long_secret, long_password.c_str());
  WriteFileBytes(dir + "/cipher/longest", Concat(Concat(Bytes{127}, TextBytes(long_password)), long_secret.data));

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
