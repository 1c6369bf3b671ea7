// What the two tools' command lines share: the short usage error of the GNU
// tools and the word getopt_long refused.
#ifndef QZ_TOOLS_COMMON_COMMAND_LINE_H
#define QZ_TOOLS_COMMON_COMMAND_LINE_H

// The usage error's exit status, the same in both tools.
enum { kExitUsageError = 64 };

// Writes "<tool>: <problem> '<word>'" (without the word when it is null) and
// "Try '<tool> --help' for more information." on standard error. Returns
// kExitUsageError.
int UsageError(const char* tool, const char* problem, const char* word);

// The option getopt_long just refused (an unknown one, or one without its
// value), as the user wrote it: a long one whole, a short one by its letter
// (it may stand inside a group such as -qx). `before` is optind before the
// call: a word that getopt_long finished lies behind it, one it is still
// inside stands at optind.
const char* RefusedOptionWord(char** argv, int before);

#endif  // QZ_TOOLS_COMMON_COMMAND_LINE_H
