// The path rules every part of the installer applies to PathBuffer texts.
//
// All of them work in place on NUL-terminated ANSI texts of at most 259
// characters. '\' is the separator; '/' counts only where a rule says so.
// Texts are read character by character in the system's code page: in the
// double-byte code pages (932, 936, 949, 950) a lead byte and the byte
// behind it are one character, and a 0x5C there is no separator, as Windows
// reads the name ("Caf\xE9\\Docs" is one folder in code page 932). Every
// rule that splits a path into folders splits it here.
#ifndef QZ_SETUP_PATHS_H
#define QZ_SETUP_PATHS_H

#include <cstddef>
#include <cstdint>

// The position behind the character that starts at position i of the text:
// i + 2 for a lead byte of the system's code page (PortIsLeadByte) with a
// byte behind it, else i + 1.
size_t NextCharacter(const char* text, size_t i);

// Non-zero when the character at position i is a separator: '\', or with
// slash_too also '/', standing as a character of its own. Inline: the name
// rules ask it of every character of every entry's name.
inline int IsSeparatorAt(const char* text, size_t i, int slash_too) {
  return text[i] == '\\' || (slash_too && text[i] == '/');
}

// Non-zero when the text's last character is a '\' (not the second byte of
// a two-byte character).
int EndsInBackslash(const char* path);

// Appends '\' unless the text is empty or already ends in '\' (only '\'
// counts: "C:/x/" becomes "C:/x/\"; nor does the second byte of a two-byte
// character). The caller leaves room for it.
void AppendSeparator(char* path);

// AppendSeparator for a PathBuffer that may be full: returns 0 when the
// separator is there afterwards, non-zero when it did not fit.
int AppendSeparatorChecked(char* path, size_t size);

// Position just behind the last '\' or '/', or 0 when there is neither.
uint16_t NameOffset(const char* path);

// Cuts at the last '\' (or to the empty text when there is none); a cut at
// position 2 keeps the separator ("C:\WINDOWS" becomes "C:\").
void CutAtLastBackslash(char* path);

// Cuts at the last '\' or '/'; a separator at position 2 behind a drive
// letter and ':' stays ("D:\QZPX.EXE" becomes "D:\").
void CutAtLastSeparator(char* path);

// 0 when anything exists at the path, 2 when nothing does.
int ProbePath(const char* path);

// What MakeDirectoryPath did.
enum MakeDirectoryResult {
  kDirectoryMade = 0,        // created (also when, once the parents are made,
                             // the directory is found there: "C:\New\Dir\"
                             // with "C:\New" missing)
  kDirectoryRefused = 2,     // the first level failed for another reason than
                             // a missing parent, or the walk up reached a
                             // parent of 3 characters or fewer
  kDirectoryLastFailed = 3,  // parents were made but this level still failed
};

// Creates the directory and any missing parents.
MakeDirectoryResult MakeDirectoryPath(const char* path);

// Non-zero when the text is a full Windows path, one that names the same
// place whatever the current drive and directory: a drive letter, ':' and a
// separator ("C:\x", "C:/x"), or two separators ("\\server\share",
// "\\?\C:\x"). "C:x" (relative to drive C's current directory), "\x" (on
// the current drive) and "x" are not.
int IsFullPath(const char* path);

// Replaces the text (in a PathBuffer) by its full form when the system gives
// one that fits, and returns 0; otherwise the text stays, and the result is
// non-zero.
int MakeFullPath(char* path);

// Copies the texts first, second and third one after another into a buffer
// of `size` bytes.
// Returns 0 when the whole result fits, non-zero when it does not (the
// buffer then holds the empty text).
int ComposePath(char* out, size_t size, const char* first, const char* second,
                const char* third = "");

#endif  // QZ_SETUP_PATHS_H
