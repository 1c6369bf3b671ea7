// Output faults only Windows has, run under Wine: a target file another
// process holds open without sharing, a target on a read-only folder, and
// output paths that fill the 260-byte PathBuffer exactly and one byte more;
// setup files cut at every length, through the Windows file calls; names
// that open devices; and links below the target.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "setup/product.h"
#include "tests/win32/win32_test_support.h"

namespace {

// ---- A second process that holds a file open without sharing -------------------
//
// The test program starts itself with QZ_HOLD_OPEN naming the file; before
// any test runs, that copy opens the file with share mode 0, reports through
// an event and keeps it open until told to let go.

const char kHoldVariable[] = "QZ_HOLD_OPEN";

std::string EventName(const char* what, DWORD process_id) {
  return std::string("qz-hardening-") + what + "-" + std::to_string(process_id);
}

// Runs at start-up, before any test: in the holder copy it never returns.
int RunHolderIfAsked() {
  char path[MAX_PATH];
  char parent_text[32];
  if (GetEnvironmentVariableA(kHoldVariable, path, sizeof path) == 0) return 0;
  if (GetEnvironmentVariableA("QZ_HOLD_PARENT", parent_text, sizeof parent_text) == 0) ExitProcess(2);
  const DWORD parent = static_cast<DWORD>(std::strtoul(parent_text, nullptr, 10));
  // QZ_HOLD_SHARE, when set, is the share mode (default none).
  char share_text[32];
  const DWORD share = GetEnvironmentVariableA("QZ_HOLD_SHARE", share_text, sizeof share_text) == 0
                          ? 0
                          : static_cast<DWORD>(std::strtoul(share_text, nullptr, 10));
  HANDLE held = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE holding = OpenEventA(EVENT_MODIFY_STATE, FALSE, EventName("holding", parent).c_str());
  HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, EventName("release", parent).c_str());
  if (held == INVALID_HANDLE_VALUE || holding == nullptr || release == nullptr) ExitProcess(2);
  SetEvent(holding);
  WaitForSingleObject(release, 60000);
  CloseHandle(held);
  ExitProcess(0);
}
const int holder_ran = RunHolderIfAsked();

struct Holder {
  PROCESS_INFORMATION process = {};
  HANDLE holding = nullptr;
  HANDLE release = nullptr;
};

// Starts the holder on path, sharing the file as `share` says; true once it
// holds the file.
bool StartHolder(const std::string& path, Holder* holder, DWORD share = 0) {
  DWORD self = GetCurrentProcessId();
  SetEnvironmentVariableA("QZ_HOLD_SHARE", std::to_string(share).c_str());
  holder->holding = CreateEventA(nullptr, TRUE, FALSE, EventName("holding", self).c_str());
  holder->release = CreateEventA(nullptr, TRUE, FALSE, EventName("release", self).c_str());
  SetEnvironmentVariableA(kHoldVariable, path.c_str());
  SetEnvironmentVariableA("QZ_HOLD_PARENT", std::to_string(self).c_str());
  char program[MAX_PATH];
  GetModuleFileNameA(nullptr, program, sizeof program);
  std::string command = std::string("\"") + program + "\" --gtest_list_tests";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  BOOL started = CreateProcessA(program, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                &startup, &holder->process);
  SetEnvironmentVariableA(kHoldVariable, nullptr);
  SetEnvironmentVariableA("QZ_HOLD_PARENT", nullptr);
  SetEnvironmentVariableA("QZ_HOLD_SHARE", nullptr);
  if (!started) return false;
  HANDLE waits[2] = {holder->holding, holder->process.hProcess};
  return WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
}

void StopHolder(Holder* holder) {
  if (holder->release != nullptr) SetEvent(holder->release);
  if (holder->process.hProcess != nullptr) {
    WaitForSingleObject(holder->process.hProcess, 60000);
    CloseHandle(holder->process.hProcess);
    CloseHandle(holder->process.hThread);
  }
  if (holder->holding != nullptr) CloseHandle(holder->holding);
  if (holder->release != nullptr) CloseHandle(holder->release);
}

// ---- Archives of stored entries ---------------------------------------------------
//
// Written field by field in the block layout of archive/archive.h, with this
// file's own bitwise CRC-32, so nothing here comes from the code under test.

struct StoredFile {
  std::string name;
  std::string content;
};

uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

