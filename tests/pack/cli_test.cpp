// setup-pack as a program: usage, and the errors that must stop a run with a
// message naming the file, a non-zero status and no OUT (an existing OUT
// stays as it was). Run by CTest with the path of setup-pack.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "tests/support/test_files.h"

namespace {

std::string g_setup_pack;

struct RunResult {
  int status;
  std::string errors;
};

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

RunResult RunPack(const std::vector<std::string>& arguments, const std::string& scratch,
                  const std::string& environment = "") {
  std::string command = environment + " " + Quoted(g_setup_pack);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  std::string errors_path = scratch + "/errors.txt";
  command += " > /dev/null 2> " + Quoted(errors_path);
  int raw = std::system(command.c_str());
  Bytes errors = ReadFileBytes(errors_path);
  return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(errors.begin(), errors.end())};
}

class PackCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteSourceEntries(scratch_.source, {{"a.txt", TextBytes("alpha alpha alpha alpha")},
                                         {"dir/b.txt", TextBytes("beta")}});
    out_ = scratch_.root + "/out.rar";
  }
  // The run failed, said why naming `subject`, and left OUT as it was.
  void ExpectRefused(const RunResult& result, const std::string& subject, int status = 1) {
    EXPECT_EQ(status, result.status) << result.errors;
    EXPECT_NE(std::string::npos, result.errors.find(subject)) << result.errors;
    EXPECT_TRUE(ReadFileBytes(out_) == TextBytes("previous")) << "OUT was touched";
    EXPECT_FALSE(PathExists(out_ + ".partial"));
  }
  PackScratch scratch_;
  std::string out_;
};

TEST_F(PackCommand, PacksAndHelps) {
  RunResult help = RunPack({"--help"}, scratch_.root);
  EXPECT_EQ(0, help.status);
  for (const char* threads : {"1", "3"}) {
    RunResult packed = RunPack({"--level", "3", "--jobs", threads, "-o", out_, scratch_.source}, scratch_.root);
    EXPECT_EQ(0, packed.status) << packed.errors;
    EXPECT_TRUE(packed.errors.empty()) << "no progress bar without a terminal: " << packed.errors;
    ExpectExtractsTo(out_, {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}}, "");
  }
}

// Ctrl-C while several threads parse: the run ends with the signal's status,
// its threads with it, and neither OUT nor OUT.partial is left.
TEST_F(PackCommand, InterruptLeavesNoOutput) {
  WriteSourceEntries(scratch_.source, {{"big.txt", TextLikeBytes(16u << 20, 7)}});
  const std::string partial = out_ + ".partial";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(g_setup_pack.c_str(), "setup-pack", "--level", "9", "-j", "4", "-o", out_.c_str(), scratch_.source.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once OUT.partial exists the run is under way: level 9 takes many
  // seconds over these bytes, so the signal comes in the middle.
  int status = 0;
  pid_t ended = 0;
  while (!PathExists(partial) && (ended = waitpid(child, &status, WNOHANG)) == 0) usleep(1000);
  ASSERT_EQ(0, ended) << "setup-pack ended before it was interrupted";
  ASSERT_EQ(0, kill(child, SIGINT));
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(128 + SIGINT, WEXITSTATUS(status));
  EXPECT_FALSE(PathExists(partial));
  EXPECT_FALSE(PathExists(out_));
}

TEST_F(PackCommand, UsageErrors) {
  WriteFileBytes(out_, TextBytes("previous"));
  ExpectRefused(RunPack({scratch_.source}, scratch_.root), "-o", 64);
  ExpectRefused(RunPack({"--level", "10", "-o", out_, scratch_.source}, scratch_.root), "--level", 64);
  ExpectRefused(RunPack({"--bogus", "-o", out_, scratch_.source}, scratch_.root), "--bogus", 64);
  for (const char* threads : {"0", "257", "x", "2x", "-1"}) {
    ExpectRefused(RunPack({"-j", threads, "-o", out_, scratch_.source}, scratch_.root), "-j", 64);
  }
  ExpectRefused(RunPack({"-o", out_, scratch_.source, "-j"}, scratch_.root), "-j", 64);
}

TEST_F(PackCommand, OrderListMustNameEveryFileOnce) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string order = scratch_.root + "/order.txt";
  WriteFileBytes(order, TextBytes("a.txt\ndir/b.txt\nmissing.txt\n"));
  ExpectRefused(RunPack({"--order", order, "-o", out_, scratch_.source}, scratch_.root), "missing.txt");
  WriteFileBytes(order, TextBytes("a.txt\n"));
  ExpectRefused(RunPack({"--order", order, "-o", out_, scratch_.source}, scratch_.root), "dir/b.txt");
  WriteFileBytes(order, TextBytes("a.txt\ndir\\b.txt\na.txt\n"));
  ExpectRefused(RunPack({"--order", order, "-o", out_, scratch_.source}, scratch_.root), "twice");
}

