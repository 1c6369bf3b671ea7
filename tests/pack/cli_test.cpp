// setup-pack as a program: usage, and the errors that must stop a run with a
// message naming the file, a non-zero status and no OUT (an existing OUT
// stays as it was). Run by CTest with the path of setup-pack.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "tests/support/test_files.h"

namespace {

std::string SetupPackProgram;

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
  std::string command = environment + " " + Quoted(SetupPackProgram);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  std::string errors_path = scratch + "/errors.txt";
  command += " > /dev/null 2> " + Quoted(errors_path);
  int raw = std::system(command.c_str());
  Bytes errors = ReadFileBytes(errors_path);
  return RunResult{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, std::string(errors.begin(), errors.end())};
}

// The temporaries of runs for OUT left in OUT's folder.
std::vector<std::string> TemporariesOf(const std::string& out) {
  std::vector<std::string> left;
  const std::filesystem::path path(out);
  const std::string prefix = path.filename().string() + ".partial";
  for (const std::string& name : ListDirectory(path.parent_path().string())) {
    if (name.compare(0, prefix.size(), prefix) == 0) left.push_back(name);
  }
  return left;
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
    EXPECT_TRUE(TemporariesOf(out_).empty());
  }
  PackScratch scratch_;
  std::string out_;
};

TEST_F(PackCommand, PacksAndHelps) {
  RunResult help = RunPack({"--help"}, scratch_.root);
  EXPECT_EQ(0, help.status);
  for (const char* threads : {"1", "3"}) {
    RunResult packed = RunPack({"-f", "--level", "3", "--jobs", threads, "-o", out_, scratch_.source}, scratch_.root);
    EXPECT_EQ(0, packed.status) << packed.errors;
    EXPECT_TRUE(packed.errors.empty()) << "no progress bar without a terminal: " << packed.errors;
    ExpectExtractsTo(out_, {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}}, "");
  }
}

// Ctrl-C while several threads parse: the run ends with the signal's status,
// its threads with it, and neither OUT nor the run's temporary is left.
TEST_F(PackCommand, InterruptLeavesNoOutput) {
  WriteSourceEntries(scratch_.source, {{"big.txt", TextLikeBytes(16u << 20, 7)}});
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    execl(SetupPackProgram.c_str(), "setup-pack", "--level", "9", "-j", "4", "-o", out_.c_str(), scratch_.source.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // Once the run's temporary exists the run is under way: level 9 takes
  // many seconds over these bytes, so the signal comes in the middle.
  int status = 0;
  pid_t ended = 0;
  while (TemporariesOf(out_).empty() && (ended = waitpid(child, &status, WNOHANG)) == 0) usleep(1000);
  ASSERT_EQ(0, ended) << "setup-pack ended before it was interrupted";
  ASSERT_EQ(0, kill(child, SIGINT));
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(128 + SIGINT, WEXITSTATUS(status));
  EXPECT_TRUE(TemporariesOf(out_).empty());
  EXPECT_FALSE(PathExists(out_));
}

// The GNU conventions: combined short options, --opt=value, "--", -1..-9,
// --version; a usage error names the wrong word in a two-line hint; OUT "-"
// is refused, since the headers are written by seeking back.
TEST_F(PackCommand, CommandLineConventions) {
  WriteSourceEntries(scratch_.root + "/-src", {{"a.txt", TextBytes("alpha")}});
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string said;
  } cases[] = {
      {{"--version"}, 0, ""},
      {{"-V"}, 0, ""},
      {{"--level=9", "--jobs=2", "--output=" + out_, scratch_.source}, 0, ""},
      {{"-9fqj2", "-o", out_, scratch_.source}, 0, ""},
      {{"-fq1", "-o" + out_, scratch_.source}, 0, ""},
      {{"-f", "-o", out_, "--", scratch_.root + "/-src"}, 0, ""},
      {{"-f", scratch_.source, "-o", out_, "--store"}, 0, ""},
      {{"-o", "-", scratch_.source}, 64, "OUT must be a file"},
      {{"-fx", "-o", out_, scratch_.source}, 64, "unknown option '-x'"},
      {{"--frobnicate", "-o", out_, scratch_.source}, 64, "unknown option '--frobnicate'"},
      {{"--store=yes", "-o", out_, scratch_.source}, 64, "'--store=yes'"},
      {{"--level=0", "-o", out_, scratch_.source}, 64, "not '0'"},
      {{"-o", out_, scratch_.source, "-j"}, 64, "needs a value: '-j'"},
      {{"-o", out_, scratch_.source, "--order"}, 64, "needs a value: '--order'"},
      {{"-o", out_, scratch_.source, "extra"}, 64, "one too many: 'extra'"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const std::string& argument : c.arguments) shown += argument + " ";
    SCOPED_TRACE(shown);
    std::filesystem::remove(out_);
    RunResult run = RunPack(c.arguments, scratch_.root);
    EXPECT_EQ(c.status, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find(c.said)) << run.errors;
    if (c.status == 64) {
      EXPECT_EQ(2, std::count(run.errors.begin(), run.errors.end(), '\n')) << "no help text: " << run.errors;
      EXPECT_NE(std::string::npos, run.errors.find("Try 'setup-pack --help'"));
    } else if (c.arguments[0] != "--version" && c.arguments[0] != "-V") {
      EXPECT_TRUE(PathExists(out_));
    }
  }
  std::system((Quoted(SetupPackProgram) + " --version >" + Quoted(scratch_.root + "/version.txt")).c_str());
  const Bytes version = ReadFileBytes(scratch_.root + "/version.txt");
  const std::string text(version.begin(), version.end());
  EXPECT_EQ(0u, text.rfind("setup-pack 1.", 0)) << text;
  EXPECT_NE(std::string::npos, text.find("QZ Polaxenor 3.85")) << text;
}