void Put(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Fills in the header checksum of the header from `start` to the end of out:
// the low half of the CRC-32 of its bytes from the third on.
void SealHeader(std::string* out, size_t start) {
  const uint32_t crc = Crc32(out->substr(start + 2));
  (*out)[start] = static_cast<char>(crc & 0xFF);
  (*out)[start + 1] = static_cast<char>((crc >> 8) & 0xFF);
}

std::string StoredArchive(const std::vector<StoredFile>& files) {
  std::string out("Rar!\x1A\x07\x00", 7);  // marker block
  Put(&out, 0, 2);                              // main header: header_crc, sealed below
  Put(&out, 0x73, 1);                           // block_type
  Put(&out, 0x0008, 2);                         // flags: solid
  Put(&out, 13, 2);                             // header_size
  Put(&out, 0, 6);                              // reserved_1, reserved_2
  SealHeader(&out, 7);
  for (const StoredFile& file : files) {
    const size_t start = out.size();
    Put(&out, 0, 2);                                    // header_crc, sealed below
    Put(&out, 0x74, 1);                                 // block_type: file header
    Put(&out, 0x8000, 2);                               // flags: data follows
    Put(&out, 32 + static_cast<uint32_t>(file.name.size()), 2);  // header_size
    Put(&out, static_cast<uint32_t>(file.content.size()), 4);    // packed_size
    Put(&out, static_cast<uint32_t>(file.content.size()), 4);    // unpacked_size
    Put(&out, 2, 1);                                    // host_system: Win32
    Put(&out, Crc32(file.content), 4);                  // data_crc
    Put(&out, 0x305B6000u, 4);                          // dos_time: 2004-02-27 12:00
    Put(&out, 20, 1);                                   // format_version
    Put(&out, 0x30, 1);                                 // method: stored
    Put(&out, static_cast<uint32_t>(file.name.size()), 2);  // name_length
    Put(&out, 0x20, 4);                                 // attributes: archive
    out += file.name;
    SealHeader(&out, start);
    out += file.content;
  }
  const size_t end = out.size();
  Put(&out, 0, 2);       // end-of-archive block: header_crc, sealed below
  Put(&out, 0x7B, 1);    // block_type
  Put(&out, 0x4000, 2);  // flags
  Put(&out, 7, 2);       // header_size
  SealHeader(&out, end);
  return out;
}

// ---- Runs ---------------------------------------------------------------------------

struct Record {
  std::vector<std::pair<std::string, std::string>> messages;  // text, caption
};

void RecordMessage(void* owner, const char* text, const char* caption) {
  static_cast<Record*>(owner)->messages.emplace_back(text, caption);
}

ExtractResult RunExtraction(const std::string& archive_path, const std::string& target, Record* record) {
  CutFilePrefix();
  UiLanguage = kUiLanguageEnglish;
  ExtractHost host = {record, nullptr, RecordMessage, "", 0};
  std::vector<char> target_buffer(target.begin(), target.end());
  target_buffer.resize(target.size() + 2 + kPathBufferSize, '\0');
  return ExtractArchive(&host, archive_path.c_str(), target_buffer.data());
}

// The file reads back as exactly `content`.
void ExpectContent(const std::string& path, const std::string& content) {
  std::string bytes;
  EXPECT_TRUE(ReadWholeFile(path, &bytes)) << path;
  EXPECT_EQ(content, bytes) << path;
}

class HardeningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = SaveLanguageTable();
    SetSelection(1, 1, 1);
    root_ = MakeScratchFolder("hardening");
    target_ = root_ + "\\target";
    archive_path_ = root_ + "\\setup.exe";
    ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr));
  }
  void TearDown() override {
    SetFileAttributesA(target_.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveTree(root_);
    RestoreLanguageTable(saved_);
  }
  void WriteArchive(const std::vector<StoredFile>& files) {
    ASSERT_TRUE(WriteWholeFile(archive_path_, StoredArchive(files)));
  }

  SavedLanguageTable saved_;
  std::string root_, target_, archive_path_;
  Record record_;
};

