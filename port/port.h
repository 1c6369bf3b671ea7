// The one seam between the portable code and the operating system.
//
// Paths handed to these functions are Windows paths: '\' separates components
// ("C:\Program Files\Polaxenor\QZPX.EXE", or "\tmp\out\QZPX.EXE" on POSIX).
// Each port translates at this edge and nowhere else. Every port (port/posix,
// and port/win32 with the Windows build) keeps exactly the contracts here.
//
// One result convention: every call that can fail returns a PortResult,
// kPortOk (0) on success, and gives any value it finds as well through an
// out-parameter (a stream, a length, the bytes written). The calls that
// cannot fail are queries, which answer what stands somewhere (a kind) or a
// yes/no question, non-zero meaning yes, and say "query" in their comment;
// and the two that set the kept failure code, which return nothing.
#ifndef QZ_PORT_PORT_H
#define QZ_PORT_PORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>

// Results of the calls below that can fail.
enum PortResult : int {
  kPortOk = 0,
  kPortFailed = 1,        // any failure not named otherwise
  kPortPathNotFound = 3,  // PortCreateDirectory: a parent directory is missing
};

// Share modes of PortOpenShared, as the runtime's shared open takes them.
enum PortShare : int {
  kPortDenyReaders = 0,
  kPortDenyWriters = 1,
  kPortDenyNone = 2,
};

// Opens a buffered stream with the runtime's mode string ("rb", "w+b", ...).
// Opening for writing fails, as on Windows, when a read-only file (POSIX: no
// write permission bit) stands at the path. kPortOk with the stream in
// *stream, or kPortFailed with *stream null. The path that
// PortRunningProgramPath gives opens the running program's own file for
// reading, whatever characters its folders' names hold.
PortResult PortOpenShared(const char* path, const char* mode, int share, FILE** stream);

// The path of the running program's own file, written into out (size bytes),
// for PortOpenShared and for messages. kPortOk with its length in *length
// (when length is not null), or kPortFailed when it does not fit (out and
// *length then unchanged). On Windows it is the ANSI name (GetModuleFileNameA), which turns
// characters the code page lacks into '?' or look-alikes: PortOpenShared
// knows it and opens the file by its wide name (GetModuleFileNameW).
PortResult PortRunningProgramPath(char* out, size_t size, size_t* length);

// Creates a new, empty file and opens a stream on it for reading and writing,
// as PortOpenShared(path, "w+b", kPortDenyNone) does, but only where nothing
// stands at the path (O_EXCL, CREATE_NEW): a file, a folder or a link there
// (which is not followed) makes it fail, so that no byte ever goes through a
// link planted at the name. kPortOk with the stream in *stream, or
// kPortFailed with *stream null, whatever the reason.
PortResult PortCreateNew(const char* path, FILE** stream);

// Query: non-zero when anything (file, directory, other object, a link
// itself) exists at the path.
int PortExists(const char* path);

// Query: what stands at a path, looked at in one lookup without following a
// link.
enum PortPathKind : int {
  kPortNothing = 0,
  kPortPlainFile = 1,  // a file (a hard link too: it is a file of its own name)
  kPortFolder = 2,
  kPortLink = 3,       // POSIX: a symbolic link; Windows: any reparse point
  kPortOtherKind = 4,  // a device, a pipe, a socket
};
int PortPathKindOf(const char* path);

// Query: non-zero when the plain file at the path is read-only (Windows:
// FILE_ATTRIBUTE_READONLY; POSIX: no write permission bit), which Windows
// neither deletes nor renames over; the failure then kept for the message is
// the system's "access denied". 0 for anything else, or nothing, there.
int PortIsReadOnly(const char* path);

// Removes the plain file at the path, read-only or not: the run's own staged
// file, or one a killed run left. A link or a folder at the path is left
// alone (kPortFailed), and so is anything else that is no plain file.
PortResult PortDiscard(const char* path);

// Renames the file at `from` over `to` in one step, so that `to` names the
// old file until it names the new one. A plain file at `to` is replaced, one
// that is hidden or system included (Windows: those attributes are cleared
// first and put back when the rename still fails), but not a read-only one
// (POSIX: no write permission bit), as Windows refuses to delete it; a link
// at `to` is replaced itself, never what it points to. A folder at `to` is
// not replaced. kPortOk, or kPortFailed with both names as they were
// (Windows: another process holds the old file without letting it go).
PortResult PortReplaceFile(const char* from, const char* to);

// Renames a file or a folder to a name where nothing stands (POSIX
// renameat2 with RENAME_NOREPLACE, Windows MoveFileEx without
// MOVEFILE_REPLACE_EXISTING). kPortOk, or kPortFailed, anything at `to` left.
PortResult PortRenameNew(const char* from, const char* to);

// Removes an empty folder; anything else at the path stays (kPortFailed).
PortResult PortRemoveEmptyFolder(const char* path);

// Query: non-zero when a directory (or a link to one) exists at the path.
int PortIsDirectory(const char* path);

// Creates one directory level. kPortOk, kPortPathNotFound when a parent is
// missing, kPortFailed otherwise (exists already, no access, bad name).
PortResult PortCreateDirectory(const char* path);

