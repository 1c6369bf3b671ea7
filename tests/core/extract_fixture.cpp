// The extraction-run fixture of the core tests.
#include "tests/core/extract_fixture.h"

#include <sys/stat.h>

#include "setup/product.h"

// Gives a test its own scratch tree and a fresh record, and carries an archive from layout to file
// to extraction run. SetUp must come first, since the other methods use its paths; TearDown
// followed by SetUp starts afresh within one test.
void ExtractFixture::SetUp() {
  root_ = MakeScratchDir();
  target_ = root_ + "/target";
  archive_path_ = root_ + "/setup.exe";
  mkdir(target_.c_str(), 0755);
  SelectLanguageRows(1, 1, 1);
  record_ = HostRecord();
}

void ExtractFixture::TearDown() { RemoveTree(root_); }

void ExtractFixture::WriteArchive(const ArchiveLayout& layout, size_t stub_size) {
  Bytes archive = BuildArchive(layout);
  // The stub gets the layout's legacy flag, so stub and archive agree on the format.
  if (stub_size != 0) archive = Concat(MakeStub(stub_size, layout.legacy), archive);
  WriteFileBytes(archive_path_, archive);
}

ExtractResult ExtractFixture::Run(const char* password, int verify_only) {
  return RunExtraction(archive_path_, target_, &record_, password, verify_only);
}

std::string ExtractFixture::TargetFile(const std::string& name) const {
  std::string path = target_ + "/" + name;
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

std::string ExtractFixture::OutputPath(const std::string& name) const {
  return target_ + "\\" + name;
}