// OUT is not replaced without -f; it is never packed into itself, nor are
// the temporaries of runs for it, when it lies inside SOURCE_DIR.
TEST_F(PackCommand, OutputSafety) {
  WriteFileBytes(out_, TextBytes("previous"));
  RunResult refused = RunPack({"-o", out_, scratch_.source}, scratch_.root);
  EXPECT_EQ(2, refused.status);
  EXPECT_EQ("setup-pack: " + out_ + ": exists already; give -f (--force) to replace it\n", refused.errors);
  EXPECT_TRUE(ReadFileBytes(out_) == TextBytes("previous"));
  RunResult forced = RunPack({"--force", "-o", out_, scratch_.source}, scratch_.root);
  ASSERT_EQ(0, forced.status) << forced.errors;
  ExpectExtractsTo(out_, {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}}, "");

  const std::string inside = scratch_.source + "/dir/setup.rar";
  WriteFileBytes(inside + ".partial-Ab12Cd", TextBytes("another run's temporary"));
  for (int run = 0; run < 2; run++) {
    RunResult packed = RunPack({"-f", "-o", inside, scratch_.source}, scratch_.root);
    ASSERT_EQ(0, packed.status) << packed.errors;
  }
  ExpectExtractsTo(inside, {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}}, "");
  RunResult unwritable = RunPack({"-o", scratch_.root + "/no-such-folder/out.rar", scratch_.source}, scratch_.root);
  EXPECT_EQ(2, unwritable.status);
  EXPECT_NE(std::string::npos, unwritable.errors.find("no-such-folder/out.rar: cannot create a temporary file beside "
                                                      "it: No such file or directory"))
      << unwritable.errors;
}

