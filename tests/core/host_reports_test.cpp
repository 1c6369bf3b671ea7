// What the run and the header walk tell their caller besides messages: each
// piece of output as it comes (so that a status line keeps up during a long
// entry), and the payload's longest entry name before anything is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "setup/product.h"
#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

// Every status line and every piece of output, in the order they came: a
// piece is recorded under the name of the entry shown last.
struct Timeline {
  std::vector<std::string> events;
};

void NoteEntry(void* owner, const char* entry_name) {
  static_cast<Timeline*>(owner)->events.push_back(std::string("entry ") + entry_name);
}

void NotePiece(void* owner) { static_cast<Timeline*>(owner)->events.push_back("piece"); }

void IgnoreMessage(void*, const char*, const char*) {}

// Pieces between each entry's name and the next one's.
std::vector<std::pair<std::string, int>> PiecesPerEntry(const Timeline& timeline) {
  std::vector<std::pair<std::string, int>> per_entry;
  for (const std::string& event : timeline.events) {
    if (event == "piece") {
      if (!per_entry.empty()) per_entry.back().second++;
    } else {
      per_entry.emplace_back(event.substr(6), 0);
    }
  }
  return per_entry;
}

class HostReportsTest : public ExtractFixture {
 protected:
  ExtractResult RunWithTimeline(Timeline* timeline) {
    CutFilePrefix();
    ExtractHost host = {timeline, NoteEntry, IgnoreMessage, "", 0, NotePiece};
    std::vector<char> target(target_.begin(), target_.end());
    target.resize(target_.size() + 2 + kPathBufferSize, '\0');
    return ExtractArchive(&host, archive_path_.c_str(), target.data());
  }
};

// A long entry reports its output piece by piece while it is produced, in
// skip mode too (a language file not installed is still decoded), and so
// does a stored one; a short entry has at least its one piece.
TEST_F(HostReportsTest, EveryEntryReportsItsOutputPieceByPiece) {
  LzModel model;
  ResetLzModel(&model);
  const Bytes big = PatternBytes(3 * 1024 * 1024 + 17, 5);
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", TextBytes("small")));
  layout.blocks.push_back(StoredEntry("QZPX_DE.HLP", big));
  layout.blocks.push_back(PackedEntry(&model, "QZPX.DAT", big, 0));
  layout.blocks.push_back(PackedEntry(&model, "QZPX_FR.HLP", big, 1));
  WriteArchive(layout);
  SelectLanguageRows(0, 1, 0);  // the two language files decode without output

  Timeline timeline;
  ASSERT_EQ(kExtractOk, RunWithTimeline(&timeline));
  const auto per_entry = PiecesPerEntry(timeline);
  ASSERT_EQ(4u, per_entry.size());
  const struct {
    const char* name;
    int fewest_pieces;
  } expected[] = {
      {"FILE_ID.DIZ", 1},
      {"QZPX_DE.HLP", 3 * 1024 * 1024 / kCopyStoredSize},  // one per stored piece
      {"QZPX.DAT", 3},                                     // at least one per window of 1 MiB
      {"QZPX_FR.HLP", 3},
  };
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i].name, per_entry[i].first);
    EXPECT_GE(per_entry[i].second, expected[i].fewest_pieces) << expected[i].name;
  }
  EXPECT_EQ("entry FILE_ID.DIZ", timeline.events.front()) << "no piece before the first entry's name";
}

// ---- The longest entry name ------------------------------------------------------------

TEST_F(HostReportsTest, LongestEntryNameWalksTheHeadersOnly) {
  const std::string deep = "samples\\projects\\lenses\\measured.csv";  // 36 characters
  ArchiveBlock folder = StoredEntry("samples\\projects\\lenses\\and\\a\\folder\\longer\\than\\any\\file", Bytes());
  folder.attributes = 0x10;
  ArchiveBlock label = StoredEntry("a volume label longer than every file name in the archive", Bytes());
  label.attributes = 0x08;
  ArchiveBlock continued = StoredEntry("QZPX.EXE", TextBytes("second part"));
  continued.flags = 0x0001;

  const struct {
    const char* what;
    std::vector<ArchiveBlock> blocks;
    size_t stub_size;
    ExtractResult result;
    size_t longest;
  } cases[] = {
      {"files, a sub-block, a folder and a label",
       {StoredEntry("QZPX", TextBytes("first")), SubBlock(TextBytes("comment")), StoredEntry(deep, TextBytes("1,2")),
        folder, label, StoredEntry("FILE_ID.DIZ", TextBytes("last"))},
       0, kExtractOk, deep.size()},
      {"behind a stub", {StoredEntry(deep, TextBytes("1,2"))}, 4096, kExtractOk, deep.size()},
      {"no entries", {}, 0, kExtractOk, 0},
      {"continued from a previous volume", {continued}, 0, kExtractNoArchive, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks = c.blocks;
    WriteArchive(layout, c.stub_size);
    size_t longest = 999;
    EXPECT_EQ(c.result, LongestEntryName(archive_path_.c_str(), &longest));
    EXPECT_EQ(c.longest, longest);
    EXPECT_TRUE(ListDirectory(target_).empty()) << "the walk wrote something";
  }

  size_t longest = 999;
  EXPECT_EQ(kExtractNoArchive, LongestEntryName((root_ + "/missing.exe").c_str(), &longest));
  EXPECT_EQ(0u, longest);
  WriteFileBytes(archive_path_, TextBytes("no archive in here at all"));
  EXPECT_EQ(kExtractNoArchive, LongestEntryName(archive_path_.c_str(), &longest));
  EXPECT_EQ(0u, longest);
}

}  // namespace
