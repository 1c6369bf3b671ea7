// The archive password the stub was built with comes back unscrambled, equal
// to the first line of the build's password file (none: the empty text).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "setup/win32/archive_password.h"

namespace {

// The build machine's path as Wine sees it: its root is drive Z:.
std::string FirstLineOf(const std::string& unix_path) {
  std::string path = "Z:" + unix_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return "<cannot open " + path + ">";
  std::string line;
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
  std::fclose(file);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

TEST(ArchivePasswordTest, IsTheFirstLineOfThePasswordFile) {
  const std::string file = QZ_TEST_PASSWORD_FILE;
  const std::string expected = file.empty() ? "" : FirstLineOf(file);
  // Compared without printing it: a failure shows lengths only.
  const std::string actual = ArchivePassword();
  EXPECT_TRUE(actual == expected) << "length " << actual.size() << ", expected " << expected.size();
  EXPECT_EQ(ArchivePassword(), ArchivePassword()) << "the same buffer on every call";
}

}  // namespace
