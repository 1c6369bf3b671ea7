// The --version text of the tools: the tool's own version and the product
// whose setup files it makes or reads.
#ifndef QZ_TOOLS_COMMON_TOOL_VERSION_H
#define QZ_TOOLS_COMMON_TOOL_VERSION_H

#include <cstdio>

// Writes "<tool> <tools' version>" and the product's name and version.
void PrintToolVersion(FILE* stream, const char* tool);

#endif  // QZ_TOOLS_COMMON_TOOL_VERSION_H
