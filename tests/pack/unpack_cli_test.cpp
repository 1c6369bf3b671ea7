// setup-unpack as a program: its commands, options, exit statuses and the
// lines it writes. The tool's path is the first argument of this test.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/archive_builder.h"
#include "tests/support/lz_stream.h"
#include "tests/support/test_files.h"

namespace {

// Set once by main before any test runs. It should be absolute, because Tool changes into the
// scratch folder before it starts the program, and a relative path would then no longer lead to
// it.
std::string tool_path;

// What one run leaves behind: its exit status and the whole of both output streams, kept apart so
// that a test can tell results from messages.
struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Makes one shell word of any text. Within single quotes only the quote itself is special, so it
// is written as close, escaped quote, reopen: it's becomes 'it'\''s'. An empty text still gives
// '', an empty argument.
std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'') quoted += "'\\''";
    else quoted += c;
  }
  return quoted + "'";
}

std::string AsText(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Counts line ends, not lines: a last line without '\n' is left out. An expected count of 1
// therefore also demands that the message ends its line.
int CountLines(const std::string& text) {
  int lines = 0;
  for (char c : text) lines += (c == '\n');
  return lines;
}

// Each test starts with its own scratch folder holding a good archive at archive_. Tests that need
// another archive write it over that same path before they call Tool.
class UnpackCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = MakeScratchDir();
    archive_ = root_ + "/setup.exe";
    // One model goes through the packed entries in archive order. The last argument is 0 for
    // QZPX.EXE, which opens the solid chain, and 1 for the entries that continue it, so their
    // order here must not change.
    LzModel model;
    ResetLzModel(&model);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(PackedEntry(&model, "QZPX.EXE", PatternBytes(30000, 1), 0));
    layout.blocks.push_back(PackedEntry(&model, "QZPX_DE.HLP", TextBytes("deutsche Hilfe"), 1));
    layout.blocks.push_back(PackedEntry(&model, "QZPX_US.HLP", TextBytes("English help"), 1));
    // Stands between two entries of the solid chain: QZPX_FR.HLP behind it must still decode, and
    // its text must not turn up in a listing.
    layout.blocks.push_back(SubBlock(TextBytes("comment")));
    layout.blocks.push_back(PackedEntry(&model, "QZPX_FR.HLP", TextBytes("aide"), 1));
    layout.blocks.push_back(StoredEntry("help/readme.txt", TextBytes("read me")));
    layout.blocks.push_back(ClosingBlock());
    // The archive follows a stub, as in a setup program, so the commands have to find its start
    // first.
    WriteFileBytes(archive_, Concat(MakeStub(0x19000, 0), BuildArchive(layout)));
  }
  void TearDown() override { RemoveTree(root_); }

  // Runs the tool through the shell and waits for it. The arguments go in unquoted so that one
  // string can hold several words; callers must therefore quote paths themselves. The streams go
  // to two files in root_, which each run overwrites and which count when a test lists that
  // folder.
  ToolRun Tool(const std::string& arguments) {
    std::string out = root_ + "/stdout", err = root_ + "/stderr";
    // From the scratch folder, so that a case may name a file there as it stands.
    std::string command = "cd " + Quote(root_) + " && " + Quote(tool_path) + " " + arguments + " >" + Quote(out) + " 2>" + Quote(err);
    // The result of system is a wait status, not an exit status, and has to be taken apart. -1
    // marks a shell that did not exit normally; no real exit status has that value, so it can't
    // pass for an expected one.
    int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = AsText(ReadFileBytes(out));
    run.err = AsText(ReadFileBytes(err));
    return run;
  }

  // Replaces the fixture's archive with one that has no stub and a single encrypted entry. The
  // entry is packed first and enciphered afterwards, so a wrong key shows only once the data is
  // decoded and checked.
  void WriteEncrypted(const char* password) {
    LzModel model;
    ResetLzModel(&model);
    ArchiveLayout layout = DefaultArchive();
    layout.blocks.push_back(PackedEntry(&model, "QZPX.EXE", TextBytes("secret program, secret"), 0));
    EncryptEntry(&layout.blocks[0], password);
    WriteFileBytes(archive_, BuildArchive(layout));
  }

  // Made anew for each test and removed with all it holds in TearDown; targets and password files
  // belong below it.
  std::string root_;
  std::string archive_;
};

