// Files and folders for the Windows tests, the installer's units and the
// dialog driver's scenarios alike: scratch folders, whole-file reads and
// writes, and the removal of a tree. The Win32 counterpart of
// tests/support/test_files.h; paths are Windows paths with '\'.
#ifndef QZ_TESTS_WIN32_TEST_FILES_H
#define QZ_TESTS_WIN32_TEST_FILES_H

#include <string>

// A fresh folder under the temporary directory, its name made of the tag,
// the process and a serial number; removed with RemoveTree.
std::string MakeScratchFolder(const char* tag);

// Deletes a file, or a folder and everything in it, read-only files and
// folders included. A link (any reparse point) is removed itself and never
// followed, so nothing outside the tree goes with it. A missing path is fine.
void RemoveTree(const std::string& path);

bool PathExists(const std::string& path);

// Creates or replaces the file with exactly these bytes; false on failure.
bool WriteWholeFile(const std::string& path, const std::string& bytes);

// The whole file into *bytes; false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// The system's own words for an error code, as FormatMessageA gives them in
// the system's language, without the line end: what a message that names the
// cause of a failed file call must say.
std::string SystemErrorText(unsigned long code);

// Makes a symbolic link of the host at `link` naming `target` (both Windows
// paths of the Wine machine, in the ANSI code page; the link's name is what
// follows its last separator, read in that code page): Wine shows a host
// link to a folder as a folder with FILE_ATTRIBUTE_REPARSE_POINT, and its own
// CreateSymbolicLinkA makes nothing. False when this is no Wine or the link
// does not come.
bool MakeHostLink(const std::string& target, const std::string& link);

#endif  // QZ_TESTS_WIN32_TEST_FILES_H
