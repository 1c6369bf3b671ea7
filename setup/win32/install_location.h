// The target directory the dialog offers first: the install directory an
// earlier run recorded, else the machine's program-files directory, else a
// program folder at the root of the Windows drive; the last two followed by
// the product's folder word.
#ifndef QZ_SETUP_WIN32_INSTALL_LOCATION_H
#define QZ_SETUP_WIN32_INSTALL_LOCATION_H

// Fills the PathBuffer out. A recorded "Dir" is offered exactly as recorded
// and its installed languages are detected (DetectInstalledLanguages). A
// program-files or Windows-drive text too long for "\Polaxenor" counts as
// absent, so the next source is taken; when none fits, out is empty.
void DefaultTarget(char* out);

// The Windows-drive fallback, given the Windows directory: its drive root
// (the text cut at its last '\'), then "Programme" when that exists there,
// else "Program Files". 0, or non-zero (out empty) when it does not fit.
int WindowsDriveFolder(const char* windows_dir, char* out);

// Appends '\' (unless present) and the product's folder word to a PathBuffer.
// 0, or non-zero (the text unchanged) when the result does not fit.
int AppendProductFolder(char* path);

#endif  // QZ_SETUP_WIN32_INSTALL_LOCATION_H
