// Names in a double-byte system code page, run under Wine as a Japanese
// system (code page 932; CTest starts this program with LC_ALL=ja_JP.UTF-8):
// where the run splits a name into folders, a 0x5C behind a lead byte is the
// second byte of one character, as Windows reads it, and no separator. So
// "Caf\xE9\Docs" is one folder, and a link planted there is seen.
//
// Wine shows code page 932's lead bytes (IsDBCSLeadByte) and names as
// Windows does; what rests on Microsoft's documentation alone: the lead-byte
// ranges of 936, 949 and 950 ("Double-Byte Character Sets"), which the run
// takes from IsDBCSLeadByte just as well, and NTFS junctions, which Wine
// does not make (a host link to a folder shows as a reparse point instead).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "port/port.h"
#include "setup/entry_names.h"
#include "setup/languages.h"
#include "setup/paths.h"
#include "tests/support/archive_builder.h"
#include "tests/win32/test_files.h"

namespace {

TEST(CodePage932, IsTheSystemsCodePage) {
  ASSERT_EQ(932u, GetACP()) << "Wine did not start as a Japanese system: is the ja_JP.UTF-8 locale there?";
  EXPECT_TRUE(PortIsLeadByte(0xE9));
  EXPECT_TRUE(PortIsLeadByte(0x95));
  EXPECT_FALSE(PortIsLeadByte('C'));
  EXPECT_FALSE(PortIsLeadByte(0xA5));  // a half-width katakana, one byte
}

std::string Cut(std::string text, void (*cut)(char*)) {
  PathBuffer path;
  std::memcpy(path, text.c_str(), text.size() + 1);
  cut(path);
  return path;
}

TEST(CodePage932, PathRulesReadTwoByteCharacters) {
  // 0xE9 0x5C and 0x95 0x5C are characters of code page 932.
  EXPECT_EQ(5, NameOffset("C:\\T\\Caf\xE9\\Docs"));
  EXPECT_EQ(10, NameOffset("Caf\xE9\\Docs\\readme.txt"));
  EXPECT_EQ(0, NameOffset("\x95\\"));
  EXPECT_EQ("C:\\T", Cut("C:\\T\\Caf\xE9\\Docs", CutAtLastBackslash));
  EXPECT_EQ("C:\\T", Cut("C:\\T\\\x95\\", CutAtLastSeparator));
  EXPECT_EQ("C:\\T\\\x95\\\\", Cut("C:\\T\\\x95\\", AppendSeparator));
  EXPECT_EQ("C:\\T\\", Cut("C:\\T\\", AppendSeparator));
  EXPECT_FALSE(EndsInBackslash("C:\\T\\\x95\\"));
  // One folder "表CON", no device; a '|' that is the second byte of a
  // character is no forbidden character.
  EXPECT_EQ(0, IsUnsafeEntryName("\x95\\CON"));
  EXPECT_EQ(0, IsUnsafeEntryName("\x95|.txt"));
  EXPECT_EQ(1, IsUnsafeEntryName("Caf\xE9\\Docs\\CON"));
  EXPECT_EQ(1, IsUnsafeEntryName("Caf\xE9\\Docs\\x|y"));
}

struct Record {
  std::vector<std::pair<std::string, std::string>> messages;  // text, caption
};

void RecordMessage(void* owner, const char* text, const char* caption) {
  static_cast<Record*>(owner)->messages.emplace_back(text, caption);
}

TEST(CodePage932, ALinkAtATwoByteFolderIsSeen) {
  const std::string root = MakeScratchFolder("code-page");
  const std::string target = root + "\\target";
  const std::string outside = root + "\\outside";
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
  const std::string folder = target + "\\Caf\xE9\\Docs";
  if (!MakeHostLink(outside, folder)) {
    RemoveTree(root);
    GTEST_SKIP() << "no host link can be made here";
  }
  ASSERT_NE(0u, GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA((target + "\\Caf\xE9").c_str()))
      << "Windows reads no folder Caf\\xE9";
  EXPECT_NE(0, PortLinkBelow((target + "\\").c_str(), (folder + "\\readme.txt").c_str()));

  ArchiveLayout layout = DefaultArchive();
  const std::string content = "from the archive";
  layout.blocks.push_back(StoredEntry("Caf\xE9\\Docs\\readme.txt", Bytes(content.begin(), content.end())));
  const Bytes archive = BuildArchive(layout);
  const std::string archive_path = root + "\\setup.exe";
  ASSERT_TRUE(WriteWholeFile(archive_path, std::string(archive.begin(), archive.end())));
  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;
  Record record;
  ExtractHost host = {&record, nullptr, RecordMessage, "", 0};
  std::vector<char> target_buffer(target.begin(), target.end());
  target_buffer.resize(kPathBufferSize, '\0');
  EXPECT_EQ(kExtractEntryFailed, ExtractArchive(&host, archive_path.c_str(), target_buffer.data()));
  ASSERT_EQ(1u, record.messages.size());
  EXPECT_EQ(folder + "\\readme.txt", record.messages[0].second);
  EXPECT_FALSE(PathExists(outside + "\\readme.txt")) << "the entry went through the link";
  RemoveDirectoryA(folder.c_str());
  RemoveTree(root);
}

}  // namespace
