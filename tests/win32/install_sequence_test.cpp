// The install sequence's paths and its early ways out: the composed names,
// the room a target must leave for them, an empty target, a target that
// cannot be made, and a failed extraction.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "setup/product.h"
#include "setup/win32/install_sequence.h"
#include "setup/win32/setup_dialog.h"
#include "tests/support/archive_builder.h"
#include "tests/win32/win32_test_support.h"

namespace {

TEST(ComposeInstallPathTest, PutsEachNameBehindTheTarget) {
  CutFilePrefix();
  struct Case {
    InstallFile file;
    const char* expected;
  };
  const Case cases[] = {
      {kInstallMainProgram, "D:\\Tools\\Polaxenor\\QZPX.EXE"},
      {kInstallUninstaller, "D:\\Tools\\Polaxenor\\UnInst.exe"},
      {kInstallProfile, "D:\\Tools\\Polaxenor\\QZPX.INI"},
  };
  for (const Case& c : cases) {
    char work[kPathBufferSize];
    ASSERT_EQ(ComposeInstallPath(work, "D:\\Tools\\Polaxenor\\", c.file), 0);
    EXPECT_STREQ(work, c.expected);
  }
}

TEST(ComposeInstallPathTest, RefusesWhatDoesNotFitWithoutWritingPastTheBuffer) {
  CutFilePrefix();
  const std::string target = "C:\\" + std::string(246, 't') + "\\";  // 250 characters
  char work[kPathBufferSize + 4];
  std::memset(work, 'Z', sizeof work);
  EXPECT_EQ(ComposeInstallPath(work, target.c_str(), kInstallMainProgram), 0);  // 258
  EXPECT_EQ(ComposeInstallPath(work, target.c_str(), kInstallProfile), 0);      // 258
  EXPECT_NE(ComposeInstallPath(work, target.c_str(), kInstallUninstaller), 0);  // 260
  EXPECT_STREQ(work, "");
  EXPECT_EQ(work[kPathBufferSize], 'Z');
}

TEST(TargetLeavesRoomTest, LeavesRoomForTheSeparatorAndTheLongestName) {
  CutFilePrefix();
  // The longest name is "UnInst.exe", 10 characters.
  struct Case {
    size_t length;
    bool trailing_separator;
    bool fits;
  };
  const Case cases[] = {
      {248, false, true},  {249, false, false}, {249, true, true},
      {250, true, false},  {3, true, true},     {259, false, false},
  };
  for (const Case& c : cases) {
    std::string target = "C:\\" + std::string(c.length - 3, 'd');
    if (c.trailing_separator) target.back() = '\\';
    EXPECT_EQ(TargetLeavesRoom(target.c_str()) != 0, c.fits) << c.length << c.trailing_separator;
  }
}

// The payload's longest name and the staged file's suffix behind the target:
// 259 characters in all, the target's '\\' included.
TEST(TargetHoldsPayloadTest, LeavesRoomForTheLongestEntryAndTheSuffix) {
  struct Case {
    size_t length;
    bool trailing_separator;
    size_t longest_entry;
    size_t staged_suffix;
    bool fits;
  };
  const Case cases[] = {
      {240, false, 14, 4, true},  {241, false, 14, 4, false}, {241, true, 14, 4, true},
      {242, true, 14, 4, false},  {244, false, 14, 0, true},  {245, false, 14, 0, false},
      {3, true, 256, 0, true},    {3, true, 253, 4, false},
  };
  for (const Case& c : cases) {
    std::string target = "C:\\" + std::string(c.length - 3, 'd');
    if (c.trailing_separator) target.back() = '\\';
    EXPECT_EQ(TargetHoldsPayload(target.c_str(), c.longest_entry, c.staged_suffix) != 0, c.fits)
        << c.length << (c.trailing_separator ? " with '\\', " : ", ") << c.longest_entry << " + " << c.staged_suffix;
  }
}

// The longest target the message names holds the payload and the installed
// names, and one character more does not.
TEST(TargetHoldsPayloadTest, TheLongestTargetNamedIsTheLastThatFits) {
  CutFilePrefix();
  const struct {
    size_t longest_entry;
    size_t staged_suffix;
  } cases[] = {{14, 4}, {2, 4}, {0, 0}, {200, 4}, {40, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.longest_entry << " + " << c.staged_suffix);
    const size_t longest = LongestTarget(c.longest_entry, c.staged_suffix);
    ASSERT_GT(longest, 3u);
    const std::string fits = "C:\\" + std::string(longest - 3, 'f');
    const std::string over = fits + "o";
    EXPECT_TRUE(TargetHoldsPayload(fits.c_str(), c.longest_entry, c.staged_suffix) && TargetLeavesRoom(fits.c_str()));
    EXPECT_FALSE(TargetHoldsPayload(over.c_str(), c.longest_entry, c.staged_suffix) && TargetLeavesRoom(over.c_str()));
  }
}

TEST(TargetHoldsPayloadTest, TheMessageNamesTheMostCharactersInTheInterfaceLanguage) {
  const struct {
    int32_t language;
    size_t longest_target;
    const char* text;
  } cases[] = {
      {kUiLanguageEnglish, 240, "The path is too long for the files to install. It may have at most 240 characters."},
      {kUiLanguageGerman, 7,
       "Der Pfad ist zu lang f\xFCr die zu installierenden Dateien. Er darf h\xF6" "chstens 7 Zeichen haben."},
      {kUiLanguageEnglish, 0, "The path is too long for the files to install. It may have at most 0 characters."},
      {kUiLanguageUnset, 240, ""},
  };
  const int32_t saved = UiLanguage;
  for (const auto& c : cases) {
    UiLanguage = c.language;
    char text[200];
    std::memset(text, 'Z', sizeof text);
    TargetTooLongText(c.longest_target, text, sizeof text);
    EXPECT_STREQ(c.text, text);
  }
  UiLanguage = saved;
}

// The one message for an extraction that failed without its own: no archive
// (2) and no memory (9, -1); none where the run showed its own messages or
// none is needed (0, 1, 3), and none while the interface language is unset.
TEST(ExtractFailureTextTest, OnlyNoArchiveAndNoMemorySpeak) {
  const char* const damaged[] = {"The setup file is damaged or incomplete.",
                                 "Die Setup-Datei ist besch\xE4" "digt oder unvollst\xE4" "ndig."};
  const char* const memory[] = {"There is not enough memory to install.",
                                "Der Speicher reicht f\xFC" "r die Installation nicht aus."};
  const struct {
    ExtractResult result;
    const char* const* texts;  // English, German; null: no message
  } cases[] = {{kExtractNoArchive, damaged}, {kExtractNoWindow, memory}, {kExtractNoCopyBuffer, memory},
               {kExtractOk, nullptr},        {kExtractEntryFailed, nullptr}, {kExtractBadChecksum, nullptr}};
  const int32_t saved = UiLanguage;
  for (const auto& c : cases) {
    UiLanguage = kUiLanguageUnset;
    EXPECT_EQ(nullptr, ExtractFailureText(c.result)) << c.result;
    for (int german = 0; german < 2; ++german) {
      UiLanguage = german ? kUiLanguageGerman : kUiLanguageEnglish;
      const char* text = ExtractFailureText(c.result);
      if (c.texts == nullptr) {
        EXPECT_EQ(nullptr, text) << c.result;
      } else {
        EXPECT_STREQ(c.texts[german], text) << c.result;
      }
    }
  }
  UiLanguage = saved;
}

// RunInstall on the dialog stand-in. UiLanguage stays unset, so no message
// box stops the test; the texts are the dialog driver's business.
class RunInstallTest : public RegistrySandbox {
 protected:
  void SetUp() override {
    RegistrySandbox::SetUp();
    CutFilePrefix();
    SetupInstance = GetModuleHandleA(nullptr);
    saved_language_ = UiLanguage;
    UiLanguage = kUiLanguageUnset;
    dialog_ = CreateDialogStandIn();
    folder_ = MakeScratchFolder("install");
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    UiLanguage = saved_language_;
    RemoveTree(folder_);
    RegistrySandbox::TearDown();
  }
  bool DirRecorded() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QZPolaxenor", 0, KEY_READ, &key) != ERROR_SUCCESS) {
      return false;
    }
    RegCloseKey(key);
    return true;
  }
  std::string RecordedDir() {
    char text[512] = "";
    DWORD size = sizeof text;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\QZPolaxenor", 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
    RegQueryValueExA(key, "Dir", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
    RegCloseKey(key);
    return text;
  }
  void ExpectDialogUntouched() {
    EXPECT_TRUE(ControlVisible(dialog_, IDC_START_MENU_BOX));
    EXPECT_TRUE(ControlVisible(dialog_, IDC_DESKTOP_BOX));
    EXPECT_FALSE(ControlVisible(dialog_, IDC_STATUS_LINE));
  }
  int32_t saved_language_ = 0;
  HWND dialog_ = nullptr;
  std::string folder_;
};

