// The installer stub the setup file starts with: a Windows PE executable that
// ends with its last section (or its certificate or symbol table). Anything
// behind that is appended data, and a stub that carries some is refused; so
// is a stub in which the installer's archive scan would find an archive first,
// or one so large that the scan would not reach the archive behind it.
#ifndef QZ_TOOLS_PACK_STUB_CHECK_H
#define QZ_TOOLS_PACK_STUB_CHECK_H

#include <cstddef>
#include <string>

// 0 when the stub can carry the archive; otherwise 1 with a reason.
int CheckStub(const unsigned char* bytes, size_t size, std::string* reason);

#endif  // QZ_TOOLS_PACK_STUB_CHECK_H
