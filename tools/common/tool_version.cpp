// The --version text of the tools.
#include "tools/common/tool_version.h"

#include "setup/product.h"

// Prints two lines, tool then product, to the caller's stream; tool must be a NUL-terminated
// string.
void PrintToolVersion(FILE* stream, const char* tool) {
  std::fprintf(stream, "%s %s\nfor the setup files of %s %s (RAR 2.0 archive, Win32 installer stub)\n", tool,
               QZ_TOOLS_VERSION, kProduct.dialog_name, kProduct.version_text);
}
