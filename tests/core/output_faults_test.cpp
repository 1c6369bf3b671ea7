// Faults around the run that input bytes cannot provoke: a full disk, a
// target folder the user may not write, and a setup file that disappears or
// shrinks between two runs. The run must end with its documented result and
// leave no file that fails its checksum.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "tests/core/extract_fixture.h"
#include "tests/support/lz_stream.h"

namespace {

// What a run in a child process reports back through a pipe: its result and
// every message, or why it could not run.
struct ChildRun {
  int ran = 0;
  ExtractResult result = -100;
  std::vector<std::string> captions;
  std::vector<std::string> texts;  // each message's text, with its line breaks
  std::string why_not;  // set when ran is 0
};

void WriteText(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Runs the extraction in a forked child after `prepare` (which returns an
// empty text, or why the child cannot go on). The child's limits and
// identity die with it.
template <typename Prepare>
ChildRun RunInChild(const std::string& archive_path, const std::string& target, Prepare prepare) {
  int fds[2];
  if (pipe(fds) != 0) return {0, -100, {}, {}, "no pipe"};
  std::fflush(nullptr);
  pid_t child = fork();
  if (child < 0) return {0, -100, {}, {}, "no fork"};
  if (child == 0) {
    close(fds[0]);
    std::string why_not = prepare();
    if (!why_not.empty()) {
      WriteText(fds[1], "skip\n" + why_not);
      _exit(0);
    }
    HostRecord record;
    ExtractResult result = RunExtraction(archive_path, target, &record);
    std::string report = "result\n" + std::to_string(result) + "\n";
    // A caption line, then the text's lines joined by a unit separator.
    for (const auto& message : record.messages) {
      std::string text = message.first;
      for (char& c : text) {
        if (c == '\n') c = '\x1f';
      }
      report += message.second + "\n" + text + "\n";
    }
    WriteText(fds[1], report);
    _exit(0);
  }
  close(fds[1]);
  std::string report;
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) report.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ChildRun run;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    run.why_not = "the child process died (status " + std::to_string(status) + ")";
    return run;
  }
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = report.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(report.substr(start, end - start));
  }
  if (start < report.size()) lines.push_back(report.substr(start));
  if (lines.size() >= 2 && lines[0] == "skip") {
    run.why_not = lines[1];
  } else if (lines.size() >= 2 && lines[0] == "result") {
    run.ran = 1;
    run.result = std::stoi(lines[1]);
    for (size_t i = 2; i + 1 < lines.size(); i += 2) {
      run.captions.push_back(lines[i]);
      std::string text = lines[i + 1];
      for (char& c : text) {
        if (c == '\x1f') c = '\n';
      }
      run.texts.push_back(text);
    }
  } else {
    run.why_not = "the child reported nothing";
  }
  return run;
}

class OutputFaultTest : public ExtractFixture {
 protected:
  void SetUp() override {
    ExtractFixture::SetUp();
    ResetLzModel(&model_);
  }
  void TearDown() override {
    chmod(target_.c_str(), 0755);
    ExtractFixture::TearDown();
  }
  LzModel model_;
};

// ---- A full disk ----------------------------------------------------------------

// Writes beyond this many bytes of a file fall short, as on a full disk.
constexpr rlim_t kFileSizeLimit = 64 * 1024;

