// The usage error and the refused option's word, for both tools.
#include "tools/common/command_line.h"

#include <getopt.h>

#include <cstdio>
#include <cstring>

// Prints the two-line usage error and recovers the refused option from getopt's globals optind and
// optopt, so RefusedOptionWord must run before the next getopt_long call.
int UsageError(const char* tool, const char* problem, const char* word) {
  if (word != nullptr) {
    std::fprintf(stderr, "%s: %s '%s'\n", tool, problem, word);
  } else {
    std::fprintf(stderr, "%s: %s\n", tool, problem);
  }
  std::fprintf(stderr, "Try '%s --help' for more information.\n", tool);
  return kExitUsageError;
}

const char* RefusedOptionWord(char** argv, int before) {
  // Static, so the third byte stays the terminating zero; the next short option overwrites the
  // text.
  static char short_option[3];
  const char* word = optind > before ? argv[optind - 1] : argv[optind];
  if (word != nullptr && std::strncmp(word, "--", 2) == 0) return word;
  short_option[0] = '-';
  short_option[1] = static_cast<char>(optopt);
  return short_option;
}