TEST_F(RunInstallTest, AnEmptyTargetDoesNothing) {
  SetErrorMode(0);
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, "");
  EXPECT_EQ(RunInstall(dialog_), kInstallEmptyTarget);
  EXPECT_FALSE(DirRecorded());
  EXPECT_EQ(GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
  ExpectDialogUntouched();
}

TEST_F(RunInstallTest, ATargetThatCannotBeCreatedIsRefused) {
  ASSERT_TRUE(WriteWholeFile(folder_ + "\\plain-file", "x"));
  // 249 characters leave no room for "\UnInst.exe": refused before any
  // level is made, though its parents could be created.
  std::string too_long = folder_ + "\\level\\";
  too_long += std::string(249 - too_long.size(), 'n');
  struct Case {
    std::string target;
    std::string must_not_exist;
  };
  const Case cases[] = {
      {folder_ + "\\plain-file\\sub", folder_ + "\\plain-file\\sub"},  // a file where a parent would be
      {too_long, folder_ + "\\level"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, c.target.c_str());
    EXPECT_EQ(RunInstall(dialog_), kInstallNoTarget);
    EXPECT_FALSE(PathExists(c.must_not_exist));
    EXPECT_FALSE(DirRecorded());
    ExpectDialogUntouched();
  }
  // The error mode is set for the rest of the process.
  EXPECT_NE(GetErrorMode() & SEM_FAILCRITICALERRORS, 0u);
}

