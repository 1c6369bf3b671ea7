// The port's output files on Windows, run under Wine: the exclusive create,
// which never opens what already stands at a name (a hard link to a file
// elsewhere above all), and the time stamp and attributes set through the
// stream's own handle.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "port/port.h"
#include "tests/win32/test_files.h"

namespace {

// 23 February 2004, 12:00:00 as an MS-DOS time stamp (date high, time low).
const uint32_t kStamp = (((2004u - 1980u) << 9 | 2u << 5 | 23u) << 16) | (12u << 11);

class PortFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = MakeScratchFolder("port-files"); }
  void TearDown() override { RemoveTree(root_); }
  std::string root_;
};

FILETIME LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  EXPECT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) << path;
  return data.ftLastWriteTime;
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// Whatever stands at the name stays as it is, and no stream is opened on it.
// A hard link is the name of a file elsewhere: CREATE_ALWAYS or OPEN_ALWAYS
// would truncate and write that file. Windows fails CREATE_NEW on any
// existing name (ERROR_FILE_EXISTS, Microsoft's CreateFile documentation);
// Wine makes the link with link(2), so the case is the same file under two
// names there too. Symbolic links and junctions Wine cannot make here.
TEST_F(PortFilesTest, CreateNewOpensOnlyAFreeName) {
  enum Occupant { kNothing, kFile, kHardLink, kFolder };
  const struct {
    Occupant occupant;
    const char* shape;
  } cases[] = {
      {kNothing, "a free name"},
      {kFile, "a file at the name"},
      {kHardLink, "a hard link to a file outside at the name"},
      {kFolder, "a folder at the name"},
  };
  const std::string outside = root_ + "\\outside.txt";
  const std::string kept = "not the installer's to change";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    const std::string target = root_ + "\\target";
    RemoveTree(target);
    ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(outside, kept));
    const std::string name = target + "\\QZPX.EXE";
    switch (c.occupant) {
      case kNothing: break;
      case kFile: ASSERT_TRUE(WriteWholeFile(name, kept)); break;
      case kHardLink: ASSERT_TRUE(CreateHardLinkA(name.c_str(), outside.c_str(), nullptr)) << GetLastError(); break;
      case kFolder: ASSERT_TRUE(CreateDirectoryA(name.c_str(), nullptr)); break;
    }
    const FILETIME outside_time = LastWriteTime(outside);
    FILE* stream = nullptr;
    const PortResult created = PortCreateNew(name.c_str(), &stream);
    if (c.occupant == kNothing) {
      ASSERT_EQ(kPortOk, created);
      ASSERT_NE(nullptr, stream);
      EXPECT_EQ(3u, std::fwrite("new", 1, 3, stream));
      EXPECT_EQ(0, std::fclose(stream));
      std::string written;
      EXPECT_TRUE(ReadWholeFile(name, &written));
      EXPECT_EQ("new", written);
    } else {
      EXPECT_EQ(kPortFailed, created);
      EXPECT_EQ(nullptr, stream);
      if (stream != nullptr) std::fclose(stream);
    }
    std::string outside_bytes;
    EXPECT_TRUE(ReadWholeFile(outside, &outside_bytes));
    EXPECT_EQ(kept, outside_bytes) << "written through the name";
    EXPECT_TRUE(SameTime(outside_time, LastWriteTime(outside))) << "the file outside was touched";
    if (c.occupant == kFile) {
      std::string bytes;
      EXPECT_TRUE(ReadWholeFile(name, &bytes));
      EXPECT_EQ(kept, bytes);
    }
  }
}

// Wine reports every file with FILE_ATTRIBUTE_ARCHIVE, whatever was set, and
// never FILE_ATTRIBUTE_NORMAL; it keeps read-only, hidden and system.
bool UnderWine() {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The stamp is the entry's MS-DOS time read as local time: the file's time,
// shown in local time as Explorer and `dir` show it (FileTimeToLocalFileTime,
// the inverse of the conversion the port makes), is the stamp again. Where
// the session's zone is UTC both directions are the identity, and a
// conversion made the wrong way round cannot show; CI runs this suite in
// Europe/Berlin for that.
//
// The attributes: the archive attribute alone stays as a new file has it;
// anything else is set, and 0 ends as FILE_ATTRIBUTE_NORMAL, a file without
// attributes (in FILE_BASIC_INFO a 0 means "leave them": the file would keep
// what it had). A new file has only the archive attribute, which Wine cannot
// clear or show cleared, so the case of 0 starts hidden, which Wine can: it
// must end without. On Windows the attributes must be exactly the expected
// ones (Microsoft's FILE_BASIC_INFO and SetFileAttributes documentation).
TEST_F(PortFilesTest, StampOutputSetsTheLocalTimeAndTheAttributes) {
  const struct {
    uint32_t attributes;
    DWORD before;  // set on the new file before it is stamped (0: none)
    DWORD expected;
  } cases[] = {
      {0x00, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_NORMAL},
      {0x00, 0, FILE_ATTRIBUTE_NORMAL},
      {0x20, 0, FILE_ATTRIBUTE_ARCHIVE},
      {0x01, 0, FILE_ATTRIBUTE_READONLY},
      {0x21, 0, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {0x02, 0, FILE_ATTRIBUTE_HIDDEN},
      {0x24, 0, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE},
  };
  const DWORD kept_by_wine = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  const bool wine = UnderWine();
  FILETIME expected_local;
  ASSERT_TRUE(DosDateTimeToFileTime(static_cast<WORD>(kStamp >> 16), static_cast<WORD>(kStamp), &expected_local));
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("attributes " + std::to_string(c.attributes) + " on a file with " + std::to_string(c.before));
    const std::string name = root_ + "\\file" + std::to_string(++serial) + ".txt";
    FILE* stream = nullptr;
    ASSERT_EQ(kPortOk, PortCreateNew(name.c_str(), &stream));
    ASSERT_NE(nullptr, stream);
    if (c.before != 0) {
      ASSERT_TRUE(SetFileAttributesA(name.c_str(), c.before));
    }
    EXPECT_EQ(7u, std::fwrite("content", 1, 7, stream));
    EXPECT_EQ(kPortOk, PortStampOutput(stream, kStamp, c.attributes));
    EXPECT_EQ(0, std::fclose(stream));
    const DWORD shown = GetFileAttributesA(name.c_str());
    EXPECT_EQ(c.expected & kept_by_wine, shown & kept_by_wine) << "shown: " << shown;
    if (!wine) {
      EXPECT_EQ(c.expected, shown);
    }
    const FILETIME written = LastWriteTime(name);
    FILETIME local;
    ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
    EXPECT_TRUE(SameTime(expected_local, local))
        << "local " << local.dwHighDateTime << ":" << local.dwLowDateTime << ", expected "
        << expected_local.dwHighDateTime << ":" << expected_local.dwLowDateTime;
  }
}

// PortSetDosTime, which stamps a file by its name (the kept settings file),
// converts the same way.
TEST_F(PortFilesTest, SetDosTimeSetsTheLocalTime) {
  const std::string name = root_ + "\\POLAPAK.SET";
  ASSERT_TRUE(WriteWholeFile(name, "[Settings]\r\n"));
  ASSERT_EQ(kPortOk, PortSetDosTime(name.c_str(), kStamp));
  FILETIME expected_local, local;
  ASSERT_TRUE(DosDateTimeToFileTime(static_cast<WORD>(kStamp >> 16), static_cast<WORD>(kStamp), &expected_local));
  const FILETIME written = LastWriteTime(name);
  ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
  EXPECT_TRUE(SameTime(expected_local, local));
}

}  // namespace
