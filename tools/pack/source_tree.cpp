// Collecting the product folder: names, order, time stamps and attributes.
#include "tools/pack/source_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <system_error>
#include <vector>

#include "port/port.h"
#include "setup/entry_names.h"

namespace fs = std::filesystem;

// Turns a folder on disk into the ordered list of files to pack, each with its archive name, size,
// time stamp and attributes. CollectSourceFiles drives it: WalkFolder gathers the files
// recursively, the list is sorted and checked for names that clash on Windows, and an order list,
// if given, then rearranges it. The first problem ends the collection with a nonzero result and a
// text in the shared message string, and the file list may then be partly filled.
enum { kNameLimit = 259 };

// Returns 0 when the name can be used, 1 when it cannot be converted or is not allowed, and 2 when
// it is too long. After 1 the name is empty; after 2 it still holds the long name.
int ArchiveName(const std::string& relative, std::string* name) {
  name->clear();
  // The port turns the UTF-8 name into the system's code page and '/' into
  // '\'; a character the code page lacks fails there. A '\' inside a POSIX
  // name would split it, so it is refused like the characters Windows does
  // not allow in a name.
  if (relative.find('\\') != std::string::npos) return 1;
  std::vector<char> converted(4 * relative.size() + 1);
  if (PortSystemPath(relative.c_str(), converted.data(), converted.size()) != kPortOk) return 1;
  // Names the installer would refuse (devices, streams, names Windows cuts
  // short) are refused here already, by the installer's own rule.
  if (IsUnsafeEntryName(converted.data())) return 1;
  name->assign(converted.data());
  // The length is counted after conversion, in bytes of the code page: 259 passes, 260 does not.
  return name->size() > kNameLimit ? 2 : 0;
}

// Packs a date from the top bit down as year since 1980, month, day, hour, minute and half
// seconds. For example, 2024-03-15 10:30:45 becomes 0x586F53D6; the odd second is lost, as 45 / 2
// is stored as 22.
uint32_t DosTimeOfMoment(int64_t seconds_since_1970, int utc) {
  std::time_t moment = static_cast<std::time_t>(seconds_since_1970);
  std::tm broken_down;
  const std::tm* local = utc ? gmtime_r(&moment, &broken_down) : localtime_r(&moment, &broken_down);
  // tm_year counts from 1900, so 80 is 1980, the earliest year the format holds. Earlier times,
  // and those the system cannot convert, become its first day.
  if (local == nullptr || local->tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00
  // The year has seven bits, so 2107 is the last one; later times become its last storable moment,
  // 23:59:58 on 31 December.
  if (local->tm_year > 80 + 127) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(local->tm_year - 80) << 25) | (static_cast<uint32_t>(local->tm_mon + 1) << 21) |
         (static_cast<uint32_t>(local->tm_mday) << 16) | (static_cast<uint32_t>(local->tm_hour) << 11) |
         (static_cast<uint32_t>(local->tm_min) << 5) | (static_cast<uint32_t>(local->tm_sec > 59 ? 59 : local->tm_sec) / 2);
}

// Returns 1 with the moment set, 0 when the variable is unset or empty, and -1 for text that is
// not wholly a number or is negative. The moment is written only with 1.
int ReadSourceDateEpoch(int64_t* moment) {
  const char* text = std::getenv("SOURCE_DATE_EPOCH");
  if (text == nullptr || *text == '\0') return 0;
  char* end = nullptr;
  long long value = std::strtoll(text, &end, 10);
  if (end == text || *end != '\0' || value < 0) return -1;
  *moment = value;
  return 1;
}