// Two runs at once for the same OUT never share a temporary: with -f both
// succeed and OUT is one whole archive; without it the second to finish
// does not replace the first's, and says so.
TEST_F(PackCommand, TwoRunsForOneOutput) {
  WriteSourceEntries(scratch_.source, {{"big.txt", TextLikeBytes(6u << 20, 11)}});
  const std::vector<SourceEntry> expected = {{"a.txt", TextBytes("alpha alpha alpha alpha")},
                                             {"big.txt", TextLikeBytes(6u << 20, 11)},
                                             {"dir/b.txt", TextBytes("beta")}};
  for (const bool force : {true, false}) {
    SCOPED_TRACE(force ? "with -f" : "without -f");
    std::filesystem::remove(out_);
    pid_t children[2];
    for (pid_t& child : children) {
      child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        execl(SetupPackProgram.c_str(), "setup-pack", force ? "-f" : "-q", "-j", "2", "--level", "3", "-o", out_.c_str(),
              scratch_.source.c_str(), static_cast<char*>(nullptr));
        _exit(127);
      }
    }
    int statuses[2];
    for (int i = 0; i < 2; i++) {
      int status = 0;
      ASSERT_EQ(children[i], waitpid(children[i], &status, 0));
      ASSERT_TRUE(WIFEXITED(status));
      statuses[i] = WEXITSTATUS(status);
    }
    if (force) {
      EXPECT_EQ(0, statuses[0]);
      EXPECT_EQ(0, statuses[1]);
    } else {
      EXPECT_EQ(2, statuses[0] + statuses[1]) << "one packed, the other refused to replace its OUT";
    }
    ExpectExtractsTo(out_, expected, "");
    EXPECT_TRUE(TemporariesOf(out_).empty());
  }
}

// Links are not followed unless asked; a dangling one, a link loop and what
// is neither a file nor a folder are refused, each naming the path.
TEST_F(PackCommand, LinksAndSpecialFiles) {
  PackScratch outside;
  WriteSourceEntries(outside.source, {{"secret.txt", TextBytes("the maker's secret")}});
  const struct {
    const char* what;
    std::function<void(const std::string&)> plant;
    const char* refused;    // without --follow-links
    const char* followed;   // with it: "" packed, else the refusal
    std::vector<SourceEntry> extra;  // what is packed with --follow-links
  } cases[] = {
      {"a file link inside", [](const std::string& src) { symlink("a.txt", (src + "/copy.txt").c_str()); },
       "copy.txt: a symbolic link (to a.txt, inside the folder)", "", {{"copy.txt", TextBytes("alpha alpha alpha alpha")}}},
      {"a file link outside",
       [&](const std::string& src) { symlink((outside.source + "/secret.txt").c_str(), (src + "/s.txt").c_str()); },
       "s.txt: a symbolic link (to ", "", {{"s.txt", TextBytes("the maker's secret")}}},
      {"a folder link", [&](const std::string& src) { symlink(outside.source.c_str(), (src + "/more").c_str()); },
       "more: a symbolic link (to ", "", {{"more/secret.txt", TextBytes("the maker's secret")}}},
      {"a dangling link", [](const std::string& src) { symlink("gone.txt", (src + "/gone").c_str()); },
       "gone: a dangling symbolic link (to gone.txt", "gone: a dangling symbolic link", {}},
      {"a link loop", [](const std::string& src) { symlink("..", (src + "/dir/up").c_str()); },
       "dir/up: a symbolic link", "dir/up: a link loop", {}},
      {"a FIFO", [](const std::string& src) { mkfifo((src + "/pipe").c_str(), 0644); },
       "pipe: a FIFO; only files and folders can be packed", "pipe: a FIFO", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PackScratch scratch;
    WriteSourceEntries(scratch.source, {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}});
    c.plant(scratch.source);
    const std::string out = scratch.root + "/out.rar";
    RunResult plain = RunPack({"-o", out, scratch.source}, scratch.root);
    EXPECT_EQ(1, plain.status);
    EXPECT_NE(std::string::npos, plain.errors.find(c.refused)) << plain.errors;
    EXPECT_FALSE(PathExists(out));
    RunResult following = RunPack({"--follow-links", "-o", out, scratch.source}, scratch.root);
    if (std::string(c.followed).empty()) {
      ASSERT_EQ(0, following.status) << following.errors;
      std::vector<SourceEntry> entries = {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}};
      entries.insert(entries.end(), c.extra.begin(), c.extra.end());
      ExpectExtractsTo(out, entries, "");
    } else {
      EXPECT_EQ(1, following.status);
      EXPECT_NE(std::string::npos, following.errors.find(c.followed)) << following.errors;
    }
  }
}