// 64 is EX_USAGE of sysexits.h. The empty string stands for a call without arguments; the other
// cases are an unknown command, too few or too many words, an option without its value and an
// unknown option. Asking for help is no error and gives 0.
TEST_F(UnpackCliTest, UsageErrorsGiveSixtyFour) {
  for (const char* arguments : {"", "frobnicate x", "list", "extract " , "test a b c d",
                                "extract x y --languages", "extract x y --bogus"}) {
    ToolRun run = Tool(arguments);
    EXPECT_EQ(64, run.status) << "arguments: " << arguments;
    EXPECT_NE(std::string::npos, (run.out + run.err).find("setup-unpack")) << "a usage text";
  }
  ToolRun help = Tool("--help");
  EXPECT_EQ(0, help.status);
  EXPECT_NE(std::string::npos, (help.out + help.err).find("extract"));
}

// The GNU conventions: --opt=value, options anywhere, "--", --version, and
// a usage error that names the wrong word in a short hint instead of the
// whole help.
TEST_F(UnpackCliTest, CommandLineConventions) {
  // A name that begins with a dash can only be tested as a bare word, which works because Tool
  // runs in root_.
  WriteFileBytes(root_ + "/-dashed.exe", ReadFileBytes(archive_));
  const std::string target = Quote(root_ + "/t");
  // The first word that is no option is the command, so with the archive in front the message
  // names the archive's path. Without "--", -dashed.exe is read as a group of short options and
  // fails at its first letter, -d. Both extract rows share one target: the second runs over the
  // files of the first and must still give 0.
  const struct {
    std::string arguments;
    int status;
    std::string said;  // in standard output or error
  } cases[] = {
      {"--version", 0, "setup-unpack 1."},
      {"-V", 0, "QZ Polaxenor 3.85"},
      {"extract --languages=DE " + Quote(archive_) + " " + target, 0, "QZPX_DE.HLP"},
      {"extract -lUS " + Quote(archive_) + " " + target, 0, "QZPX_US.HLP"},
      {Quote(archive_) + " " + target + " extract", 64, "unknown command '" + archive_ + "'"},
      {"list -- -dashed.exe", 0, "QZPX.EXE"},
      {"list -dashed.exe", 64, "unknown option '-d'"},
      {"list --bogus " + Quote(archive_), 64, "unknown option '--bogus'"},
      {"list --json=yes " + Quote(archive_), 64, "'--json=yes'"},
      {"extract " + Quote(archive_) + " " + target + " --languages", 64, "needs a value: '--languages'"},
      {"test " + Quote(archive_) + " one-more", 64, "too many: 'one-more'"},
      {"list -", 64, "standard input"},
      {"test --json " + Quote(archive_), 64, "--json goes with list"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    ToolRun run = Tool(c.arguments);
    EXPECT_EQ(c.status, run.status) << run.err;
    EXPECT_NE(std::string::npos, (run.out + run.err).find(c.said)) << run.out << run.err;
    if (c.status == 64) {
      // Exactly two line ends: a help text printed along with the message would raise the count.
      EXPECT_EQ(2, CountLines(run.err)) << "the problem and a hint, no help text: " << run.err;
      EXPECT_NE(std::string::npos, run.err.find("Try 'setup-unpack --help'"));
    }
  }
}

// The listing a script reads: one JSON document with every field of every
// file entry, names converted from the Windows code page 1252 to UTF-8 and
// escaped where JSON needs it, and the totals.
TEST_F(UnpackCliTest, ListAsJson) {
  ArchiveLayout layout = DefaultArchive();
  // In code page 1252, E9 is é and 80 is the euro sign. The backslash and the quotes need escaping
  // in JSON; the backslash is also a folder separator, which the path field shows as '/' while the
  // name field keeps it.
  layout.blocks.push_back(StoredEntry("caf\xE9 \x80\\\"quoted\".txt", TextBytes("cafe")));
  LzModel model;
  ResetLzModel(&model);
  layout.blocks.push_back(PackedEntry(&model, "QZPX.EXE", PatternBytes(30000, 1), 0));
  layout.blocks.back().flags |= 0x0010;  // solid, as the header says: the listing reads no data
  EncryptEntry(&layout.blocks.back(), "Pl4x3n0r");
  // Holds an escape character, which JSON must escape, and the byte 81, to which code page 1252
  // assigns no character; it is expected back as U+0081.
  layout.blocks.push_back(StoredEntry("evil\x1b[2J\x81", TextBytes("e")));
  layout.blocks.push_back(ClosingBlock());
  WriteFileBytes(archive_, BuildArchive(layout));
  // Python's parser reads the document back; each line printed is one field.
  const std::string script =
      "import json,sys\n"
      "d=json.load(open(sys.argv[1],encoding='utf-8'))\n"
      "for e in d['entries']:\n"
      "  print(repr(e['name']), repr(e['path']), e['size'], e['packed_size'], e['method'], e['method_code'],\n"
      "        e['version'], ','.join(e['flags']), e['crc'], e['time'], e['attributes'])\n"
      "t=d['totals']; print(t['files'], t['size'], t['packed_size'])\n";
  WriteFileBytes(root_ + "/read.py", TextBytes(script));
  ToolRun run = Tool("list --json " + Quote(archive_));
  ASSERT_EQ(0, run.status) << run.err;
  WriteFileBytes(root_ + "/list.json", TextBytes(run.out));
  const std::string read = root_ + "/read.txt";
  // The script ends with an error if the document does not parse or a field is missing, so this
  // status already checks the form of the listing; the values are compared below.
  ASSERT_EQ(0, std::system(("python3 " + Quote(root_ + "/read.py") + " " + Quote(root_ + "/list.json") + " >" +
                            Quote(read)).c_str()))
      << run.out;
  // Taken after EncryptEntry, so its size is that of the enciphered data as it lies in the
  // archive, which is what packed_size must show.
  const Bytes packed = layout.blocks[1].data;
  // Eight upper-case digits with leading zeros. The checksum is that of the unpacked content, for
  // the encrypted entry too.
  auto crc = [](const Bytes& content) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", ReferenceCrc32(content));
    return std::string(text);
  };
  // One line per entry, then the totals. An entry without flags prints an empty field, hence the
  // two spaces after 2.0. Python's repr doubles the backslash of the name. Method codes are
  // decimal: 48 is 0x30 and 53 is 0x35. The unpacked total is 4 + 30000 + 1 = 30005, and the two
  // stored entries add 5 to the packed one.
  const std::string expected =
      "'caf\u00e9 \u20ac\\\\\"quoted\".txt' 'caf\u00e9 \u20ac/\"quoted\".txt' 4 4 stored 48 2.0  "
      + crc(TextBytes("cafe")) + " 2004-02-23T12:00:00 32\n"
      "'QZPX.EXE' 'QZPX.EXE' 30000 " + std::to_string(packed.size()) + " compressed 53 2.0 solid,encrypted " +
      crc(PatternBytes(30000, 1)) + " 2004-02-23T12:00:00 32\n"
      "'evil\\x1b[2J\\x81' 'evil\\x1b[2J\\x81' 1 1 stored 48 2.0  " + crc(TextBytes("e")) + " 2004-02-23T12:00:00 32\n"
      "3 30005 " + std::to_string(5 + packed.size()) + "\n";
  EXPECT_EQ(expected, AsText(ReadFileBytes(read)));
  // The loop variable is unsigned so that the UTF-8 bytes from 0x80 up don't count as negative and
  // fall below 0x20.
  for (unsigned char c : run.out) EXPECT_FALSE(c < 0x20 && c != '\n') << "raw control character " << int(c);
}