TEST_F(OutputFaultTest, AFullDiskFailsTheEntryRemovesItsFileAndGivesOne) {
  const Bytes small = TextBytes("QZ Polaxenor 3.85, the disk still has room for this");
  // Past the limit by a whole piece, or only by bytes that the output stream
  // still buffers when the entry ends, which reach the file at its close.
  const struct {
    const char* what;
    int compressed;
    size_t size;
  } cases[] = {
      {"a stored entry", 0, 3 * kFileSizeLimit},
      {"a compressed entry", 1, 3 * kFileSizeLimit},
      {"a stored entry whose last bytes fail", 0, kFileSizeLimit + 100},
      {"a compressed entry whose last bytes fail", 1, kFileSizeLimit + 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes big = PatternBytes(c.size, 21);
    RemoveTree(target_);
    mkdir(target_.c_str(), 0755);
    ResetLzModel(&model_);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", small));
    layout.blocks.push_back(c.compressed ? PackedEntry(&model_, "QZPX.EXE", big, 0) : StoredEntry("QZPX.EXE", big));
    layout.blocks.push_back(StoredEntry("later.txt", small));
    WriteArchive(layout);

    ChildRun run = RunInChild(archive_path_, target_, [] {
      // Ignored, the signal turns the write that reaches the limit into a
      // short write instead of ending the process.
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit = {kFileSizeLimit, kFileSizeLimit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return std::string("cannot limit the file size");
      return std::string();
    });
    if (!run.ran) GTEST_SKIP() << run.why_not;
    EXPECT_EQ(1, run.result) << "the target's failure, not a damaged archive";
    // The short staged file is removed, and the entry before the fault is
    // not put in place either.
    EXPECT_TRUE(ListDirectory(target_).empty());
    EXPECT_EQ(std::vector<std::string>{"QZPX.EXE"}, run.captions);
    // The write that fell short says why on the message's second line.
    EXPECT_EQ(std::vector<std::string>{std::string("Cannot install file.\n") + std::strerror(EFBIG)}, run.texts);
  }
}

// ---- A target folder the user may not write ------------------------------------

// Root writes everywhere, so the run is made as the unprivileged user
// "nobody" (uid and gid 65534) in a child; other users run it as they are.
constexpr uid_t kNobody = 65534;

std::string DropToNobody(const std::string& archive_path) {
  if (geteuid() != 0) return std::string();
  if (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
      setresuid(kNobody, kNobody, kNobody) != 0) {
    return std::string("cannot become uid 65534: ") + std::strerror(errno);
  }
  if (access(archive_path.c_str(), R_OK) != 0) {
    return "uid 65534 cannot read the scratch folder (set TMPDIR to a folder others may enter)";
  }
  return std::string();
}

TEST_F(OutputFaultTest, ATargetFolderWithoutWritePermissionGivesOne) {
  // Entry names: one in the target itself, one in a folder it would create.
  for (const std::string name : {"QZPX.EXE", "samples\\Demo.pxp"}) {
    SCOPED_TRACE(name);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(StoredEntry(name, TextBytes("cannot be written")));
    layout.blocks.push_back(StoredEntry("later.txt", TextBytes("never reached")));
    WriteArchive(layout);
    chmod(root_.c_str(), 0755);
    chmod(archive_path_.c_str(), 0644);
    chmod(target_.c_str(), 0555);

    const std::string archive_path = archive_path_;
    ChildRun run = RunInChild(archive_path_, target_, [&archive_path] { return DropToNobody(archive_path); });
    if (!run.ran) GTEST_SKIP() << run.why_not;
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(std::vector<std::string>{OutputPath(name)}, run.captions) << "the full output path";
    // The file's or its folder's own failure, not what a later call met.
    EXPECT_EQ(std::vector<std::string>{std::string("Cannot install file.\n") + std::strerror(EACCES)}, run.texts);
    EXPECT_TRUE(ListDirectory(target_).empty());
  }
}

// ---- The setup file disappearing or shrinking between runs ----------------------

TEST_F(OutputFaultTest, ASetupFileThatDisappearsOrShrinksBetweenRuns) {
  const Bytes first = PatternBytes(1000, 31);
  const Bytes second = TextBytes(std::string(3000, 'p') + " program text program text");
  const Bytes third = PatternBytes(500, 32);
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", first));
  layout.blocks.push_back(PackedEntry(&model_, "QZPX.EXE", second, 0));
  layout.blocks.push_back(StoredEntry("UnInst.exe", third));
  const Bytes archive = BuildArchive(layout);

  // Offsets in the archive: marker and main header, then each entry's header
  // (32 bytes and the name) and data.
  const size_t second_header = 7 + 13 + 32 + std::strlen("FILE_ID.DIZ") + first.size();
  const size_t second_data = second_header + 32 + std::strlen("QZPX.EXE");
  const size_t second_packed = layout.blocks[1].data.size();

  const struct {
    const char* what;
    int remove;
    size_t keep;  // bytes of the archive left
    ExtractResult result;
    bool first_written;
  } cases[] = {
      {"the setup file removed", 1, 0, 2, false},
      {"cut to nothing", 0, 0, 2, false},
      {"cut inside the main header", 0, 15, 2, false},
      // The walk finds the cut before the entry whose data it falls in, and
      // a cut between blocks as well: neither is the archive's end, and
      // nothing the run staged is put in place.
      {"cut inside the second entry's data", 0, second_data + second_packed / 2, 2, false},
      {"cut where the second entry's header begins", 0, second_header, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    record_ = HostRecord();
    WriteFileBytes(archive_path_, archive);
    ASSERT_EQ(0, Run()) << "the first run, on the whole file";
    ASSERT_EQ(second, ReadFileBytes(TargetFile("QZPX.EXE")));
    // The first file is changed so that a second run's rewrite shows.
    WriteFileBytes(TargetFile("FILE_ID.DIZ"), TextBytes("changed"));

    if (c.remove) {
      std::remove(archive_path_.c_str());
    } else {
      WriteFileBytes(archive_path_, Bytes(archive.begin(), archive.begin() + c.keep));
    }
    EXPECT_EQ(c.result, Run());
    EXPECT_EQ(c.first_written ? first : TextBytes("changed"), ReadFileBytes(TargetFile("FILE_ID.DIZ")));
    EXPECT_EQ(second, ReadFileBytes(TargetFile("QZPX.EXE"))) << "left from the first run";
    EXPECT_TRUE(record_.messages.empty());
    EXPECT_EQ(third, ReadFileBytes(TargetFile("UnInst.exe"))) << "left from the first run";
    EXPECT_EQ((std::vector<std::string>{"FILE_ID.DIZ", "QZPX.EXE", "UnInst.exe"}), ListDirectory(target_))
        << "no staged file stays";
  }
}

}  // namespace
