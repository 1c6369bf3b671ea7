// The core tests' fixture for whole extraction runs in a scratch directory:
// <root>/setup.exe is the archive file, <root>/target the target directory.
// A GoogleTest fixture, so it lives beside its tests and not in the support
// library, which the fuzzers link without GoogleTest.
#ifndef QZ_TESTS_CORE_EXTRACT_FIXTURE_H
#define QZ_TESTS_CORE_EXTRACT_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

class ExtractFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Writes the archive (behind a stub of stub_size bytes when non-zero).
  void WriteArchive(const ArchiveLayout& layout, size_t stub_size = 0);
  ExtractResult Run(const char* password = "", int verify_only = 0);

  // The POSIX path of a file in the target ('\' in name taken as '/').
  std::string TargetFile(const std::string& name) const;
  // The output path as the run composes it: target, '\', name.
  std::string OutputPath(const std::string& name) const;

  std::string root_;
  std::string target_;
  std::string archive_path_;
  HostRecord record_;
};

#endif  // QZ_TESTS_CORE_EXTRACT_FIXTURE_H