// Text columns line up by characters, whatever bytes a name takes in UTF-8,
// and the last line holds the totals.
TEST_F(UnpackCliTest, ListAlignsByCharactersAndTotals) {
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry("plain.txt", TextBytes("12345")));
  layout.blocks.push_back(StoredEntry("\xC4rger \x80 \xFC.txt", TextBytes("1234567")));  // Ä, € and ü: 2 or 3 bytes
  layout.blocks.push_back(ClosingBlock());
  WriteFileBytes(archive_, BuildArchive(layout));
  ToolRun run = Tool("list " + Quote(archive_));
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<std::string> lines;
  size_t start = 0;
  // Cuts at each '\n' and steps past it. A tail without a line end would be dropped, and the count
  // of four (heading, two entries, totals) relies on every line being ended.
  for (size_t end; (end = run.out.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(run.out.substr(start, end - start));
  }
  ASSERT_EQ(4u, lines.size()) << run.out;
  // The column of the end of the size field, counted in characters.
  auto size_column = [](const std::string& line, const std::string& size) {
    // The spaces on both sides keep the number from matching inside a longer one or a name.
    size_t at = line.find(" " + size + " ");
    size_t characters = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the three
    // bytes of the euro sign count once. The loop ends just behind the size: in "ab 5 " the match
    // is at 2, bytes 0 to 3 are looked at, and the result is 4.
    for (size_t i = 0; i < at + 1 + size.size(); i++) characters += (line[i] & 0xC0) != 0x80;
    return characters;
  };
  EXPECT_EQ(size_column(lines[0], "size"), size_column(lines[1], "5"));
  EXPECT_EQ(size_column(lines[1], "5"), size_column(lines[2], "7")) << run.out;
  // Searching backwards from position 0 can only match at the start of the line, so this asks
  // whether the line begins with the text.
  EXPECT_EQ(0u, lines[3].rfind("2 files", 0)) << lines[3];
  // The total, 5 + 7 = 12, has two digits where the entries have one; comparing where the numbers
  // end shows that the column is right-aligned.
  EXPECT_EQ(size_column(lines[1], "5"), size_column(lines[3], "12")) << lines[3];
}