TEST_F(RunInstallTest, AFailedExtractionLeavesTheTargetRecordedAndTheStatusLineShown) {
  // This test program carries no payload, so the extraction fails after the
  // target has been made (parents included) and recorded as typed.
  const std::string target = folder_ + "\\new\\levels";
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, target.c_str());
  CheckDlgButton(dialog_, IDC_START_MENU_BOX, BST_CHECKED);
  EXPECT_EQ(RunInstall(dialog_), kInstallExtractFailed);
  EXPECT_TRUE(PathExists(target));
  EXPECT_EQ(RecordedDir(), target);
  EXPECT_FALSE(ControlVisible(dialog_, IDC_START_MENU_BOX));
  EXPECT_FALSE(ControlVisible(dialog_, IDC_DESKTOP_BOX));
  EXPECT_TRUE(ControlVisible(dialog_, IDC_STATUS_LINE));
  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_START_MENU_BOX), static_cast<UINT>(BST_CHECKED)) << "state kept";
  // The uninstall record comes only after a successful extraction.
  HKEY key;
  EXPECT_NE(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QZ Polaxenor",
                          0, KEY_READ, &key),
            ERROR_SUCCESS);
}

TEST_F(RunInstallTest, AnExistingTargetIsUsedAsTypedWithItsSeparator) {
  const std::string target = folder_ + "\\";
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, target.c_str());
  EXPECT_EQ(RunInstall(dialog_), kInstallExtractFailed);
  EXPECT_EQ(RecordedDir(), target);
}

TEST_F(RunInstallTest, ALongerTextIsCutTo259Characters) {
  // 300 characters in the edit: the sequence sees the first 259, which are
  // too long for the installed names, and refuses without creating anything.
  const std::string text = folder_ + "\\" + std::string(300 - folder_.size() - 1, 'c');
  SetDlgItemTextA(dialog_, IDC_TARGET_EDIT, text.c_str());
  EXPECT_EQ(RunInstall(dialog_), kInstallNoTarget);
  EXPECT_FALSE(DirRecorded());
}

// ---- The line during a real extraction, by a clock of the test's own --------------

// One tick per look at the clock: the run's own pace, whatever the machine's.
DWORD fake_ticks = 0;
DWORD WINAPI FakeTickCount(void) { return ++fake_ticks; }

// Every text the status line took, with the tick it took it at.
struct LineChange {
  std::string text;
  DWORD at;
};
std::vector<LineChange> line_changes;
WNDPROC status_line_procedure = nullptr;

