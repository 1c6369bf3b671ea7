// The rule for entry names that make plain files inside the target on
// Windows, shared by the extraction run and setup-pack: one line per case.
#include <gtest/gtest.h>

#include "setup/entry_names.h"

namespace {

struct NameCase {
  const char* name;  // code page 1252, as the archive stores it
  int unsafe;
};

const NameCase kNames[] = {
    // Plain names, also ones that only look like the refused kinds.
    {"QZPX.EXE", 0},
    {"help\\INDEX.TXT", 0},
    {"samples/data/Messreihe_532nm.csv", 0},
    {".hidden", 0},
    {"..x", 0},
    {"a..b.txt", 0},
    {"a b.txt", 0},
    {"caf\xE9 \x80.txt", 0},  // e acute and the euro sign
    {"CONSOLE.TXT", 0},
    {"xnul.txt", 0},
    {"AUXILIARY", 0},
    {"COM10", 0},
    {"LPT", 0},
    {"COM\xB4.txt", 0},  // an acute accent, no digit
    {"COM\xB9\xB9", 0},
    {"nul_x\\y", 0},
    {" CON", 0},  // Windows keeps leading blanks
    {"x\x7F", 0},
    // Rooted, or a character Windows forbids in names.
    {"\\x", 1},
    {"/x", 1},
    {"C:x", 1},
    {"C:\\x", 1},
    {"QZPX.EXE:stream", 1},
    {"sub\\a:b\\c", 1},
    {"a<b", 1},
    {"a>b", 1},
    {"a\"b", 1},
    {"a|b", 1},
    {"what?", 1},
    {"star*", 1},
    {"\x01x", 1},
    {"tab\tx", 1},
    {"x\x1F", 1},
    // A component ending in a dot or a blank, which Windows drops.
    {"notes.", 1},
    {"trailing ", 1},
    {"dir.\\x", 1},
    {"dir \\x", 1},
    {"dir\\.\\f", 1},
    {"..", 1},
    {"..\\x", 1},
    {"sub/../x", 1},
    {"...\\x", 1},
    {".. /x", 1},
    // Device names, in any case, with or without an extension, as a folder.
    {"CON", 1},
    {"con", 1},
    {"Prn.txt", 1},
    {"aux.hlp", 1},
    {"help\\AUX.HLP", 1},
    {"nul.txt", 1},
    {"NUL.tar.gz", 1},
    {"sub\\COM1", 1},
    {"COM1\\x.txt", 1},
    {"com9.log", 1},
    {"COM0", 1},
    {"lpt1.txt", 1},
    {"LPT9", 1},
    {"LPT0.x", 1},
    {"COM\xB9", 1},
    {"com\xB2.txt", 1},
    {"Lpt\xB3", 1},
    {"sub\\LPT\xB9.dat", 1},
    // The console's input and output and the clock, devices as well.
    {"CONIN$", 1},
    {"conout$", 1},
    {"Clock$", 1},
    {"CONIN$.txt", 1},
    {"sub\\CONOUT$\\x", 1},
    {"CONIN", 0},
    {"CONOUT$$", 0},
    {"CLOCK", 0},
    {"$CLOCK$", 0},
    // Blanks and dots that Windows drops before the extension.
    {"CON .txt", 1},
    {"nul  .txt", 1},
    {"COM1..log", 1},
    {"aux. .x", 1},
    {"CON        .txt", 1},  // blanks past the longest device name
    // Each component by itself: a dot or a device in one says nothing of the next.
    {"a.txt\\CON", 1},
    {"x.y\\Aux.z", 1},
    {"CONSOLE\\x.txt", 0},
    {"a.b\\c d", 0},
};

TEST(EntryNames, EveryCaseAsWindowsStoresIt) {
  for (const NameCase& c : kNames) {
    EXPECT_EQ(c.unsafe, IsUnsafeEntryName(c.name)) << c.name;
  }
}

}  // namespace