// Each exit status means one thing: a full disk is the target's failure (1),
// not a damaged archive (3); an unsupported version has its own (5), said
// before anything is written.
TEST_F(UnpackCliTest, StatusesOfTheTargetAndTheVersion) {
  ArchiveLayout layout = DefaultArchive();
  // Stored, so that all 400,000 bytes have to be written and the size limit below is sure to be
  // passed.
  layout.blocks.push_back(StoredEntry("QZPX.EXE", PatternBytes(400000, 3)));
  WriteFileBytes(archive_, BuildArchive(layout));
  const std::string target = root_ + "/full";
  // The file size limit stands in for a full disk. Its unit is 512 or 1024 bytes depending on the
  // shell, so it lies at 64 or 128 KiB, far below the entry's size. Going past it would normally
  // kill the program with SIGXFSZ; the shell ignores that signal, the tool inherits this, and the
  // write fails with an error it can report.
  std::string command = "trap '' XFSZ; ulimit -f 128; " + Quote(tool_path) + " extract " + Quote(archive_) + " " +
                        Quote(target) + " >/dev/null 2>" + Quote(root_ + "/err");
  int raw = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(raw));
  EXPECT_EQ(1, WEXITSTATUS(raw)) << AsText(ReadFileBytes(root_ + "/err"));
  // The part written before the failure must not stay behind under the entry's name.
  EXPECT_FALSE(PathExists(target + "/QZPX.EXE"));

  // The last block is the entry itself, as this layout has no closing block. The number holds the
  // version times ten: 29 is shown as 2.9.
  layout.blocks.back().version = 29;
  WriteFileBytes(archive_, BuildArchive(layout));
  for (const std::string& run_command : {"test " + Quote(archive_), "extract " + Quote(archive_) + " " + Quote(target)}) {
    ToolRun run = Tool(run_command);
    EXPECT_EQ(5, run.status) << run_command;
    // Compares the whole stream, so test and extract must say the same and nothing besides.
    EXPECT_EQ("setup-unpack: " + archive_ + ": QZPX.EXE: made for version 2.9; versions 1.3 to 2.0 are supported\n",
              run.err);
  }
}

