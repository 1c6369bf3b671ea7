// setup-unpack extract stopped by a signal: SIGINT and SIGTERM leave the
// target as it was and end the tool with 128 + the signal's number; after
// SIGKILL the next run removes the staged files left and installs. The
// tool's path is the first argument of this test.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

#include "tests/support/archive_builder.h"
#include "tests/support/test_files.h"

namespace {

std::string tool_path;

// Staged files in the target folder.
int CountStaged(const std::string& folder) {
  int staged = 0;
  for (const std::string& name : ListDirectory(folder)) {
    staged += name.size() > 4 && name.compare(name.size() - 4, 4, ".qz~") == 0;
  }
  return staged;
}

class UnpackSignalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeScratchDir();
    archive_ = root_ + "/setup.exe";
    target_ = root_ + "/target";
    ASSERT_EQ(0, mkdir(target_.c_str(), 0755));
    // Long names, so that the status lines fill the pipe that the test does
    // not read while the run is at about its 300th entry: the run waits there
    // with its staged files in place, and the signal finds it at work.
    ArchiveLayout layout = DefaultArchive();
    for (int i = 0; i < 2000; i++) {
      const std::string name = std::string(150, 'n') + std::to_string(i) + ".txt";
      layout.blocks.push_back(StoredEntry(name, TextBytes("new " + std::to_string(i))));
    }
    layout.blocks.push_back(ClosingBlock());
    WriteFileBytes(archive_, BuildArchive(layout));
    for (int i = 0; i < 2000; i += 100) {
      WriteFileBytes(target_ + "/" + std::string(150, 'n') + std::to_string(i) + ".txt",
                     TextBytes("installed " + std::to_string(i)));
    }
  }
  void TearDown() override { RemoveTree(root_); }

  // Starts the extract with its standard output on a pipe that nobody reads
  // yet; the read end comes back in *out.
  pid_t StartExtract(int* out) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
      dup2(fds[1], 1);
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);
      close(fds[0]);
      close(fds[1]);
      execl(tool_path.c_str(), tool_path.c_str(), "extract", archive_.c_str(), target_.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    *out = fds[0];
    return child;
  }

  // Waits until the run has staged files (it is blocked on the full pipe by
  // then); false after ten seconds without.
  bool WaitForStagedFiles() {
    for (int i = 0; i < 1000; i++) {
      if (CountStaged(target_) >= 100) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  static int DrainAndWait(int out, pid_t child) {
    char buffer[4096];
    while (read(out, buffer, sizeof buffer) > 0) {
    }
    close(out);
    int status = 0;
    waitpid(child, &status, 0);
    return status;
  }

  std::string root_;
  std::string archive_;
  std::string target_;
};

TEST_F(UnpackSignalTest, SigintAndSigtermLeaveTheTargetAsItWas) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    const std::map<std::string, PathState> before = TreeState(target_);
    int out = -1;
    pid_t child = StartExtract(&out);
    ASSERT_GT(child, 0);
    const bool staged = WaitForStagedFiles();
    kill(child, signal_number);
    const int status = DrainAndWait(out, child);
    ASSERT_TRUE(staged) << "the run never staged a file";
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(128 + signal_number, WEXITSTATUS(status));
    EXPECT_TRUE(before == TreeState(target_)) << "the target changed";
  }
}

TEST_F(UnpackSignalTest, TheRunAfterAKilledOneRemovesWhatItLeft) {
  int out = -1;
  pid_t child = StartExtract(&out);
  ASSERT_GT(child, 0);
  const bool staged = WaitForStagedFiles();
  kill(child, SIGKILL);
  DrainAndWait(out, child);
  ASSERT_TRUE(staged) << "the run never staged a file";
  ASSERT_GT(CountStaged(target_), 0) << "a killed run leaves its staged files";
  EXPECT_EQ(TextBytes("installed 100"), ReadFileBytes(target_ + "/" + std::string(150, 'n') + "100.txt"))
      << "but no final name changed";

  const std::string command = "'" + tool_path + "' extract '" + archive_ + "' '" + target_ + "' >/dev/null";
  const int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(0, WEXITSTATUS(raw));
  EXPECT_EQ(0, CountStaged(target_));
  EXPECT_EQ(2000u, ListDirectory(target_).size());
  EXPECT_EQ(TextBytes("new 100"), ReadFileBytes(target_ + "/" + std::string(150, 'n') + "100.txt"));
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-setup-unpack [gtest options]\n", argv[0]);
    return 64;
  }
  tool_path = argv[1];
  return RUN_ALL_TESTS();
}
