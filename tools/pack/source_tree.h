// The product folder as the packer sees it: every regular file with the name
// it gets in the archive ('\' separators, 8-bit ANSI, at most 259 bytes), its
// size, MS-DOS time stamp and attributes, in the order of the archive.
#ifndef QZ_TOOLS_PACK_SOURCE_TREE_H
#define QZ_TOOLS_PACK_SOURCE_TREE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

struct SourceFile {
  std::string path;         // where to read it
  std::string display;      // the relative path as given, for messages
  std::string name;         // the archive name (Windows-1252 bytes, '\')
  uint64_t size;
  uint32_t dos_time;
  uint32_t attributes;      // 0x01 without any write permission, else 0x20
};

// How the product folder is collected.
struct CollectRules {
  int follow_links;    // take what symbolic links point to; without it a link is an error
  int64_t clamp_time;  // caps every time stamp; 0 none
  int utc;             // time stamps as UTC instead of local time
  // Files that are never packed, by device and inode: OUT and the run's
  // temporary, should they lie inside the folder.
  std::vector<std::pair<uint64_t, uint64_t>> skip_files;
  // Nor files in this folder (device, inode) whose name begins with
  // skip_name_prefix: the temporaries of other runs for the same OUT.
  std::pair<uint64_t, uint64_t> skip_folder;
  std::string skip_name_prefix;  // "" none
};

// Collects the files under source_dir: in name order (bytes compared with
// ASCII letters folded to lower case), or in the order of the list file (one
// relative path a line, '/' or '\' separators) when order_path is not null.
// Symbolic links are refused unless followed, dangling ones always; FIFOs,
// sockets and devices are refused; so are two names that Windows holds for
// the same (it ignores case). 0 on success, otherwise 1 with a message
// naming the file.
int CollectSourceFiles(const char* source_dir, const char* order_path, const CollectRules* rules,
                       std::vector<SourceFile>* files, std::string* message);

// The archive name of a relative path: UTF-8 to Windows-1252, '/' to '\'.
// 0 on success; 1 when a character has no 8-bit ANSI form or is not allowed
// in a Windows name; 2 when the name passes 259 bytes.
int ArchiveName(const std::string& relative, std::string* name);

// An archive name with its letters in upper case as Windows compares file
// names: ASCII and the letters of code page 1252 that have a capital.
std::string WindowsFoldedName(const std::string& name);

// MS-DOS time stamp of a moment, in local time or with utc in UTC; moments
// outside 1980..2107 are held at the nearest end.
uint32_t DosTimeOfMoment(int64_t seconds_since_1970, int utc);

// SOURCE_DATE_EPOCH: 0 when unset, 1 with *moment when it is a number, -1
// when it is set but not a number.
int ReadSourceDateEpoch(int64_t* moment);

#endif  // QZ_TOOLS_PACK_SOURCE_TREE_H