// The password file's one rule, the same in setup-pack (its own test):
// the first line without its line end, 1 to 127 bytes, no NUL.
TEST_F(UnpackCliTest, PasswordFileRule) {
  const std::string password = "Pl4x3n0r";
  WriteEncrypted(password.c_str());
  // The first line counts even when it is empty: a password on the second line is not looked for.
  // The NUL row gives its length, 4 + 1 + 5 = 10, because the constructor would otherwise stop at
  // the NUL, and its literal is split so that the 3 does not join the octal escape. In the last
  // row 127 bytes before the CRLF pass the length check, so the run gets as far as trying the
  // password and ends with 4.
  const struct {
    std::string content;
    int status;
    std::string said;
  } cases[] = {
      {password + "\n", 0, ""},
      {password + "\r\nsecond line", 0, ""},
      {password, 0, ""},
      {"", 64, "empty"},
      {"\n" + password + "\n", 64, "empty"},
      {"\r\n", 64, "empty"},
      {std::string("Pl4x\0" "3n0r\n", 10), 64, "NUL"},
      {std::string(128, 'p') + "\n", 64, "longer than 127"},
      {std::string(128, 'p') + "\r\n", 64, "longer than 127"},
      {std::string(127, 'p') + "\r\n", 4, "wrong password"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    WriteFileBytes(root_ + "/password", TextBytes(c.content));
    ToolRun run = Tool("test -p " + Quote(root_ + "/password") + " " + Quote(archive_));
    EXPECT_EQ(c.status, run.status) << run.err;
    // An empty text is found in any output, so for the three rows with the right password only the
    // status decides.
    EXPECT_NE(std::string::npos, run.err.find(c.said)) << run.err;
  }
  ToolRun missing = Tool("test -p " + Quote(root_ + "/missing") + " " + Quote(archive_));
  EXPECT_EQ(64, missing.status);
  EXPECT_EQ("setup-unpack: " + root_ + "/missing: cannot read the password file: No such file or directory\n",
            missing.err);
}

TEST_F(UnpackCliTest, ListShowsEveryFileEntry) {
  ToolRun run = Tool("list " + Quote(archive_));
  EXPECT_EQ(0, run.status) << run.err;
  for (const char* name : {"QZPX.EXE", "QZPX_DE.HLP", "QZPX_US.HLP", "QZPX_FR.HLP", "readme.txt"}) {
    EXPECT_NE(std::string::npos, run.out.find(name)) << name;
  }
  EXPECT_NE(std::string::npos, run.out.find("30000")) << "the unpacked size";
  EXPECT_NE(std::string::npos, run.out.find("stored"));
  EXPECT_NE(std::string::npos, run.out.find("compressed"));
  EXPECT_EQ(std::string::npos, run.out.find("comment")) << "sub-blocks are no entries";
  EXPECT_NE(std::string::npos, run.out.find("solid"));
  EXPECT_NE(std::string::npos, run.out.find("2004-02-23")) << "the MS-DOS date";
  char crc[16];
  // Both sides are brought to upper case, so the listing may write its hexadecimal digits either
  // way.
  std::snprintf(crc, sizeof crc, "%08X", ReferenceCrc32(PatternBytes(30000, 1)));
  std::string upper = run.out;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_NE(std::string::npos, upper.find(crc)) << "the CRC " << crc;
  // The three are the archive and the two files that Tool sends the output to.
  EXPECT_TRUE(ListDirectory(root_).size() == 3u) << "list writes no files";
}

// A signed setup file whose certificate table was padded with an entry after
// signing: list and test see only the archive in front of the table.
TEST_F(UnpackCliTest, ListAndTestStopAtTheCertificateTable) {
  // A well-formed entry that goes into the certificate table. A search that ran on past the
  // archive's own blocks would find it and list it.
  ArchiveLayout planted = DefaultArchive();
  planted.blocks.push_back(StoredEntry("PLANTED.EXE", TextBytes("not signed")));
  ArchiveLayout own = DefaultArchive();
  own.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("signed")));
  own.blocks.push_back(ClosingBlock());  // passed over: no end block in this archive
  own.without_end_block = 1;  // the closing block ends where the table begins
  // The archive has no end block, so only the start of the table tells the tool where to stop.
  WriteFileBytes(archive_, SignedSetup(MakePeStub(0x4000, 0), BuildArchive(own),
                                       PaddedCertificateTable(BlocksOnly(planted))));
  ToolRun list = Tool("list " + Quote(archive_));
  EXPECT_EQ(0, list.status) << list.err;
  EXPECT_NE(std::string::npos, list.out.find("QZPX.EXE"));
  EXPECT_EQ(std::string::npos, list.out.find("PLANTED.EXE")) << list.out;
  EXPECT_EQ(3, CountLines(list.out)) << "the heading, one entry and the totals";
  ToolRun test = Tool("test " + Quote(archive_));
  EXPECT_EQ(0, test.status) << test.err;
  // The command names each entry it checks on a line of its own; the exact match rules out a
  // second name.
  EXPECT_EQ("QZPX.EXE\n", test.out);
}

