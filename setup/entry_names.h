// Which entry names make plain files inside the target folder on Windows:
// the one rule that the extraction run applies to every entry and that
// setup-pack applies to every file it packs.
#ifndef QZ_SETUP_ENTRY_NAMES_H
#define QZ_SETUP_ENTRY_NAMES_H

// Non-zero when the name (a relative path in the system's ANSI code page,
// 1252 for setup-pack, '\' or '/' between components, which are split as
// setup/paths.h splits them), joined to a folder, would not name a plain
// file inside it:
// - rooted ("\x"), or holding a character Windows does not allow in names:
//   < > : " | ? * and the control characters 1..31 (':' also covers a drive,
//   "C:x", and an NTFS stream, "x:y");
// - a component ending in '.' or ' ', which Windows drops (so "x." and "x"
//   are one file, and "..", "..." and ".. " climb out of the folder);
// - a component that is a device name: CON, PRN, AUX, NUL, CONIN$, CONOUT$,
//   CLOCK$, COM0..COM9, LPT0..LPT9 and COM and LPT with a superscript 1, 2
//   or 3, in any letter
//   case, alone or before a dot and an extension ("nul.txt", "COM1 .log").
int IsUnsafeEntryName(const char* name);

#endif  // QZ_SETUP_ENTRY_NAMES_H