// Name order: ASCII letters folded to lower case, then the plain bytes.
static bool NameBefore(const SourceFile& a, const SourceFile& b) {
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; i++) {
    unsigned char x = static_cast<unsigned char>(a.name[i]);
    unsigned char y = static_cast<unsigned char>(b.name[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return x < y;
  }
  // Names equal after folding are ordered by length, then by their raw bytes, so even "A.txt" and
  // "a.txt" have a fixed order that does not depend on how the directory lists them.
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

// Size, time stamp and attributes of a regular file from its stat record.
static int Describe(SourceFile* file, const struct stat& info, const CollectRules* rules, std::string* message) {
  file->size = static_cast<uint64_t>(info.st_size);
  // The largest size accepted is 2 GiB less one byte.
  if (file->size > 0x7FFFFFFFull) {
    *message = file->display + ": larger than 2 GiB, which the archive cannot hold";
    return 1;
  }
  int64_t seconds = static_cast<int64_t>(info.st_mtime);
  // The clamp only lowers later times; older files keep their own stamp, and a clamp_time of 0 or
  // less switches it off.
  if (rules->clamp_time > 0 && seconds > rules->clamp_time) seconds = rules->clamp_time;
  file->dos_time = DosTimeOfMoment(seconds, rules->utc);
  // A file that nobody may write gets the DOS read-only attribute, any other the archive
  // attribute.
  file->attributes = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 ? 0x01 : 0x20;
  return 0;
}

// Reads one path a line and brings it to the form of the walk's display names: ".\bin\a.exe"
// followed by blanks and a carriage return becomes "bin/a.exe". Blank lines are dropped, while
// leading blanks stay part of the name.
static int ReadOrderList(const char* order_path, std::vector<std::string>* lines, std::string* message) {
  FILE* list = std::fopen(order_path, "rb");
  if (list == nullptr) {
    *message = std::string(order_path) + ": cannot open the order list";
    return 1;
  }
  std::string line;
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c;
  auto finish_line = [&]() {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) {
      for (char& ch : line) {
        if (ch == '\\') ch = '/';
      }
      while (line.rfind("./", 0) == 0) line.erase(0, 2);
      lines->push_back(line);
    }
    line.clear();
  };
  while ((c = std::fgetc(list)) != EOF) {
    if (c == '\n') {
      finish_line();
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  // Takes a last line that has no line break; after a final line break the line is empty and adds
  // nothing.
  finish_line();
  std::fclose(list);
  return 0;
}

// Folds to upper case by Windows-1252 bytes, so it must be given converted archive names, not
// UTF-8. The result serves only for comparing.
std::string WindowsFoldedName(const std::string& name) {
  std::string folded = name;
  for (char& ch : folded) {
    unsigned char c = static_cast<unsigned char>(ch);
    // In this range small letters lie 0x20 above their capitals, as 0xFC (ü) above 0xDC (Ü). 0xF7
    // is the division sign, not a letter, and must stay as it is.
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) {
      c = static_cast<unsigned char>(c - 0x20);
    } else if (c == 0x9A || c == 0x9C || c == 0x9E) {  // š, œ, ž
      c = static_cast<unsigned char>(c - 0x10);
    } else if (c == 0xFF) {  // ÿ
      c = 0x9F;
    }
    ch = static_cast<char>(c);
  }
  return folded;
}

namespace {

typedef std::pair<uint64_t, uint64_t> FileIdentity;  // device, inode

// State shared by all levels of the recursion. The rules, the list and the message belong to the
// caller of CollectSourceFiles and must outlive the walk.
struct Walk {
  const CollectRules* rules;
  std::string root_real;               // the folder's canonical path, for "inside" or "outside"
  std::set<FileIdentity> open_folders;  // the folders on the way down: a link back to one is a loop
  std::vector<SourceFile>* files;
  std::string* message;
};

const char* KindOfSpecialFile(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode) || S_ISCHR(mode)) return "a device";
  return "neither a file nor a folder";
}

// What a symbolic link points to, and whether that lies inside the folder.
std::string LinkTarget(const Walk* walk, const std::string& path) {
  std::error_code error;
  std::string target = fs::read_symlink(path, error).string();
  // The weak form accepts a path whose end does not exist, so a dangling link can be described
  // too.
  fs::path resolved = fs::weakly_canonical(fs::path(path), error);
  const std::string real = resolved.string();
  // The added '/' keeps a neighbour such as /data/app2 from counting as inside /data/app.
  const int inside = !error && real.compare(0, walk->root_real.size() + 1, walk->root_real + "/") == 0;
  return "to " + target + (inside ? ", inside the folder" : ", outside the folder");
}

// Goes down depth first and returns 1 at the first problem, with the message set. The caller must
// have put folder_identity into open_folders already.
int WalkFolder(Walk* walk, const std::string& folder, const std::string& relative, FileIdentity folder_identity) {
  const CollectRules* rules = walk->rules;
  // The prefix rule holds only in this one folder; files with such names elsewhere are packed.
  const int skip_temporaries = !rules->skip_name_prefix.empty() && folder_identity == rules->skip_folder;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  // A failed increment also ends the loop, so the error is looked at again after it; otherwise a
  // half-read folder would pass for a complete one.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string path = entries->path().string();
    const std::string name = entries->path().filename().string();
    const std::string display = relative.empty() ? name : relative + "/" + name;
    struct stat info;
    // lstat looks at the link itself; for a link, the stat below replaces info with the target's
    // record, and the checks that follow then apply to the target.
    if (lstat(path.c_str(), &info) != 0) {
      *walk->message = display + ": cannot look at it: " + std::strerror(errno);
      return 1;
    }
    if (S_ISLNK(info.st_mode)) {
      // Done before stat, because the file system calls in here could overwrite the errno that the
      // message reports.
      const std::string target = LinkTarget(walk, path);
      if (stat(path.c_str(), &info) != 0) {
        *walk->message = display + ": a dangling symbolic link (" + target + "): " + std::strerror(errno);
        return 1;
      }
      if (!rules->follow_links) {
        *walk->message = display + ": a symbolic link (" + target +
                         "); give --follow-links to pack what it points to, or remove it";
        return 1;
      }
    }
    const FileIdentity identity(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
    if (S_ISDIR(info.st_mode)) {
      // Only folders between the top and here are in the set. A link in a/b back to a is therefore
      // a loop, while two links to one folder side by side are both followed.
      if (!walk->open_folders.insert(identity).second) {
        *walk->message = display + ": a link loop: the folder holds itself";
        return 1;
      }
      if (WalkFolder(walk, path, display, identity) != 0) return 1;
      walk->open_folders.erase(identity);
      continue;
    }
    // Has to come before the open below: opening a FIFO for reading would wait for a writer.
    if (!S_ISREG(info.st_mode)) {
      *walk->message = display + ": " + KindOfSpecialFile(info.st_mode) + "; only files and folders can be packed";
      return 1;
    }
    const std::vector<FileIdentity>& skip = rules->skip_files;
    // Compared by device and inode, so a file to skip is recognised under any path or hard link.
    // Skipping comes before the access and name checks, so such a file cannot fail the run.
    if (std::find(skip.begin(), skip.end(), identity) != skip.end()) continue;
    if (skip_temporaries && name.compare(0, rules->skip_name_prefix.size(), rules->skip_name_prefix) == 0) continue;
    // A file that cannot be read is said now, with the system's reason,
    // rather than by a parse thread in the middle of the run.
    const int readable = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (readable < 0) {
      *walk->message = display + ": cannot read it: " + std::strerror(errno);
      return 1;
    }
    close(readable);
    SourceFile file;
    file.path = path;
    file.display = display;
    int naming = ArchiveName(file.display, &file.name);
    if (naming == 1) {
      *walk->message = file.display + ": the name has characters outside 8-bit ANSI (Windows-1252) or not allowed in Windows names";
      return 1;
    }
    if (naming == 2) {
      *walk->message = file.display + ": the name is longer than 259 bytes";
      return 1;
    }
    if (Describe(&file, info, rules, walk->message) != 0) return 1;
    walk->files->push_back(file);
  }
  if (error) {
    *walk->message = (relative.empty() ? folder : relative) + ": cannot read the folder: " + error.message();
    return 1;
  }
  return 0;
}

// Two names Windows takes for one (it ignores case), a file's or a folder's
// on the way to another file: the second would replace the first, or could
// not be made.
int FindCaseClash(const std::vector<SourceFile>& files, std::string* message) {
  // The pointers lead into the caller's vector, which must not change while the map is in use.
  std::map<std::string, const SourceFile*> by_folded;
  for (const SourceFile& file : files) {
    auto placed = by_folded.emplace(WindowsFoldedName(file.name), &file);
    if (!placed.second) {
      *message = placed.first->second->display + " and " + file.display +
                 ": the same name on Windows, which ignores case; rename one";
      return 1;
    }
  }
  // A second pass, since every file name must be in the map before folders are looked up. For
  // "lib\x64\a.dll" it tries "lib" and "lib\x64", so a file named "LIB" is found as a clash.
  for (const SourceFile& file : files) {
    for (size_t cut = file.name.find('\\'); cut != std::string::npos; cut = file.name.find('\\', cut + 1)) {
      auto found = by_folded.find(WindowsFoldedName(file.name.substr(0, cut)));
      if (found != by_folded.end()) {
        *message = found->second->display + " and " + file.display +
                   ": a file and a folder of the same name on Windows, which ignores case; rename one";
        return 1;
      }
    }
  }
  return 0;
}

}  // namespace