TEST_F(PackCommand, NamesTooLongOrOutsideAnsi) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string deep = scratch_.source;
  for (int i = 0; i < 5; i++) deep += "/" + std::string(50, static_cast<char>('k' + i));
  WriteSourceEntries(deep, {{"long.txt", TextBytes("x")}});
  ExpectRefused(RunPack({"-o", out_, scratch_.source}, scratch_.root), "long.txt");
  std::filesystem::remove_all(scratch_.source + "/" + std::string(50, 'k'));

  WriteSourceEntries(scratch_.source, {{"\xE6\x97\xA5.txt", TextBytes("sun")}});  // a CJK character
  ExpectRefused(RunPack({"-o", out_, scratch_.source}, scratch_.root), "ANSI");
}

// Names Windows would turn into a device or cut short are refused, naming the file;
// names that only contain such words install as they are.
TEST_F(PackCommand, NamesWindowsCannotCreate) {
  WriteFileBytes(out_, TextBytes("previous"));
  for (const char* name : {"help/aux.hlp", "Con", "lpt1.txt", "notes.", "dir. /x.txt", "trailing ",
                           "COM\xC2\xB9.txt", "sub/lpt\xC2\xB3", "nul .txt", "stream:x", "a|b"}) {
    PackScratch scratch;
    WriteSourceEntries(scratch.source, {{name, TextBytes("x")}});
    ExpectRefused(RunPack({"-o", out_, scratch.source}, scratch.root), name);
  }
  PackScratch fine;
  std::vector<SourceEntry> entries = {{"auxiliary.txt", TextBytes("a")}, {"com10.txt", TextBytes("b")},
                                      {"a.b.c", TextBytes("c")}};
  WriteSourceEntries(fine.source, entries);
  std::string out = fine.root + "/fine.rar";
  RunResult packed = RunPack({"-o", out, fine.source}, fine.root);
  ASSERT_EQ(0, packed.status) << packed.errors;
  ExpectExtractsTo(out, entries, "");
}

TEST_F(PackCommand, BadPasswordFiles) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string password = scratch_.root + "/password.txt";
  ExpectRefused(RunPack({"--password-file", password, "-o", out_, scratch_.source}, scratch_.root), password);
  WriteFileBytes(password, TextBytes("\nsecond line"));
  ExpectRefused(RunPack({"--password-file", password, "-o", out_, scratch_.source}, scratch_.root), password);
  WriteFileBytes(password, TextBytes(std::string(128, 'p') + "\n"));
  ExpectRefused(RunPack({"--password-file", password, "-o", out_, scratch_.source}, scratch_.root), password);
  WriteFileBytes(password, TextBytes(std::string(127, 'p') + "\r\n"));
  RunResult longest = RunPack({"--password-file", password, "-o", out_, scratch_.source}, scratch_.root);
  EXPECT_EQ(0, longest.status) << longest.errors;
}

TEST_F(PackCommand, StubsThatCannotCarryTheArchive) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string stub = scratch_.root + "/stub.exe";
  WriteFileBytes(stub, TextBytes("not an executable at all, just text"));
  ExpectRefused(RunPack({"--stub", stub, "-o", out_, scratch_.source}, scratch_.root), "stub");
  ExpectRefused(RunPack({"--stub", scratch_.root + "/none.exe", "-o", out_, scratch_.source}, scratch_.root),
                "none.exe");
}

// Writes that fail once OUT.partial holds some of the archive, as on a full
// disk (a file size limit set in the shell, SIGXFSZ ignored so that the
// write returns short instead of ending the tool): the run fails naming OUT
// and removes the partial file. Root is held to the limit like anyone else.
TEST_F(PackCommand, AFullDiskWhileWritingLeavesNoPartialFile) {
  WriteFileBytes(out_, TextBytes("previous"));
  WriteSourceEntries(scratch_.source, {{"c.bin", RandomBytes(400000, 16)}});
  ExpectRefused(RunPack({"-o", out_, scratch_.source}, scratch_.root, "trap '' XFSZ; ulimit -f 128;"), out_);
}

TEST_F(PackCommand, MalformedSourceDateEpoch) {
  WriteFileBytes(out_, TextBytes("previous"));
  ExpectRefused(RunPack({"-o", out_, scratch_.source}, scratch_.root, "SOURCE_DATE_EPOCH=yesterday"),
                "SOURCE_DATE_EPOCH");
}

TEST_F(PackCommand, UnreadableSourceFolder) {
  WriteFileBytes(out_, TextBytes("previous"));
  ExpectRefused(RunPack({"-o", out_, scratch_.root + "/no-such-folder"}, scratch_.root), "no-such-folder");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH_OF_SETUP_PACK\n", argv[0]);
    return 2;
  }
  g_setup_pack = argv[1];
  return RUN_ALL_TESTS();
}
