// The archive password the installer was built with.
#ifndef QZ_SETUP_WIN32_ARCHIVE_PASSWORD_H
#define QZ_SETUP_WIN32_ARCHIVE_PASSWORD_H

// The password as plain text (at most 127 characters; "" when the build has
// none). It is kept scrambled in the executable and unscrambled on the first
// call into a process-wide buffer.
const char* ArchivePassword(void);

#endif  // QZ_SETUP_WIN32_ARCHIVE_PASSWORD_H