// Returns 0 with the list complete, or 1 with the message set. Without an order list the files
// stay in name order.
int CollectSourceFiles(const char* source_dir, const char* order_path, const CollectRules* rules,
                       std::vector<SourceFile>* files, std::string* message) {
  files->clear();
  std::error_code error;
  fs::path root(source_dir);
  struct stat info;
  if (stat(source_dir, &info) != 0) {
    *message = std::string(source_dir) + ": cannot read the folder: " + std::strerror(errno);
    return 1;
  }
  if (!S_ISDIR(info.st_mode)) {
    *message = std::string(source_dir) + ": not a folder";
    return 1;
  }
  Walk walk;
  walk.rules = rules;
  walk.root_real = fs::weakly_canonical(root, error).string();
  const FileIdentity root_identity(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
  // WalkFolder enters only subfolders into the set, so the top has to be added here for a link
  // back to it to be noticed.
  walk.open_folders.insert(root_identity);
  walk.files = files;
  walk.message = message;
  // The folder's own path leads every file's; without a trailing '/'.
  std::string top = source_dir;
  while (top.size() > 1 && top.back() == '/') top.pop_back();
  if (WalkFolder(&walk, top, "", root_identity) != 0) return 1;
  std::sort(files->begin(), files->end(), NameBefore);
  // Checked after sorting, so the clash reported does not depend on directory order. It also
  // ensures that names are unique, which the by_name map below relies on.
  if (FindCaseClash(*files, message) != 0) return 1;
  if (order_path == nullptr) return 0;

  std::vector<std::string> lines;
  if (ReadOrderList(order_path, &lines, message) != 0) return 1;
  std::map<std::string, size_t> by_name;
  for (size_t i = 0; i < files->size(); i++) by_name[(*files)[i].name] = i;
  std::vector<SourceFile> ordered;
  std::vector<char> taken(files->size(), 0);
  for (const std::string& line : lines) {
    std::string name;
    // Each line goes through the same conversion as the files' names, so both sides compare in one
    // form. Case must match exactly, and a line that cannot be converted counts as not found.
    auto found = ArchiveName(line, &name) == 0 ? by_name.find(name) : by_name.end();
    if (found == by_name.end()) {
      *message = line + ": listed in " + order_path + " but not a file in " + source_dir;
      return 1;
    }
    if (taken[found->second]) {
      *message = line + ": listed twice in " + order_path;
      return 1;
    }
    taken[found->second] = 1;
    ordered.push_back((*files)[found->second]);
  }
  // Together with the refusal of duplicates, this makes the ordered list hold each collected file
  // exactly once.
  for (size_t i = 0; i < files->size(); i++) {
    if (!taken[i]) {
      *message = (*files)[i].display + ": not listed in " + order_path;
      return 1;
    }
  }
  *files = ordered;
  return 0;
}