// A hostile archive's names must not reach the maker's terminal as control
// characters (escape sequences, a line break that fakes another entry): each
// is shown as '?', in list, in the status lines and in messages.
TEST_F(UnpackCliTest, ControlCharactersInNamesAreShownAsQuestionMarks) {
  // The name imitates a terminal title sequence followed by a second listing line. ESC, BEL, the
  // line break, DEL and the byte 81 each become one '?', which gives the text looked for at the
  // end of the loop.
  const std::string name = std::string("evil\x1b]0;owned\x07\nQZPX.EXE\x7f\x81");
  ArchiveLayout layout = DefaultArchive();
  layout.blocks.push_back(StoredEntry(name, TextBytes("x")));
  layout.blocks.back().data_crc ^= 1;  // so the run shows the name in a message too
  WriteFileBytes(archive_, BuildArchive(layout));
  const std::string target = root_ + "/out";
  for (const std::string& command : {"list " + Quote(archive_), "test " + Quote(archive_),
                                     "extract " + Quote(archive_) + " " + Quote(target)}) {
    SCOPED_TRACE(command);
    ToolRun run = Tool(command);
    for (const std::string* text : {&run.out, &run.err}) {
      for (unsigned char c : *text) {
        // Line breaks have to be let through here, since the output has lines of its own. The one
        // inside the name is covered by the last check, which wants a '?' in its place.
        EXPECT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "control character " << static_cast<int>(c);
      }
      // C2 81 is U+0081 in UTF-8, the form the name's last byte would take if it were converted
      // but not replaced.
      EXPECT_EQ(std::string::npos, text->find("\xC2\x81")) << "C1 control character";
    }
    EXPECT_NE(std::string::npos, (run.out + run.err).find("evil?]0;owned??QZPX.EXE??"));
  }
}

TEST_F(UnpackCliTest, TestChecksEveryEntryWithoutWriting) {
  ToolRun run = Tool("test " + Quote(archive_));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ("", run.err);

  LzModel model;
  ResetLzModel(&model);
  ArchiveLayout layout = DefaultArchive();
  ArchiveBlock bad = PackedEntry(&model, "QZPX_DE.HLP", TextBytes("kaputt"), 0);
  // One changed bit in the recorded checksum; the packed data stays whole, so the entry decodes to
  // its end and fails only in the comparison.
  bad.data_crc ^= 4;
  layout.blocks.push_back(bad);
  layout.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("fine")));
  WriteFileBytes(archive_, BuildArchive(layout));
  run = Tool("test " + Quote(archive_));
  EXPECT_EQ(3, run.status);
  EXPECT_NE(std::string::npos, run.err.find("setup-unpack: QZPX_DE.HLP: Cannot install file.")) << run.err;
  // The stored entry behind the bad one is good and must add no message.
  EXPECT_EQ(1, CountLines(run.err));
}

TEST_F(UnpackCliTest, ExtractWritesTheFilesAndNamesThem) {
  // Neither of the two folders exists yet, so the run has to create both.
  std::string target = root_ + "/new/target";
  ToolRun run = Tool("extract " + Quote(archive_) + " " + Quote(target));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(PatternBytes(30000, 1), ReadFileBytes(target + "/QZPX.EXE"));
  EXPECT_EQ(TextBytes("deutsche Hilfe"), ReadFileBytes(target + "/QZPX_DE.HLP"));
  EXPECT_EQ(TextBytes("aide"), ReadFileBytes(target + "/QZPX_FR.HLP"));
  EXPECT_EQ(TextBytes("read me"), ReadFileBytes(target + "/help/readme.txt"));
  // Five file entries; the sub-block and the closing block get no line.
  EXPECT_EQ(5, CountLines(run.out)) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("QZPX_US.HLP\n"));
  EXPECT_EQ("", run.err);
}

struct LanguageCase {
  const char* codes;
  bool german, english, other;
};

TEST_F(UnpackCliTest, LanguagesSelectTheLanguageFiles) {
  const LanguageCase cases[] = {
      {"DE", true, false, false}, {"US,??", false, true, true}, {"DE,US,??", true, true, true},
      {"??", false, false, true},
  };
  for (const LanguageCase& c : cases) {
    // The row's index gives each case a folder of its own, so files from an earlier selection
    // can't be mistaken for this one's.
    std::string target = root_ + "/t" + std::to_string(&c - cases);
    ToolRun run = Tool("extract " + Quote(archive_) + " " + Quote(target) + " --languages " + Quote(c.codes));
    EXPECT_EQ(0, run.status) << c.codes << ": " << run.err;
    EXPECT_EQ(c.german, PathExists(target + "/QZPX_DE.HLP")) << c.codes;
    EXPECT_EQ(c.english, PathExists(target + "/QZPX_US.HLP")) << c.codes;
    EXPECT_EQ(c.other, PathExists(target + "/QZPX_FR.HLP")) << c.codes;
    // QZPX.EXE belongs to no language and must come out whatever is selected.
    EXPECT_TRUE(PathExists(target + "/QZPX.EXE")) << c.codes;
  }
  ToolRun bad = Tool("extract " + Quote(archive_) + " " + Quote(root_ + "/tx") + " --languages XX");
  EXPECT_EQ(64, bad.status);
}