// Names Windows holds for one, since it ignores case (in code page 1252
// too), are refused naming both.
TEST_F(PackCommand, NamesEqualWithoutRegardToCase) {
  const struct {
    std::vector<std::string> names;
    std::string said;
  } cases[] = {
      {{"README.TXT", "readme.txt"}, "README.TXT and readme.txt: the same name on Windows"},
      {{"dir/Caf\xC3\xA9.txt", "dir/CAF\xC3\x89.TXT"}, "the same name on Windows"},
      {{"help", "HELP/index.htm"}, "help and HELP/index.htm: a file and a folder of the same name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    PackScratch scratch;
    for (const std::string& name : c.names) WriteSourceEntries(scratch.source, {{name, TextBytes(name)}});
    RunResult run = RunPack({"-o", scratch.root + "/out.rar", scratch.source}, scratch.root);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.errors.find(c.said)) << run.errors;
  }
  PackScratch fine;
  std::vector<SourceEntry> entries = {{"stra\xC3\x9F" "e.txt", TextBytes("1")}, {"STRASSE.TXT", TextBytes("2")}};
  WriteSourceEntries(fine.source, entries);
  RunResult packed = RunPack({"-o", fine.root + "/out.rar", fine.source}, fine.root);
  EXPECT_EQ(0, packed.status) << "\xC3\x9F has no capital of its own: " << packed.errors;
}

// Under SOURCE_DATE_EPOCH the bytes are the same in every time zone: time
// stamps, clamped or older, are written as UTC.
TEST_F(PackCommand, TwoTimeZonesGiveTheSameBytes) {
  const std::string old_file = scratch_.source + "/dir/b.txt";
  const timeval old_times[2] = {{820454400, 0}, {820454400, 0}};  // 1996-01-01 00:00 UTC
  ASSERT_EQ(0, utimes(old_file.c_str(), old_times));
  std::vector<Bytes> outputs;
  for (const char* zone : {"UTC0", "JST-9", "HST10"}) {
    const std::string out = scratch_.root + "/" + zone + ".rar";
    RunResult run = RunPack({"-o", out, scratch_.source}, scratch_.root,
                            std::string("TZ=") + zone + " SOURCE_DATE_EPOCH=1077537600");
    ASSERT_EQ(0, run.status) << run.errors;
    outputs.push_back(ReadFileBytes(out));
  }
  EXPECT_TRUE(outputs[0] == outputs[1]) << "UTC and Tokyo";
  EXPECT_TRUE(outputs[0] == outputs[2]) << "UTC and Hawaii";
  const ParsedArchive parsed = ParseArchive(outputs[0], 0);
  ASSERT_EQ(2u, parsed.entries.size());
  const uint32_t release = (24u << 25) | (2u << 21) | (23u << 16) | (12u << 11);  // 2004-02-23 12:00 UTC
  const uint32_t older = (16u << 25) | (1u << 21) | (1u << 16);                   // 1996-01-01 00:00 UTC
  EXPECT_EQ(release, parsed.entries[0].dos_time) << "a.txt, clamped to the epoch";
  EXPECT_EQ(older, parsed.entries[1].dos_time) << "dir/b.txt, older than the epoch";
}

