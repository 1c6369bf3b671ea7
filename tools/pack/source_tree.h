// The product folder as the packer sees it: every regular file with the name
// it gets in the archive ('\' separators, 8-bit ANSI, at most 259 bytes), its
// size, MS-DOS time stamp and attributes, in the order of the archive.
#ifndef QZ_TOOLS_PACK_SOURCE_TREE_H
#define QZ_TOOLS_PACK_SOURCE_TREE_H

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct SourceFile {
  std::string path;         // where to read it
  std::string display;      // the relative path as given, for messages
  std::string name;         // the archive name (Windows-1252 bytes, '\')
  uint64_t size;
  uint32_t dos_time;
  uint32_t attributes;      // 0x01 without any write permission, else 0x20
};

// Collects the files under source_dir: in name order (bytes compared with
// ASCII letters folded to lower case), or in the order of the list file (one
// relative path a line, '/' or '\' separators) when order_path is not null.
// `clamp_time` (0 = none) caps every time stamp. 0 on success, otherwise 1
// with a message naming the file.
int CollectSourceFiles(const char* source_dir, const char* order_path, int64_t clamp_time,
                       std::vector<SourceFile>* files, std::string* message);

// The archive name of a relative path: UTF-8 to Windows-1252, '/' to '\'.
// 0 on success; 1 when a character has no 8-bit ANSI form or is not allowed
// in a Windows name; 2 when the name passes 259 bytes.
int ArchiveName(const std::string& relative, std::string* name);

// MS-DOS time stamp (local time) of a moment; moments outside 1980..2107 are
// held at the nearest end.
uint32_t DosTimeOfMoment(int64_t seconds_since_1970);

// SOURCE_DATE_EPOCH: 0 when unset, 1 with *moment when it is a number, -1
// when it is set but not a number.
int ReadSourceDateEpoch(int64_t* moment);

#endif  // QZ_TOOLS_PACK_SOURCE_TREE_H