// Deletes a file. Fails (kPortFailed) on a read-only file, as on Windows.
PortResult PortDelete(const char* path);

// Query: non-zero when the byte starts a two-byte character in the code page the
// system's names are in, so that the byte behind it (which may be 0x5C, '\')
// belongs to that character and separates nothing. Windows: a lead byte of
// the ANSI code page (IsDBCSLeadByte); the double-byte code pages 932, 936,
// 949 and 950 have them. POSIX: names are in code page 1252, which is what
// the port maps to UTF-8 at this edge, and which has none: always 0.
int PortIsLeadByte(unsigned char candidate);

// Query: non-zero when a link stands below `base` on the way to `path`: a component
// of path behind base (a folder in between, or the last component itself)
// that is a symbolic link on POSIX, or on Windows any reparse point
// (FILE_ATTRIBUTE_REPARSE_POINT: a junction, a symbolic link, a mount point),
// each seen as it is, without following it. base itself and the folders
// above it are not looked at: a target reached through a link is the user's
// choice. The walk ends at the first component that does not exist. path
// must begin with base (which ends in '\\'); non-zero also when it does not.
// Components are split as the path rules split them (NextCharacter in
// setup/paths.h): a '\' inside a two-byte character separates nothing.
int PortLinkBelow(const char* base, const char* path);

// Sets an existing file's last-write time to an MS-DOS time stamp (date in the
// high 16 bits, time in the low 16 bits) taken as local time; creation and
// access times stay. kPortFailed when the file cannot be opened for writing
// (missing, read-only) or the stamp does not convert.
PortResult PortSetDosTime(const char* path, uint32_t dos_time);

// Sets DOS-style attributes (0x01 read-only, 0x02 hidden, 0x04 system,
// 0x20 archive). On POSIX only read-only has a meaning: with it every write
// permission bit of a file is cleared, without it the owner's write bit is
// set; a folder is left as it is (Windows keeps no file out of a folder for
// its read-only attribute). kPortOk, or kPortFailed when the system refused
// or nothing stands at the path; POSIX leaves a link there alone (kPortFailed).
PortResult PortSetAttributes(const char* path, uint32_t attributes);

// PortSetDosTime and PortSetAttributes for an output file that is still open:
// writes out what the stream (opened for writing by PortCreateNew or
// PortOpenShared) still buffers, then sets the last-write time and the attributes through the
// stream's own handle (POSIX: its descriptor), without opening the file
// again; the stream stays open, and the time set is the last write. The
// attributes are only set where they differ from what a freshly created file
// has: the archive attribute alone (POSIX: a mode with the owner's write
// bit). kPortOk, or kPortFailed when the buffer could not be written out, the
// stamp does not convert or the system refused; what could be set is set.
PortResult PortStampOutput(FILE* stream, uint32_t dos_time, uint32_t attributes);

// The full form of a path, written into out (size bytes). kPortOk with its
// length in *length (when length is not null), or kPortFailed when it fails
// or does not fit; out and *length are then unchanged.
PortResult PortFullPath(const char* path, char* out, size_t size, size_t* length);

// A path as the platform's user gives it (POSIX: UTF-8 with '/') in the
// system's form, into out (size bytes). kPortOk, or kPortFailed when it does
// not fit or has a character the ANSI code page lacks.
PortResult PortSystemPath(const char* native, char* out, size_t size);

// System text (a name, or with is_path a path) as the platform's user reads
// it (POSIX: UTF-8, paths with '/'), into out (size bytes). kPortOk, or
// kPortFailed when it does not fit.
PortResult PortUserText(const char* system_text, int is_path, char* out, size_t size);

// Query: non-zero when the stream is an interactive terminal.
int PortIsTerminal(FILE* stream);

// ---- Why a file call failed ----------------------------------------------------
// The file calls above that create, open, write, delete or stamp something
// keep the system's code for their failure (Windows: GetLastError, the C
// runtime's _doserrno; POSIX: errno), taken where the call fails; a call that
// succeeds leaves the kept code alone. The kept code belongs to the thread.
// A caller forgets it before a step and asks for the text after it, so that
// the text says why that step failed, or that it failed by no system call.

// Forgets the kept code.
void PortForgetFailure(void);

// Keeps "the file exists" (POSIX EEXIST, Windows ERROR_FILE_EXISTS) as the
// code: the reason of a refusal the caller makes itself because something
// stands at a name it will not replace (a link, a folder).
void PortKeepExists(void);

// The system's words for the kept code, in the system's language and without
// a line end ("There is not enough space on the disk."; POSIX: strerror),
// into out (size bytes). kPortOk, or kPortFailed with out "" when no code is
// kept or the system has no text for it.
PortResult PortFailureText(char* out, size_t size);

// Writes count bytes to the stream as fwrite does, the bytes written into
// *written. kPortOk when all went, or kPortFailed with the reason kept.
PortResult PortWriteStream(FILE* stream, const void* bytes, size_t count, size_t* written);

// Writes out what the stream buffers, as fflush does: kPortOk, or kPortFailed
// with the reason kept.
PortResult PortFlushStream(FILE* stream);

#endif  // QZ_PORT_PORT_H
