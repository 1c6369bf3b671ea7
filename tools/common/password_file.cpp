// Reading the archive password from a file, the one rule of both tools.
#include "tools/common/password_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

void WipeSecret(void* bytes, size_t count) {
  // Stores through a volatile pointer are side effects the compiler keeps,
  // whatever it knows about the buffer's later life.
  volatile unsigned char* byte = static_cast<volatile unsigned char*>(bytes);
  for (size_t i = 0; i < count; i++) byte[i] = 0;
}

int ReadPasswordFile(const char* path, char* password) {
  WipeSecret(password, kPasswordFileBufferSize);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return kPasswordFileUnreadable;
  // Unbuffered, so that no copy stays behind in the stream's buffer; the
  // line is short.
  std::setvbuf(file, nullptr, _IONBF, 0);
  // The longest password, the CR of a CR LF, and one byte to see a longer line.
  char line[kPasswordFileMostBytes + 2];
  size_t length = 0;
  int has_nul = 0, too_long = 0;
  int c;
  while ((c = std::fgetc(file)) != EOF && c != '\n') {
    if (length == sizeof line) {
      too_long = 1;
      break;
    }
    if (c == '\0') has_nul = 1;
    line[length++] = static_cast<char>(c);
  }
  const int read_failed = std::ferror(file);
  const int saved_errno = errno;
  std::fclose(file);
  if (length > 0 && line[length - 1] == '\r') length--;
  int result = kPasswordFileOk;
  if (read_failed) {
    errno = saved_errno;
    result = kPasswordFileUnreadable;
  } else if (too_long || length > kPasswordFileMostBytes) {
    result = kPasswordFileTooLong;
  } else if (has_nul) {
    result = kPasswordFileHasNul;
  } else if (length == 0) {
    result = kPasswordFileEmpty;
  } else {
    std::memcpy(password, line, length);
    password[length] = '\0';
  }
  WipeSecret(line, sizeof line);
  return result;
}

const char* PasswordFileProblem(int result) {
  static char unreadable[200];
  switch (result) {
    case kPasswordFileOk: return "";
    case kPasswordFileUnreadable:
      std::snprintf(unreadable, sizeof unreadable, "cannot read the password file: %s", std::strerror(errno));
      return unreadable;
    case kPasswordFileEmpty: return "the password file's first line, the password, is empty";
    case kPasswordFileTooLong: return "the password is longer than 127 bytes";
    default: return "the password holds a NUL byte";
  }
}