// -v sums the run up; a password file follows the same rule as in
// setup-unpack.
TEST_F(PackCommand, SummaryAndPasswordRule) {
  RunResult verbose = RunPack({"-v", "-o", out_, scratch_.source}, scratch_.root);
  ASSERT_EQ(0, verbose.status) << verbose.errors;
  for (const char* said : {": 2 files (", "27 bytes in, ", " bytes out (", "%), ", " s, "}) {
    EXPECT_NE(std::string::npos, verbose.errors.find(said)) << said << " in " << verbose.errors;
  }
  const std::string password = scratch_.root + "/password";
  const struct {
    std::string content;
    int status;
    const char* said;
  } cases[] = {
      {"Pl4x3n0r\r\nsecond line", 0, ""},
      {"Pl4x3n0r", 0, ""},
      {"", 64, "empty"},
      {"\r\n", 64, "empty"},
      {std::string("Pl4x\0" "3n0r\n", 10), 64, "NUL"},
      {std::string(128, 'p') + "\r\n", 64, "longer than 127"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    WriteFileBytes(password, TextBytes(c.content));
    RunResult run = RunPack({"-f", "-p", password, "-o", out_, scratch_.source}, scratch_.root);
    EXPECT_EQ(c.status, run.status) << run.errors;
    EXPECT_NE(std::string::npos, run.errors.find(c.said)) << run.errors;
  }
  ExpectExtractsTo(out_, {{"a.txt", TextBytes("alpha alpha alpha alpha")}, {"dir/b.txt", TextBytes("beta")}},
                   "Pl4x3n0r");
}

TEST_F(PackCommand, UsageErrors) {
  WriteFileBytes(out_, TextBytes("previous"));
  ExpectRefused(RunPack({scratch_.source}, scratch_.root), "-o", 64);
  ExpectRefused(RunPack({"-f", "--level", "10", "-o", out_, scratch_.source}, scratch_.root), "--level", 64);
  ExpectRefused(RunPack({"-f", "--bogus", "-o", out_, scratch_.source}, scratch_.root), "--bogus", 64);
  for (const char* threads : {"0", "257", "x", "2x", "-1"}) {
    ExpectRefused(RunPack({"-f", "-j", threads, "-o", out_, scratch_.source}, scratch_.root), "-j", 64);
  }
  ExpectRefused(RunPack({"-f", "-o", out_, scratch_.source, "-j"}, scratch_.root), "-j", 64);
}

TEST_F(PackCommand, OrderListMustNameEveryFileOnce) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string order = scratch_.root + "/order.txt";
  WriteFileBytes(order, TextBytes("a.txt\ndir/b.txt\nmissing.txt\n"));
  ExpectRefused(RunPack({"-f", "--order", order, "-o", out_, scratch_.source}, scratch_.root), "missing.txt");
  WriteFileBytes(order, TextBytes("a.txt\n"));
  ExpectRefused(RunPack({"-f", "--order", order, "-o", out_, scratch_.source}, scratch_.root), "dir/b.txt");
  WriteFileBytes(order, TextBytes("a.txt\ndir\\b.txt\na.txt\n"));
  ExpectRefused(RunPack({"-f", "--order", order, "-o", out_, scratch_.source}, scratch_.root), "twice");
}

TEST_F(PackCommand, NamesTooLongOrOutsideAnsi) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string deep = scratch_.source;
  for (int i = 0; i < 5; i++) deep += "/" + std::string(50, static_cast<char>('k' + i));
  WriteSourceEntries(deep, {{"long.txt", TextBytes("x")}});
  ExpectRefused(RunPack({"-f", "-o", out_, scratch_.source}, scratch_.root), "long.txt");
  std::filesystem::remove_all(scratch_.source + "/" + std::string(50, 'k'));

  WriteSourceEntries(scratch_.source, {{"\xE6\x97\xA5.txt", TextBytes("sun")}});  // a CJK character
  ExpectRefused(RunPack({"-f", "-o", out_, scratch_.source}, scratch_.root), "ANSI");
}

// Names Windows would turn into a device or cut short are refused, naming the file;
// names that only contain such words install as they are.
TEST_F(PackCommand, NamesWindowsCannotCreate) {
  WriteFileBytes(out_, TextBytes("previous"));
  for (const char* name : {"help/aux.hlp", "Con", "lpt1.txt", "notes.", "dir. /x.txt", "trailing ",
                           "COM\xC2\xB9.txt", "sub/lpt\xC2\xB3", "nul .txt", "stream:x", "a|b"}) {
    PackScratch scratch;
    WriteSourceEntries(scratch.source, {{name, TextBytes("x")}});
    ExpectRefused(RunPack({"-f", "-o", out_, scratch.source}, scratch.root), name);
  }
  PackScratch fine;
  std::vector<SourceEntry> entries = {{"auxiliary.txt", TextBytes("a")}, {"com10.txt", TextBytes("b")},
                                      {"a.b.c", TextBytes("c")}};
  WriteSourceEntries(fine.source, entries);
  std::string out = fine.root + "/fine.rar";
  RunResult packed = RunPack({"-f", "-o", out, fine.source}, fine.root);
  ASSERT_EQ(0, packed.status) << packed.errors;
  ExpectExtractsTo(out, entries, "");
}

