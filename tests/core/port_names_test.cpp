// The POSIX port's edge between the system's ANSI text (code page 1252, '\')
// and POSIX names (UTF-8, '/').
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "port/port.h"
#include "tests/support/test_files.h"

namespace {

// Converts names in both directions between code page 1252 and UTF-8 and then uses converted names
// on real files. Text going out through PortUserText can grow, as one byte may become up to three,
// so the buffer limits are tested to the byte. Text coming in through PortSystemPath can be
// refused, because the code page lacks many characters. The file tests pass system names to the
// port and look for the result under the UTF-8 name.
struct NameCase {
  const char* system;  // code page 1252
  const char* user;    // UTF-8
};

TEST(PortNames, CodePageCharactersBecomeUtf8AndBack) {
  // Some literals are split because a hex escape takes in every hex digit after it: "\xFCber"
  // would swallow the 'b' and the 'e'.
  const NameCase cases[] = {
      {"plain\\name.txt", "plain/name.txt"},
      {"\xFC" "ber\\caf\xE9 \x80.txt", "\xC3\xBC" "ber/caf\xC3\xA9 \xE2\x82\xAC.txt"},  // ü é €
      {"\x8A\x9F\x85", "\xC5\xA0\xC5\xB8\xE2\x80\xA6"},                             // Š Ÿ …
      {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},                                             // Latin-1 half
  };
  for (const NameCase& c : cases) {
    char user[1024];
    // The 1 asks for '\' to become '/'; the call with 0 further down leaves it alone.
    ASSERT_EQ(kPortOk, PortUserText(c.system, 1, user, sizeof user));
    EXPECT_EQ(std::string(c.user), user);
    char system[260];
    ASSERT_EQ(kPortOk, PortSystemPath(c.user, system, sizeof system));
    EXPECT_EQ(std::string(c.system), system);
  }
  char user[64];
  ASSERT_EQ(kPortOk, PortUserText("a\\b", 0, user, sizeof user));
  EXPECT_EQ(std::string("a\\b"), user) << "names keep their separators";
}

// The text fits when its UTF-8 and the terminating NUL do, to the byte,
// whatever the width of its last character.
TEST(PortNames, UserTextFitsItsBufferToTheByte) {
  // One row for each width of the last character: one, two and three bytes. "a\x80" needs 1 + 3 +
  // 1 = 5 bytes, so 5 must do and 4 must fail.
  const NameCase cases[] = {{"ab", "ab"}, {"a\xE9", "a\xC3\xA9"}, {"a\x80", "a\xE2\x82\xAC"}};
  for (const NameCase& c : cases) {
    const size_t needed = std::strlen(c.user) + 1;
    char user[8];
    ASSERT_EQ(kPortOk, PortUserText(c.system, 1, user, needed)) << c.user;
    EXPECT_EQ(std::string(c.user), user);
    EXPECT_NE(kPortOk, PortUserText(c.system, 1, user, needed - 1)) << c.user << " one byte short";
  }
  // Empty text still needs its NUL, and a single byte is enough.
  char none[1];
  ASSERT_EQ(kPortOk, PortUserText("", 1, none, sizeof none));
  EXPECT_EQ('\0', none[0]);
}

TEST(PortNames, WhatTheCodePageLacksIsRefused) {
  char system[260];
  EXPECT_NE(kPortOk, PortSystemPath("\xE4\xB8\xAD", system, sizeof system)) << "a CJK character";
  EXPECT_NE(kPortOk, PortSystemPath("\xC3", system, sizeof system)) << "cut UTF-8";
  EXPECT_NE(kPortOk, PortSystemPath(std::string(300, 'a').c_str(), system, sizeof system)) << "too long";
}

TEST(PortNames, FilesAreCreatedUnderTheirUtf8Names) {
  const std::string scratch = MakeScratchDir();
  char converted[260];
  // The scratch path is converted first, because the port takes the whole path in the code page,
  // not just the new name.
  ASSERT_EQ(kPortOk, PortSystemPath(scratch.c_str(), converted, sizeof converted));
  std::string system_path = std::string(converted) + "\\caf\xE9.txt";
  FILE* file = nullptr;
  ASSERT_EQ(kPortOk, PortOpenShared(system_path.c_str(), "w+b", kPortDenyNone, &file));
  ASSERT_NE(nullptr, file);
  fclose(file);
  EXPECT_TRUE(PathExists(scratch + "/caf\xC3\xA9.txt"));
  EXPECT_NE(0, PortExists(system_path.c_str()));
  RemoveTree(scratch);
}

TEST(PortNames, TheRunningProgramOpensByItsPath) {
  char path[260];
  size_t length = 0;
  ASSERT_EQ(kPortOk, PortRunningProgramPath(path, sizeof path, &length));
  EXPECT_EQ(std::strlen(path), length);
  // An absolute POSIX path in system form starts with a backslash.
  EXPECT_EQ('\\', path[0]) << path;
  FILE* own = nullptr;
  ASSERT_EQ(kPortOk, PortOpenShared(path, "rb", kPortDenyWriters, &own)) << path;
  ASSERT_NE(nullptr, own) << path;
  unsigned char head[4] = {};
  EXPECT_EQ(4u, fread(head, 1, 4, own));
  fclose(own);
  // Holds only where programs are ELF files, as on Linux.
  EXPECT_EQ(0, std::memcmp(head, "\x7F" "ELF", 4));
  char small[4];
  // Reset so that a length written by the failing call would show.
  length = 0;
  EXPECT_EQ(kPortFailed, PortRunningProgramPath(small, sizeof small, &length)) << "does not fit";
  EXPECT_EQ(0u, length) << "left unchanged";
}

}  // namespace