LRESULT CALLBACK RecordStatusLine(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_SETTEXT) line_changes.push_back({reinterpret_cast<const char*>(lparam), fake_ticks});
  return CallWindowProcA(status_line_procedure, window, message, wparam, lparam);
}

class StatusLineRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CutFilePrefix();
    saved_table_ = SaveLanguageTable();
    SetSelection(1, 1, 1);
    saved_language_ = UiLanguage;
    UiLanguage = kUiLanguageUnset;
    folder_ = MakeScratchFolder("status-line");
    dialog_ = CreateDialogStandIn();
    HWND status = GetDlgItem(dialog_, IDC_STATUS_LINE);
    status_line_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(status, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordStatusLine)));
    line_changes.clear();
    fake_ticks = 0;
  }
  void TearDown() override {
    DestroyWindow(dialog_);
    RemoveTree(folder_);
    UiLanguage = saved_language_;
    RestoreLanguageTable(saved_table_);
  }
  // Extracts the entries through the line with the fake clock.
  ExtractResult Run(const std::vector<ArchiveBlock>& entries) {
    ArchiveLayout layout = DefaultArchive();
    layout.blocks = entries;
    const Bytes archive = BuildArchive(layout);
    const std::string archive_path = folder_ + "\\setup.rar";
    EXPECT_TRUE(WriteWholeFile(archive_path, std::string(archive.begin(), archive.end())));
    std::string target = folder_ + "\\target";
    target.resize(target.size() + 2, '\0');
    StatusLine line;
    StartStatusLine(&line, dialog_);
    line.tick_count = FakeTickCount;
    return ExtractOnStatusLine(&line, archive_path.c_str(), &target[0]);
  }
  static ArchiveBlock Small(const char* name) { return StoredEntry(name, Bytes(name, name + std::strlen(name))); }

  SavedLanguageTable saved_table_;
  int32_t saved_language_ = 0;
  std::string folder_;
  HWND dialog_ = nullptr;
};

// Two small entries, then one of 256 pieces: its name comes up within the
// interval of the first change, though it came right behind the second. The
// line never changes sooner than the interval, and ends on the last entry.
TEST_F(StatusLineRunTest, ALongEntryShowsItsNameWithinTheInterval) {
  ASSERT_EQ(kExtractOk, Run({Small("A.TXT"), Small("B.TXT"), StoredEntry("LONG.DAT", Bytes(256 * kCopyStoredSize, 7)),
                             Small("LAST.TXT")}));
  ASSERT_GE(line_changes.size(), 2u);
  EXPECT_EQ("A.TXT", line_changes[0].text);
  EXPECT_EQ("LONG.DAT", line_changes[1].text) << "B.TXT came and went within the interval";
  // One tick a piece: the first piece at or after the interval shows it.
  EXPECT_LE(line_changes[1].at - line_changes[0].at, static_cast<DWORD>(kStatusIntervalMs) + 1);
  for (size_t i = 1; i < line_changes.size(); ++i) {
    EXPECT_GE(line_changes[i].at - line_changes[i - 1].at, static_cast<DWORD>(kStatusIntervalMs))
        << line_changes[i].text;
  }
  EXPECT_EQ("LAST.TXT", line_changes.back().text);
  EXPECT_EQ("LAST.TXT", ControlText(dialog_, IDC_STATUS_LINE));
}