TEST_F(UnpackCliTest, PasswordFileHoldsThePasswordOnItsFirstLine) {
  const char* password = "Pl4x3n0r";
  WriteEncrypted(password);
  WriteFileBytes(root_ + "/password", TextBytes(std::string(password) + "\nsecond line\n"));
  WriteFileBytes(root_ + "/password-crlf", TextBytes(std::string(password) + "\r\n"));
  WriteFileBytes(root_ + "/wrong", TextBytes("wrong\n"));

  // Listing needs no password: the entry's name and its flag can be read without one.
  ToolRun run = Tool("list " + Quote(archive_));
  EXPECT_NE(std::string::npos, run.out.find("encrypted")) << run.out;
  run = Tool("test " + Quote(archive_) + " --password-file " + Quote(root_ + "/password"));
  EXPECT_EQ(0, run.status) << run.err;
  run = Tool("extract " + Quote(archive_) + " " + Quote(root_ + "/out") + " --password-file " +
             Quote(root_ + "/password"));
  EXPECT_EQ(0, run.status) << run.err;
  EXPECT_EQ(TextBytes("secret program, secret"), ReadFileBytes(root_ + "/out/QZPX.EXE"));
  EXPECT_EQ(std::string::npos, (run.out + run.err).find(password)) << "never printed";
  run = Tool("test " + Quote(archive_) + " --password-file " + Quote(root_ + "/password-crlf"));
  EXPECT_EQ(0, run.status) << "a CRLF line end is not part of the password";

  run = Tool("test " + Quote(archive_) + " --password-file " + Quote(root_ + "/wrong"));
  EXPECT_EQ(4, run.status);
  // Only the checksum reveals a wrong password, and damaged data fails it in the same way, so the
  // message has to name both causes.
  EXPECT_EQ("setup-unpack: " + archive_ + ": wrong password or damaged archive (QZPX.EXE, the first encrypted "
            "entry, failed its checksum)\n", run.err);
  run = Tool("test " + Quote(archive_));
  EXPECT_EQ(4, run.status) << "no password: said before any entry is decoded";
  EXPECT_EQ("setup-unpack: " + archive_ + ": the archive is encrypted: give its password with --password-file\n",
            run.err);
}

// A wrong password is said once, as such, however many entries it fails;
// nothing of the run is left in the target, and the status is its own.
TEST_F(UnpackCliTest, AWrongPasswordIsSaidOnce) {
  LzModel model;
  ResetLzModel(&model);
  ArchiveLayout layout = DefaultArchive();
  // Not encrypted and placed first, so it passes its check before the password is found wrong. It
  // shows that even a good entry does not stay in the target when the run fails.
  layout.blocks.push_back(StoredEntry("FILE_ID.DIZ", TextBytes("not encrypted")));
  for (const char* name : {"QZPX.EXE", "QZPX_DE.HLP", "QZPX_US.HLP", "QZPX_FR.HLP"}) {
    // QZPX.EXE opens the chain and the others continue it, so once it fails none of them can be
    // decoded either; four messages would say the same thing.
    const int solid = std::string(name) != "QZPX.EXE";
    layout.blocks.push_back(PackedEntry(&model, name, TextBytes(std::string(name) + " secret, secret"), solid));
    EncryptEntry(&layout.blocks.back(), "Pl4x3n0r");
  }
  WriteFileBytes(archive_, BuildArchive(layout));
  WriteFileBytes(root_ + "/wrong", TextBytes("guessed\n"));
  const std::string target = root_ + "/out";
  for (const std::string command : {"test", "extract"}) {
    SCOPED_TRACE(command);
    ToolRun run = Tool(command + " -p " + Quote(root_ + "/wrong") + " " + Quote(archive_) +
                       (command == "extract" ? " " + Quote(target) : ""));
    EXPECT_EQ(4, run.status);
    EXPECT_EQ(1, CountLines(run.err)) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("wrong password")) << run.err;
    EXPECT_EQ(std::string::npos, run.out.find("QZPX_DE.HLP")) << "the entries after it go unnamed";
  }
  EXPECT_TRUE(ListDirectory(target).empty()) << "a failed run puts nothing in place";
}