TEST_F(HardeningTest, ATargetFileHeldOpenWithoutSharingCannotBeInstalled) {
  WriteArchive({{"QZPX.EXE", "new program"}, {"later.txt", "never reached"}});
  const std::string held = target_ + "\\QZPX.EXE";
  ASSERT_TRUE(WriteWholeFile(held, "old program, still running"));

  Holder holder;
  ASSERT_TRUE(StartHolder(held, &holder)) << "the second process did not take the file";
  const ExtractResult result = RunExtraction(archive_path_, target_, &record_);
  StopHolder(&holder);

  EXPECT_EQ(1, result);
  ASSERT_EQ(1u, record_.messages.size());
  // The second line names the cause in the system's words (Windows: "The
  // process cannot access the file because it is being used by another
  // process."; Wine: "Sharing violation.").
  ASSERT_FALSE(SystemErrorText(ERROR_SHARING_VIOLATION).empty());
  EXPECT_EQ("Cannot install file.\n" + SystemErrorText(ERROR_SHARING_VIOLATION), record_.messages[0].first);
  EXPECT_EQ(held, record_.messages[0].second) << "the full output path";
  ExpectContent(held, "old program, still running");
  EXPECT_FALSE(PathExists(target_ + "\\later.txt")) << "the run ends after the entry";
}

TEST_F(HardeningTest, AReadOnlyTargetFolderStillTakesTheFiles) {
  // On Windows the read-only attribute of a folder does not keep files out of
  // it (Explorer uses it to mark customised folders), so the run installs.
  WriteArchive({{"QZPX.EXE", "program"}, {"samples\\Demo.pxp", "demo"}});
  ASSERT_TRUE(SetFileAttributesA(target_.c_str(), FILE_ATTRIBUTE_READONLY));

  EXPECT_EQ(0, RunExtraction(archive_path_, target_, &record_));
  EXPECT_TRUE(record_.messages.empty());
  ExpectContent(target_ + "\\QZPX.EXE", "program");
  ExpectContent(target_ + "\\samples\\Demo.pxp", "demo");
}

TEST_F(HardeningTest, OutputPathsThatFillThePathBufferAndOneByteMore) {
  // target + '\' + name + ".qz~", the staged file beside it: 259 characters
  // fit the 260-byte PathBuffer with its NUL; 260 do not, and the entry is a
  // file that cannot be created.
  const size_t name_room = kPathMaxLength - (target_.size() + 1) - kStagedSuffixLength;
  ASSERT_GT(name_room, 8u) << "the scratch folder's path is too long for this test";
  const std::string exact(name_room - 4, 'x');
  const std::string exact_name = exact + ".txt";
  const std::string over_name = exact + "y.txt";
  const struct {
    std::string name;
    ExtractResult result;
  } cases[] = {{exact_name, 0}, {over_name, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(target_.size() + 1 + c.name.size()) + " characters");
    record_ = Record();
    WriteArchive({{c.name, "filled to the last byte"}});
    EXPECT_EQ(c.result, RunExtraction(archive_path_, target_, &record_));
    const std::string path = target_ + "\\" + c.name;
    if (c.result == 0) {
      ExpectContent(path, "filled to the last byte");
      EXPECT_TRUE(record_.messages.empty());
    } else {
      EXPECT_FALSE(PathExists(path));
      ASSERT_EQ(1u, record_.messages.size());
      EXPECT_EQ("Cannot install file.", record_.messages[0].first);
      EXPECT_FALSE(PathExists(record_.messages[0].second)) << "nor the path cut to 259 characters";
    }
  }
}

// Under Wine "sub\COM1" opened a serial device and wrote to it, and
// "nul.txt" went nowhere: both are files that cannot be created, and the run
// ends after them with nothing written.
TEST_F(HardeningTest, DeviceNamesAreRefusedWithNothingWritten) {
  for (const char* name : {"sub\\COM1", "nul.txt", "AUX.HLP", "help\\lpt1"}) {
    SCOPED_TRACE(name);
    record_ = Record();
    WriteArchive({{name, "meant for a file"}, {"later.txt", "never reached"}});
    EXPECT_EQ(1, RunExtraction(archive_path_, target_, &record_));
    ASSERT_EQ(1u, record_.messages.size());
    EXPECT_EQ("Cannot install file.", record_.messages[0].first);
    EXPECT_EQ(target_ + "\\" + name, record_.messages[0].second);
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((target_ + "\\*").c_str(), &found);
    int entries = 0;
    if (search != INVALID_HANDLE_VALUE) {
      do {
        if (std::strcmp(found.cFileName, ".") != 0 && std::strcmp(found.cFileName, "..") != 0) entries++;
      } while (FindNextFileA(search, &found));
      FindClose(search);
    }
    EXPECT_EQ(0, entries) << "the target is not empty";
  }
}