TEST_F(PackCommand, BadPasswordFiles) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string password = scratch_.root + "/password.txt";
  ExpectRefused(RunPack({"-f", "--password-file", password, "-o", out_, scratch_.source}, scratch_.root), password, 64);
  WriteFileBytes(password, TextBytes("\nsecond line"));
  ExpectRefused(RunPack({"-f", "--password-file", password, "-o", out_, scratch_.source}, scratch_.root), password, 64);
  WriteFileBytes(password, TextBytes(std::string(128, 'p') + "\n"));
  ExpectRefused(RunPack({"-f", "--password-file", password, "-o", out_, scratch_.source}, scratch_.root), password, 64);
  WriteFileBytes(password, TextBytes(std::string(127, 'p') + "\r\n"));
  RunResult longest = RunPack({"-f", "--password-file", password, "-o", out_, scratch_.source}, scratch_.root);
  EXPECT_EQ(0, longest.status) << longest.errors;
}

TEST_F(PackCommand, StubsThatCannotCarryTheArchive) {
  WriteFileBytes(out_, TextBytes("previous"));
  std::string stub = scratch_.root + "/stub.exe";
  WriteFileBytes(stub, TextBytes("not an executable at all, just text"));
  ExpectRefused(RunPack({"-f", "--stub", stub, "-o", out_, scratch_.source}, scratch_.root), "stub");
  ExpectRefused(RunPack({"-f", "--stub", scratch_.root + "/none.exe", "-o", out_, scratch_.source}, scratch_.root),
                "none.exe");
}

// Writes that fail once the temporary holds some of the archive, as on a full
// disk (a file size limit set in the shell, SIGXFSZ ignored so that the
// write returns short instead of ending the tool): the run fails naming OUT
// and the system's reason, with the status of an unwritable OUT, and
// removes the temporary. Root is held to the limit like anyone else.
TEST_F(PackCommand, AFullDiskWhileWritingLeavesNoPartialFile) {
  WriteFileBytes(out_, TextBytes("previous"));
  WriteSourceEntries(scratch_.source, {{"c.bin", RandomBytes(400000, 16)}});
  ExpectRefused(RunPack({"-f", "-o", out_, scratch_.source}, scratch_.root, "trap '' XFSZ; ulimit -f 128;"), out_ + ": cannot write: File too large", 2);
}

TEST_F(PackCommand, MalformedSourceDateEpoch) {
  WriteFileBytes(out_, TextBytes("previous"));
  ExpectRefused(RunPack({"-f", "-o", out_, scratch_.source}, scratch_.root, "SOURCE_DATE_EPOCH=yesterday"),
                "SOURCE_DATE_EPOCH", 64);
}

// A file the packer may not read is said with the system's reason before
// anything is packed. Root reads every file, so as root the run is made as
// the unprivileged user nobody.
TEST_F(PackCommand, AnUnreadableFileIsSaidWithItsReason) {
  std::string prefix;
  if (getuid() == 0) {
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    chmod(scratch_.root.c_str(), 0777);
  }
  const std::string secret = scratch_.source + "/dir/secret.txt";
  WriteFileBytes(secret, TextBytes("not for the packer"));
  chmod(secret.c_str(), 0);
  RunResult run = RunPack({"-o", out_, scratch_.source}, scratch_.root, prefix);
  EXPECT_EQ(1, run.status) << run.errors;
  EXPECT_EQ("setup-pack: dir/secret.txt: cannot read it: Permission denied\n", run.errors);
  EXPECT_FALSE(PathExists(out_));
}

TEST_F(PackCommand, UnreadableSourceFolder) {
  WriteFileBytes(out_, TextBytes("previous"));
  ExpectRefused(RunPack({"-f", "-o", out_, scratch_.root + "/no-such-folder"}, scratch_.root), "no-such-folder");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH_OF_SETUP_PACK\n", argv[0]);
    return 2;
  }
  SetupPackProgram = argv[1];
  return RUN_ALL_TESTS();
}
