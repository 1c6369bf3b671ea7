// The registry records and the profile language value, read back byte for
// byte from a private registry and a scratch profile file.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "setup/languages.h"
#include "system/records.h"
#include "tests/win32/win32_test_support.h"

namespace {

const char kUninstallKey[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QZ Polaxenor";

// found stays false both for a missing key and for a missing value; the other two fields mean
// something only when it is true.
struct StoredValue {
  bool found = false;
  DWORD type = 0;
  std::string bytes;  // exactly the stored data, NUL included when stored
};

// RegQueryValueExA hands over the data as stored and adds no NUL, so a record written without its
// terminator can be told from one with it. Data of more than 1024 bytes makes the query fail and
// reads as not found.
StoredValue ReadValue(HKEY root, const char* key_path, const char* name) {
  StoredValue value;
  HKEY key;
  if (RegOpenKeyExA(root, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  char data[1024];
  DWORD size = sizeof data;
  if (RegQueryValueExA(key, name, nullptr, &value.type, reinterpret_cast<BYTE*>(data), &size) ==
      ERROR_SUCCESS) {
    value.found = true;
    // The explicit size keeps NULs in the string; assigning from the pointer alone would stop at
    // the first one.
    value.bytes.assign(data, size);
  }
  RegCloseKey(key);
  return value;
}

// Returns the class string attached to the key itself, which is separate from its values. A
// bracketed text stands for a failed call, so a failure cannot pass for an empty class.
std::string KeyClass(HKEY root, const char* key_path) {
  HKEY key;
  if (RegOpenKeyExA(root, key_path, 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char class_string[512];
  // Goes in as the room in the buffer and comes back as the length without the NUL, so the string
  // built from it is the text alone.
  DWORD size = sizeof class_string;
  LONG queried = RegQueryInfoKeyA(key, class_string, &size, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr);
  RegCloseKey(key);
  return queried == ERROR_SUCCESS ? std::string(class_string, size) : "<no class>";
}

// The NUL is added as a counted character, because appending the literal "\0" would add nothing.
std::string WithNul(const std::string& text) { return text + std::string(1, '\0'); }

using RecordsTest = RegistrySandbox;

TEST_F(RecordsTest, InstallDirRecordHoldsTheTextAsTypedWithItsNul) {
  const char* directories[] = {"D:\\Tools\\Polaxenor", "C:\\Program Files\\Polaxenor\\", "relative dir",
                               "x"};
  for (const char* directory : directories) {
    SCOPED_TRACE(directory);
    // Removes the key so that every directory meets a fresh one. Windows keeps the class string a
    // key was created with, so the class check below would otherwise see the first directory
    // again.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\QZPolaxenor");
    WriteInstallDirRecord(directory);
    StoredValue dir = ReadValue(HKEY_CURRENT_USER, "Software\\QZPolaxenor", "Dir");
    ASSERT_TRUE(dir.found);
    EXPECT_EQ(dir.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(dir.bytes, WithNul(directory));
    EXPECT_EQ(KeyClass(HKEY_CURRENT_USER, "Software\\QZPolaxenor"), directory);
  }
  // The worked example: 18 characters and the NUL.
  WriteInstallDirRecord("D:\\Tools\\Polaxenor");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\QZPolaxenor", "Dir").bytes.size(), 19u);
}

// The second call meets a key that already exists, the case the deletion in the test above avoids.
// Comparing all bytes also shows that nothing of the first path remains.
TEST_F(RecordsTest, ASecondInstallReplacesDir) {
  // (Which class string the key keeps is the registry's affair: Windows keeps
  // the first, Wine takes the latest.)
  WriteInstallDirRecord("C:\\First");
  WriteInstallDirRecord("E:\\Second\\Place");
  EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\QZPolaxenor", "Dir").bytes, WithNul("E:\\Second\\Place"));
}

TEST_F(RecordsTest, UninstallRecordNamesTheProductAndQuotesTheUninstaller) {
  WriteUninstallRecord("C:\\Program Files\\Polaxenor\\UnInst.exe");
  StoredValue name = ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, "DisplayName");
  ASSERT_TRUE(name.found);
  EXPECT_EQ(name.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(name.bytes, WithNul("QZ Polaxenor"));
  StoredValue command = ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString");
  ASSERT_TRUE(command.found);
  EXPECT_EQ(command.type, static_cast<DWORD>(REG_SZ));
  // The path contains a space, so without the quotes the command line could be split after
  // "C:\Program".
  EXPECT_EQ(command.bytes, WithNul("\"C:\\Program Files\\Polaxenor\\UnInst.exe\""));
  // 37 characters of path, two quotes and the NUL.
  EXPECT_EQ(command.bytes.size(), 40u);
  EXPECT_EQ(KeyClass(HKEY_LOCAL_MACHINE, kUninstallKey), "QZ Polaxenor");
  // Nothing lands in the user's part.
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, kUninstallKey, "DisplayName").found);
}

TEST_F(RecordsTest, UninstallRecordTakesAPathOfFullLength) {
  // 3 + 245 + 11 characters make 259, the longest path that fits MAX_PATH with its NUL. Quoted and
  // terminated it takes 262 bytes, so a buffer of MAX_PATH characters could not hold the command.
  std::string path = "C:\\" + std::string(245, 'p') + "\\UnInst.exe";
  ASSERT_EQ(path.size(), 259u);
  WriteUninstallRecord(path.c_str());
  EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, kUninstallKey, "UninstallString").bytes,
            WithNul("\"" + path + "\""));
}

TEST_F(RecordsTest, ProgramFilesDirIsReadAndTerminatedWithinTheBuffer) {
  const char* key = "Software\\Microsoft\\Windows\\CurrentVersion";
  struct Case {
    const char* what;
    std::string data;  // stored bytes; empty: no value at all
    bool create_key;
    std::string expected;
  };
  const std::string long_text(300, 'L');
  // The last two rows stand on either side of the limit: 259 characters and the NUL fill the 260
  // bytes of the buffer exactly, while 300 and the NUL do not fit and must give an empty string,
  // not a cut-off path.
  const Case cases[] = {
      {"no key", "", false, ""},
      {"no value", "", true, ""},
      {"value with its NUL", WithNul("C:\\Program Files"), true, "C:\\Program Files"},
      {"value without a NUL", "D:\\Programs", true, "D:\\Programs"},
      {"value of 259 characters", WithNul(std::string(259, 'a')), true, std::string(259, 'a')},
      {"value too long for the buffer", WithNul(long_text), true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the case before stored. This relies on the fixture's private registry: it
    // removes the whole Software branch under the root.
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software");
    if (c.create_key && !c.data.empty()) {
      // The size is passed along, so "D:\Programs" is stored as exactly 11 bytes with no
      // terminator.
      SetValue(HKEY_LOCAL_MACHINE, key, "ProgramFilesDir", c.data.data(), static_cast<DWORD>(c.data.size()));
    } else if (c.create_key) {
      // Another value brings the key into being while ProgramFilesDir stays absent.
      SetText(HKEY_LOCAL_MACHINE, key, "OtherValue", "x");
    }
    char out[260];
    // Fills the buffer with a visible character, so that a missing terminator shows: "D:\Programs"
    // would run on into the Zs, and a result that should be empty would not be.
    std::memset(out, 'Z', sizeof out);
    ReadProgramFilesDir(out);
    EXPECT_EQ(std::string(out), c.expected);
  }
}

// ---- Profile language --------------------------------------------------------------

struct ProfileCase {
  const char* what;
  const char* stored;  // null: no profile file
  int german, english, additional;
  const char* expected;  // null: no profile file afterwards
};

// Where German or English is the only row selected, its code is written whatever stood there: DE
// with English only becomes US. With more rows selected, GR and GRC turn into DE, even for English
// and additional, any other stored value stays, and no file is created where none was. The
// comparison is exact in case: gr stays gr.
const ProfileCase kProfileCases[] = {
    {"first install, English only", nullptr, 0, 1, 0, "US"},
    {"first install, German only", nullptr, 1, 0, 0, "DE"},
    {"first install, German and English", nullptr, 1, 1, 0, nullptr},
    {"first install, all three", nullptr, 1, 1, 1, nullptr},
    {"GR with English only", "GR", 0, 1, 0, "US"},
    {"GRC with German and additional", "GRC", 1, 0, 1, "DE"},
    {"GR with English and additional", "GR", 0, 1, 1, "DE"},
    {"lower-case de with German only", "de", 1, 0, 0, "DE"},
    {"FR with German and English", "FR", 1, 1, 0, "FR"},
    {"?? with English and additional", "??", 0, 1, 1, "??"},
    {"US with English only", "US", 0, 1, 0, "US"},
    {"DE with English only", "DE", 0, 1, 0, "US"},
    {"empty with German and English", "", 1, 1, 0, ""},
    {"a long value with two languages", "FRFRFRFRFRFRFRFRFR", 1, 1, 0, "FRFRFRFRFRFRFRFRFR"},
    {"a long value with one language", "FRFRFRFRFRFRFRFRFR", 0, 1, 0, "US"},
    {"lower-case gr is not German", "gr", 1, 1, 0, "gr"},
};

class ProfileLanguageTest : public ::testing::TestWithParam<ProfileCase> {
 protected:
  void SetUp() override {
    saved_ = SaveLanguageTable();
    folder_ = MakeScratchFolder("profile");
    // The folder belongs in the name, since the profile functions look for a bare file name in the
    // Windows directory.
    path_ = folder_ + "\\QZPX.INI";
  }
  void TearDown() override {
    RestoreLanguageTable(saved_);
    RemoveTree(folder_);
  }
  SavedLanguageTable saved_;
  std::string folder_, path_;
};

TEST_P(ProfileLanguageTest, FollowsTheChosenLanguages) {
  const ProfileCase& c = GetParam();
  if (c.stored != nullptr) {
    // The second entry is there to show that updating Language leaves the rest of the section
    // alone.
    ASSERT_TRUE(
        WriteWholeFile(path_, std::string("[QZ Polaxenor]\r\nLanguage=") + c.stored + "\r\nOther=kept\r\n"));
  }
  SetSelection(c.german, c.english, c.additional);
  UpdateProfileLanguage(path_.c_str());
  // The file itself must be absent; reading the entry could not tell a missing file from one
  // without a Language line.
  if (c.expected == nullptr) {
    EXPECT_FALSE(PathExists(path_));
    return;
  }
  char value[64];
  // The default text tells a missing entry from one that is present but empty, which one of the
  // cases expects.
  GetPrivateProfileStringA("QZ Polaxenor", "Language", "<missing>", value, sizeof value, path_.c_str());
  EXPECT_STREQ(value, c.expected);
  if (c.stored != nullptr) {
    GetPrivateProfileStringA("QZ Polaxenor", "Other", "<missing>", value, sizeof value, path_.c_str());
    EXPECT_STREQ(value, "kept");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProfileLanguageTest, ::testing::ValuesIn(kProfileCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& param_info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, so everything else becomes an underscore: "GR with
                           // English only" gives GR_with_English_only. The names must also be
                           // unique, so two descriptions must differ in more than punctuation.
                           std::string name;
                           for (const char* p = param_info.param.what; *p; p++) {
                             // The cast is needed because std::isalnum is undefined for negative
                             // values, which a plain char can hold.
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           }
                           return name;
                         });

}  // namespace