// Entries that all come within the interval: the line shows the first at
// once and, when the run is over, the last, also when the run fails without
// a message (an entry of a version it does not extract).
TEST_F(StatusLineRunTest, TheLineEndsOnTheLastEntry) {
  ArchiveBlock unknown_version = Small("NEWER.TXT");
  unknown_version.version = 29;
  const struct {
    const char* what;
    std::vector<ArchiveBlock> entries;
    ExtractResult result;
    const char* last;
  } cases[] = {
      {"a run that succeeds", {Small("A.TXT"), Small("B.TXT"), Small("C.TXT")}, kExtractOk, "C.TXT"},
      {"a run that ends without a message", {Small("A.TXT"), Small("B.TXT"), unknown_version, Small("D.TXT")},
       kExtractEntryFailed, "NEWER.TXT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    line_changes.clear();
    fake_ticks = 0;
    EXPECT_EQ(c.result, Run(c.entries));
    ASSERT_EQ(2u, line_changes.size());
    EXPECT_EQ("A.TXT", line_changes[0].text);
    EXPECT_EQ(c.last, line_changes[1].text);
    RemoveTree(folder_ + "\\target");
  }
}

// The status line during a run: what it reads after each entry, piece of
// output or catch-up, for entries coming at the tick counts given. Pieces of
// output keep the line up: a waiting name comes up with the first piece once
// the interval has passed, never sooner; an entry shown at once drops the
// name that waited before it.
TEST(StatusLineTest, ChangesAtMostEveryIntervalAndCatchesUpOnTheNewest) {
  enum Kind { kEntry, kPiece, kCatchUp };
  struct Step {
    Kind kind;
    const char* entry;  // for kEntry
    DWORD at;
    const char* reads;
  };
  struct Script {
    const char* name;
    std::vector<Step> steps;
  };
  const DWORD wrap = 0xFFFFFFF0u;  // 16 ms before the tick count wraps
  const Script scripts[] = {
      {"the first entry is shown at once", {{kEntry, "QZPX", 5000, "QZPX"}}},
      {"sooner entries wait, the next after the interval is shown",
       {{kEntry, "A", 1000, "A"}, {kEntry, "B", 1010, "A"}, {kEntry, "C", 1049, "A"}, {kEntry, "D", 1050, "D"},
        {kEntry, "E", 1099, "D"}}},
      {"a catch-up shows the newest waiting entry",
       {{kEntry, "A", 1000, "A"}, {kEntry, "B", 1010, "A"}, {kEntry, "C", 1020, "A"}, {kCatchUp, nullptr, 1021, "C"}}},
      {"the interval starts again at a catch-up",
       {{kEntry, "A", 1000, "A"}, {kEntry, "B", 1010, "A"}, {kCatchUp, nullptr, 1040, "B"}, {kEntry, "C", 1060, "B"},
        {kEntry, "D", 1090, "D"}}},
      {"nothing waiting: a catch-up changes nothing",
       {{kEntry, "A", 1000, "A"}, {kCatchUp, nullptr, 1001, "A"}, {kEntry, "B", 1030, "A"},
        {kCatchUp, nullptr, 1031, "B"}, {kCatchUp, nullptr, 1032, "B"}}},
      {"across the wrap of the tick count",
       {{kEntry, "A", wrap, "A"}, {kEntry, "B", wrap + 10, "A"}, {kEntry, "C", wrap + 40, "A"},
        {kEntry, "D", wrap + 50, "D"}}},
      {"a long entry that came too soon shows with its pieces",
       {{kEntry, "A", 1000, "A"}, {kEntry, "LONG", 1010, "A"}, {kPiece, nullptr, 1020, "A"},
        {kPiece, nullptr, 1049, "A"}, {kPiece, nullptr, 1050, "LONG"}, {kPiece, nullptr, 1200, "LONG"}}},
      {"the interval starts again when a piece shows a name",
       {{kEntry, "A", 1000, "A"}, {kEntry, "B", 1001, "A"}, {kPiece, nullptr, 1060, "B"},
        {kEntry, "C", 1070, "B"}, {kPiece, nullptr, 1109, "B"}, {kPiece, nullptr, 1110, "C"}}},
      {"nothing waiting: pieces change nothing",
       {{kEntry, "A", 1000, "A"}, {kPiece, nullptr, 1100, "A"}, {kPiece, nullptr, 1200, "A"}}},
      {"an entry shown at once leaves nothing waiting",
       {{kEntry, "A", 1000, "A"}, {kEntry, "B", 1010, "A"}, {kEntry, "C", 1060, "C"},
        {kCatchUp, nullptr, 1061, "C"}, {kPiece, nullptr, 1200, "C"}}},
  };
  HWND dialog = CreateDialogStandIn();
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.name);
    SetDlgItemTextA(dialog, IDC_STATUS_LINE, "");
    StatusLine line;
    StartStatusLine(&line, dialog);
    for (const Step& step : script.steps) {
      if (step.kind == kEntry) ShowEntryOnStatusLine(&line, step.entry, step.at);
      else if (step.kind == kPiece) KeepUpStatusLine(&line, step.at);
      else CatchUpStatusLine(&line, step.at);
      EXPECT_EQ(ControlText(dialog, IDC_STATUS_LINE), step.reads)
          << (step.kind == kEntry ? step.entry : step.kind == kPiece ? "piece" : "catch-up") << " at " << step.at;
    }
  }
  DestroyWindow(dialog);
}

}  // namespace