TEST_F(UnpackCliTest, PasswordsLongerThan127BytesAreRefused) {
  WriteEncrypted("Pl4x3n0r");
  std::string longest(127, 'p'), too_long(128, 'p');
  WriteFileBytes(root_ + "/longest", TextBytes(longest + "\n"));
  WriteFileBytes(root_ + "/too-long", TextBytes(too_long + "\n"));
  ToolRun run = Tool("test " + Quote(archive_) + " --password-file " + Quote(root_ + "/longest"));
  // The status tells the two limits apart: 4 means that the password was tried, 64 that it was
  // refused for its length.
  EXPECT_EQ(4, run.status) << "127 bytes is accepted (and wrong here)";
  run = Tool("extract " + Quote(archive_) + " " + Quote(root_ + "/out") + " --password-file " +
             Quote(root_ + "/too-long"));
  EXPECT_EQ(64, run.status) << "refused before any entry is decoded";
  EXPECT_EQ("setup-unpack: " + root_ + "/too-long: the password is longer than 127 bytes\n", run.err);
  EXPECT_FALSE(PathExists(root_ + "/out/QZPX.EXE"));
  EXPECT_EQ(std::string::npos, (run.out + run.err).find(too_long)) << "never printed";
  run = Tool("test " + Quote(archive_) + " --password-file " + Quote(root_ + "/missing"));
  EXPECT_NE(0, run.status);
}

TEST_F(UnpackCliTest, ExitStatusIsTheRunsResult) {
  ToolRun missing = Tool("test " + Quote(root_ + "/missing.exe"));
  // 2 means that there is no archive to work on: the file is missing, holds none, or has a main
  // header that is too short.
  EXPECT_EQ(2, missing.status);
  WriteFileBytes(root_ + "/junk.exe", MakeStub(5000, 0));
  EXPECT_EQ(2, Tool("list " + Quote(root_ + "/junk.exe")).status);

  // A main header shorter than its 13 fixed bytes: no archive, for every command.
  ArchiveLayout short_main = DefaultArchive();
  short_main.main_header_size = 12;
  short_main.blocks.push_back(StoredEntry("QZPX.EXE", TextBytes("program")));
  WriteFileBytes(root_ + "/short.exe", BuildArchive(short_main));
  for (const std::string command : {"list", "test", "extract"}) {
    ToolRun short_run = Tool(command + " " + Quote(root_ + "/short.exe") +
                             (command == "extract" ? " " + Quote(root_ + "/short-out") : ""));
    EXPECT_EQ(2, short_run.status) << command;
    EXPECT_NE(std::string::npos, short_run.err.find("archive found")) << command << ": " << short_run.err;
    EXPECT_EQ(std::string::npos, short_run.out.find("QZPX.EXE")) << command;
  }
  EXPECT_TRUE(ListDirectory(root_ + "/short-out").empty());

  // A folder standing at an entry's name: the file cannot be created.
  std::string target = root_ + "/taken";
  mkdir(target.c_str(), 0755);
  // The target itself is fine; only the entry's own name is taken, by a folder that a file can't
  // replace.
  mkdir((target + "/QZPX.EXE").c_str(), 0755);
  ToolRun run = Tool("extract " + Quote(archive_) + " " + Quote(target));
  EXPECT_EQ(1, run.status);
  // The caption is the output path, in either separator form.
  std::string err = run.err;
  // Brings the separators to one form, so that the comparison below holds for either.
  for (char& c : err) {
    if (c == '\\') c = '/';
  }
  // The reason is the system's own text for EEXIST, so the tool has to pass on the error of the
  // failed call and not just its fixed sentence.
  EXPECT_NE(std::string::npos,
            err.find("setup-unpack: " + target + "/QZPX.EXE: Cannot install file. " + std::strerror(EEXIST) + "\n"))
      << run.err;
}

}  // namespace

// InitGoogleTest has to come first: it takes its own options out of argv, so the tool's path is
// the first argument wherever those options stood.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PATH-TO-setup-unpack [gtest options]\n", argv[0]);
    return 64;
  }
  // Absolute: the runs start in their scratch folder.
  char* absolute = realpath(argv[1], nullptr);
  // realpath gives null when the path can't be resolved; the argument is then used as it stands.
  // Otherwise the result is allocated and copied into the string, so it can be freed next, and
  // freeing null does nothing.
  tool_path = absolute != nullptr ? absolute : argv[1];
  std::free(absolute);
  return RUN_ALL_TESTS();
}