// ---- Links below the target -------------------------------------------------------
//
// Wine shows a host symbolic link to a folder as a folder with
// FILE_ATTRIBUTE_REPARSE_POINT, as Windows shows a junction or a directory
// symbolic link; its own CreateSymbolicLinkA makes nothing, so the link is
// made on the host (MakeHostLink, tests/win32/test_files.h). What Wine cannot show:
// NTFS junctions and mount points themselves, and links to files, which it
// reports as plain files (Windows marks them as reparse points, and the run
// refuses them like a folder link).

TEST_F(HardeningTest, AFolderLinkBelowTheTargetIsNotFollowed) {
  const std::string outside = root_ + "\\outside";
  ASSERT_TRUE(CreateDirectoryA(outside.c_str(), nullptr));
  ASSERT_TRUE(WriteWholeFile(outside + "\\INDEX.TXT", "a file outside the target"));
  if (!MakeHostLink(outside, target_ + "\\HELP")) GTEST_SKIP() << "no host link can be made here";
  ASSERT_NE(0u, GetFileAttributesA((target_ + "\\HELP").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the link does not show as a reparse point";

  WriteArchive({{"HELP\\INDEX.TXT", "from the archive"}, {"HELP\\new\\KEYS.TXT", "keys"}});
  EXPECT_EQ(1, RunExtraction(archive_path_, target_, &record_));
  ASSERT_EQ(1u, record_.messages.size());
  EXPECT_EQ("Cannot install file.", record_.messages[0].first);
  EXPECT_EQ(target_ + "\\HELP\\INDEX.TXT", record_.messages[0].second);
  ExpectContent(outside + "\\INDEX.TXT", "a file outside the target");
  EXPECT_FALSE(PathExists(outside + "\\new"));
  RemoveDirectoryA((target_ + "\\HELP").c_str());
}

TEST_F(HardeningTest, ATargetReachedThroughALinkTakesTheFiles) {
  const std::string real = root_ + "\\real";
  ASSERT_TRUE(CreateDirectoryA(real.c_str(), nullptr));
  const std::string linked_target = root_ + "\\linked";
  if (!MakeHostLink(real, linked_target)) GTEST_SKIP() << "no host link can be made here";

  WriteArchive({{"QZPX.EXE", "program"}, {"HELP\\INDEX.TXT", "index"}});
  EXPECT_EQ(0, RunExtraction(archive_path_, linked_target, &record_));
  EXPECT_TRUE(record_.messages.empty());
  ExpectContent(real + "\\QZPX.EXE", "program");
  ExpectContent(real + "\\HELP\\INDEX.TXT", "index");
  RemoveDirectoryA(linked_target.c_str());
}

TEST_F(HardeningTest, ACutSetupFileLeavesNoFileThatFailsItsChecksum) {
  // A file of each entry either holds the entry's whole content or is gone:
  // a cut inside an entry's data fails it and its file is deleted, which on
  // Windows needs the file closed and writable first.
  const std::vector<StoredFile> files = {
      {"FILE_ID.DIZ", "QZ Polaxenor 3.85"},
      {"samples\\Demo.pxp", std::string(300, 'd')},
      {"QZPX.EXE", "program, program, program"}};
  const std::string archive = StoredArchive(files);
  for (size_t size = 0; size < archive.size(); ++size) {
    SCOPED_TRACE("cut to " + std::to_string(size) + " bytes");
    RemoveTree(target_);
    ASSERT_TRUE(CreateDirectoryA(target_.c_str(), nullptr));
    ASSERT_TRUE(WriteWholeFile(archive_path_, archive.substr(0, size)));
    record_ = Record();
    const ExtractResult result = RunExtraction(archive_path_, target_, &record_);
    EXPECT_TRUE(result == 0 || result == 1 || result == 2 || result == 3) << "result " << result;
    for (const StoredFile& file : files) {
      const std::string path = target_ + "\\" + file.name;
      if (PathExists(path)) ExpectContent(path, file.content);
    }
    if (HasFailure()) return;
  }
}

// ---- What stands at an entry's name when the run replaces it ----------------------
//
// Each file is written beside its name (name + ".qz~") and renamed over it with
// MoveFileEx(MOVEFILE_REPLACE_EXISTING) only when the whole archive checked
// out.

DWORD AttributesOf(const std::string& path) { return GetFileAttributesA(path.c_str()); }

FILETIME LastWriteOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return data.ftLastWriteTime;
}

// The archive with the last byte of its last entry's data (before the
// 7-byte end-of-archive block) flipped: that entry fails its checksum after
// every other one was staged.
std::string WithLateDamage(std::string archive) {
  char& last_data = archive[archive.size() - 7 - 1];
  last_data = static_cast<char>(last_data ^ 0x01);
  return archive;
}

// A hidden or system file at the name is replaced, and the new file carries
// the entry's attributes (archive). A read-only one is refused, as
// DeleteFile and MoveFileEx refuse it: the run gives 1 with the message on
// the full path. A run that fails, for either reason, leaves the old file
// with its bytes, attributes and time.
TEST_F(HardeningTest, ProtectedFilesAtTheNameAreReplacedOnlyByARunThatSucceeds) {
  const DWORD kinds[] = {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM,
                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE};
  const std::string installed = target_ + "\\READONLY.TXT";
  for (DWORD kind : kinds) {
    for (int damaged = 0; damaged <= 1; damaged++) {
      SCOPED_TRACE("attributes " + std::to_string(kind) + (damaged ? ", a damaged later entry" : ""));
      SetFileAttributesA(installed.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileA((target_ + "\\later.txt").c_str());
      ASSERT_TRUE(WriteWholeFile(installed, "old notes"));
      ASSERT_TRUE(SetFileAttributesA(installed.c_str(), kind));
      const FILETIME old_time = LastWriteOf(installed);
      const std::string archive = StoredArchive({{"READONLY.TXT", "new notes"}, {"later.txt", "later"}});
      ASSERT_TRUE(WriteWholeFile(archive_path_, damaged ? WithLateDamage(archive) : archive));
      record_ = Record();
      const ExtractResult result = RunExtraction(archive_path_, target_, &record_);
      const bool read_only = (kind & FILE_ATTRIBUTE_READONLY) != 0;
      if (damaged || read_only) {
        EXPECT_EQ(read_only ? 1 : 3, result);
        if (read_only) {
          ASSERT_FALSE(record_.messages.empty());
          EXPECT_EQ(installed, record_.messages[0].second) << "the full output path";
        }
        ExpectContent(installed, "old notes");
        // Wine shows every file with the archive attribute.
        EXPECT_EQ(kind & ~FILE_ATTRIBUTE_ARCHIVE, AttributesOf(installed) & ~FILE_ATTRIBUTE_ARCHIVE);
        const FILETIME new_time = LastWriteOf(installed);
        EXPECT_EQ(0, CompareFileTime(&old_time, &new_time)) << "stamped";
        EXPECT_FALSE(PathExists(installed + ".qz~"));
        EXPECT_FALSE(PathExists(target_ + "\\later.txt"));
      } else {
        EXPECT_EQ(0, result);
        EXPECT_TRUE(record_.messages.empty());
        ExpectContent(installed, "new notes");
        EXPECT_EQ(static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE), AttributesOf(installed));
        EXPECT_FALSE(PathExists(installed + ".qz~"));
      }
    }
  }
}

// A file another process holds open with FILE_SHARE_DELETE (a running
// program, a virus scanner). Windows: MoveFileEx asks NTFS to rename with
// ReplaceIfExists but without POSIX semantics, which refuses a target that is
// open (STATUS_ACCESS_DENIED, per the documentation of
// FILE_RENAME_INFORMATION and FILE_RENAME_FLAG_POSIX_SEMANTICS): the entry is
// a file that cannot be put in place, its message shows the full path, and
// the old file stays whole. Wine lets the rename through: the name holds the
// new file at once, the holder keeps reading the old bytes, and nothing
// vanishes when it lets go. Either way no byte goes into the held file.
TEST_F(HardeningTest, AFileHeldOpenWithShareDeleteIsReplacedOrKeptWhole) {
  WriteArchive({{"QZPX.EXE", "new program"}, {"later.txt", "later"}});
  const std::string held = target_ + "\\QZPX.EXE";
  ASSERT_TRUE(WriteWholeFile(held, "old program, still running"));
  Holder holder;
  ASSERT_TRUE(StartHolder(held, &holder, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE))
      << "the second process did not take the file";
  const ExtractResult result = RunExtraction(archive_path_, target_, &record_);
  StopHolder(&holder);
  if (result == 0) {
    EXPECT_TRUE(record_.messages.empty());
    ExpectContent(held, "new program");
    ExpectContent(target_ + "\\later.txt", "later");
  } else {
    EXPECT_EQ(1, result);
    ASSERT_EQ(1u, record_.messages.size());
    EXPECT_EQ(held, record_.messages[0].second) << "the full output path";
    ExpectContent(held, "old program, still running");
  }
  EXPECT_FALSE(PathExists(held + ".qz~"));
  EXPECT_FALSE(PathExists(target_ + "\\later.txt.qz~"));
  std::printf("[ wine     ] a file held with FILE_SHARE_DELETE was %s\n", result == 0 ? "replaced" : "kept");
}

// A host symbolic link to a file at an entry's name: Wine reports it as a
// plain file, so the run replaces it, and the rename replaces the link
// itself, not the file it names. (Windows marks a file symbolic link as a
// reparse point, and the run refuses the entry, like a folder link.)
TEST_F(HardeningTest, AFileLinkAtAnEntrysNameIsReplacedNotWrittenThrough) {
  const std::string outside = root_ + "\\outside.txt";
  ASSERT_TRUE(WriteWholeFile(outside, "not the installer's to change"));
  const std::string name = target_ + "\\QZPX.EXE";
  if (!MakeHostLink(outside, name)) GTEST_SKIP() << "no host link can be made here";
  WriteArchive({{"QZPX.EXE", "from the archive"}});
  const ExtractResult result = RunExtraction(archive_path_, target_, &record_);
  ExpectContent(outside, "not the installer's to change");
  if ((AttributesOf(name) & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    EXPECT_EQ(1, result) << "a link seen as one is refused";
  } else {
    EXPECT_EQ(0, result);
    ExpectContent(name, "from the archive");
  }
}

// A link planted at the staged name while runs go on (a host loop making it
// again whenever the name is free): the exclusive create (CREATE_NEW) never
// opens through it, so no byte of the archive reaches the file it names; an
// entry that meets it is refused or gets its own file. What Wine cannot show:
// on Windows a file link is a reparse point, which the run leaves alone (the
// entry is refused). Wine shows it as the plain file it names, so the run
// takes it for a killed run's leftover and removes it, and Wine's DeleteFileA
// deletes the file the link names: that file may be gone here, but it never
// holds the installer's bytes.
TEST_F(HardeningTest, ALinkPlantedAtTheStagedNameNeverReceivesBytes) {
  const std::string outside = root_ + "\\outside.txt";
  ASSERT_TRUE(WriteWholeFile(outside, "not the installer's to change"));
  WriteArchive({{"QZPX.EXE", "from the archive"}});
  const std::string staged = target_ + "\\QZPX.EXE.qz~";
  // The planter: a host shell loop, ended by a stop file.
  if (!MakeHostLink(outside, staged)) GTEST_SKIP() << "no host link can be made here";
  typedef char*(CDECL * UnixName)(const WCHAR*);
  const UnixName unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32"), "wine_get_unix_file_name")));
  auto unix_path = [unix_name](const std::string& path) {
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH);
    char* converted = unix_name(wide);
    std::string result = converted != nullptr ? converted : "";
    if (converted != nullptr) HeapFree(GetProcessHeap(), 0, converted);
    return result;
  };
  const std::string unix_target = unix_path(target_), unix_outside = unix_path(outside);
  std::string command = "Z:\\bin\\sh -c \"while [ ! -e '" + unix_target + "/stop' ]; do ln -s '" +
                        unix_outside + "' '" + unix_target + "/QZPX.EXE.qz~' 2>/dev/null; done\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  ASSERT_TRUE(CreateProcessA("Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  int replaced = 0, refused = 0;
  for (int round = 0; round < 60; round++) {
    record_ = Record();
    DeleteFileA((target_ + "\\QZPX.EXE").c_str());
    const ExtractResult result = RunExtraction(archive_path_, target_, &record_);
    EXPECT_TRUE(result == 0 || result == 1) << "result " << result;
    if (result == 0) {
      replaced++;
      ExpectContent(target_ + "\\QZPX.EXE", "from the archive");
    } else {
      refused++;
    }
  }
  WriteWholeFile(target_ + "\\stop", "");
  Sleep(200);
  std::string outside_bytes;
  if (ReadWholeFile(outside, &outside_bytes)) {
    EXPECT_EQ("not the installer's to change", outside_bytes);
  }
  std::printf("[ wine     ] the file the planted link names is %s\n",
              PathExists(outside) ? "untouched" : "deleted (Wine's DeleteFileA through a file link)");
  std::printf("[ wine     ] planted link: %d runs installed, %d refused\n", replaced, refused);
  DeleteFileA(staged.c_str());
}

}  // namespace
