// The archive password as both tools read it from a file, and its wiping.
//
// The rule: the password is the file's first line, without its line end (LF,
// or CR LF), 1 to 127 bytes; an empty first line, a longer one or one that
// holds a NUL byte is refused. Nothing after the first line is read.
#ifndef QZ_TOOLS_COMMON_PASSWORD_FILE_H
#define QZ_TOOLS_COMMON_PASSWORD_FILE_H

#include <cstddef>

enum {
  kPasswordFileMostBytes = 127,
  kPasswordFileBufferSize = kPasswordFileMostBytes + 1,  // with its NUL
};

// Results of ReadPasswordFile.
enum {
  kPasswordFileOk = 0,
  kPasswordFileUnreadable = 1,  // cannot be opened or read; errno says why
  kPasswordFileEmpty = 2,       // the first line is empty (or the file is)
  kPasswordFileTooLong = 3,     // more than 127 bytes
  kPasswordFileHasNul = 4,      // a NUL byte in the first line
};

// Reads the password from the file at path (a POSIX path as the user gave
// it) into password (kPasswordFileBufferSize bytes, NUL-terminated). On any
// result but kPasswordFileOk the buffer is wiped.
int ReadPasswordFile(const char* path, char* password);

// The one-line reason for a ReadPasswordFile result, for "prog: PATH: ..."
// messages: "cannot read the password file: <strerror>" and the like. Call
// it right after the read, while errno still holds the cause.
const char* PasswordFileProblem(int result);

// Overwrites count bytes with zeros in a way the compiler may not drop as a
// dead store: for passwords that are no longer needed.
void WipeSecret(void* bytes, size_t count);

#endif  // QZ_TOOLS_COMMON_PASSWORD_FILE_H
