// Writes starting inputs for the fuzz targets into DIR/<target>: archives,
// setup files, compressed streams and enciphered data made with the test
// support's writers, so the fuzzers begin on valid input. Each ARCHIVE named
// behind DIR (setup-pack output) becomes a seed of the walk and of the whole
// run, and its first entry's packed data a seed of the decoder.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"

#include "tests/support/archive_builder.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

// The data area of the archive's first file entry, found by the core's own
// walk; empty when there is none.
static Bytes FirstEntryData(const std::string& archive_path) {
  Bytes data;
  ExtractContext* context = static_cast<ExtractContext*>(std::calloc(1, sizeof(ExtractContext)));
  InitExtractContext(context, "");
  context->archive_stream = std::fopen(archive_path.c_str(), "rb");
  if (context->archive_stream != nullptr && LocateArchive(context) != kLocateNone && SkipMainHeader(context) == 0) {
    if (NextBlock(context, kFileBlock) != 0) {
      data.resize(context->file_header.packed_size);
      std::fseek(context->archive_stream, context->block_start + context->file_header.header_size, SEEK_SET);
      data.resize(std::fread(data.data(), 1, data.size(), context->archive_stream));
    }
  }
  if (context->archive_stream != nullptr) std::fclose(context->archive_stream);
  std::free(context);
  return data;
}

static std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s DIR [ARCHIVE...]\n", argv[0]);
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

  // Names that try to leave the target, to write or (as an unselected
  // language file, prefix byte 3) to delete; one seed each, since the run
  // ends after the first name it refuses.
  int hostile_number = 0;
  for (const char* name : {"..\\QZPX_DE.HLP", "sub/../../QZPX_DE.HLP", "\\QZPX_DE.HLP", ".. \\QZPX_DE.HLP",
                           "C:QZPX_DE.HLP", "sub\\...\\..\\QZPX_DE.HLP"}) {
    ArchiveLayout hostile = DefaultArchive();
    hostile.blocks.push_back(StoredEntry(name, TextBytes("written where it must not be")));
    hostile.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("program")));
    WriteFileBytes(dir + "/extract_run/hostile_name_" + std::to_string(++hostile_number),
                   Concat(Bytes{3}, BuildArchive(hostile)));
  }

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

  for (int i = 2; i < argc; ++i) {
    const std::string name = BaseName(argv[i]);
    const Bytes archive = ReadFileBytes(argv[i]);
    if (archive.empty()) {
      std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[i]);
      return 1;
    }
    // Prefix byte 3: the password set and the German row unselected.
    WriteFileBytes(dir + "/extract_run/" + name, Concat(Bytes{3}, archive));
    WriteFileBytes(dir + "/locate_walk/" + name, archive);
    const Bytes first = FirstEntryData(argv[i]);
    if (!first.empty()) WriteFileBytes(dir + "/decode_entry/" + name, first);
  }
  return 0;
}
