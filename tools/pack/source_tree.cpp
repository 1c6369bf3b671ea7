// Collecting the product folder: names, order, time stamps and attributes.
#include "tools/pack/source_tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <system_error>
#include <vector>

#include "port/port.h"
#include "setup/entry_names.h"

namespace fs = std::filesystem;

enum { kNameLimit = 259 };

int ArchiveName(const std::string& relative, std::string* name) {
  name->clear();
  // The port turns the UTF-8 name into the system's code page and '/' into
  // '\'; a character the code page lacks fails there. A '\' inside a POSIX
  // name would split it, so it is refused like the characters Windows does
  // not allow in a name.
  if (relative.find('\\') != std::string::npos) return 1;
  std::vector<char> converted(4 * relative.size() + 1);
  if (PortSystemPath(relative.c_str(), converted.data(), converted.size()) != 0) return 1;
  // Names the installer would refuse (devices, streams, names Windows cuts
  // short) are refused here already, by the installer's own rule.
  if (IsUnsafeEntryName(converted.data())) return 1;
  name->assign(converted.data());
  return name->size() > kNameLimit ? 2 : 0;
}

uint32_t DosTimeOfMoment(int64_t seconds_since_1970) {
  std::time_t moment = static_cast<std::time_t>(seconds_since_1970);
  const std::tm* local = std::localtime(&moment);
  if (local == nullptr || local->tm_year < 80) return (0u << 25) | (1u << 21) | (1u << 16);  // 1980-01-01 00:00
  if (local->tm_year > 80 + 127) return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
  return (static_cast<uint32_t>(local->tm_year - 80) << 25) | (static_cast<uint32_t>(local->tm_mon + 1) << 21) |
         (static_cast<uint32_t>(local->tm_mday) << 16) | (static_cast<uint32_t>(local->tm_hour) << 11) |
         (static_cast<uint32_t>(local->tm_min) << 5) | (static_cast<uint32_t>(local->tm_sec > 59 ? 59 : local->tm_sec) / 2);
}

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
  if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
  return a.name < b.name;
}

static int Describe(SourceFile* file, int64_t clamp_time, std::string* message) {
  std::error_code error;
  fs::path path(file->path);
  file->size = fs::file_size(path, error);
  if (error) {
    *message = file->display + ": cannot read its size: " + error.message();
    return 1;
  }
  if (file->size > 0x7FFFFFFFull) {
    *message = file->display + ": larger than 2 GiB, which the archive cannot hold";
    return 1;
  }
  // The time stamp from stat: std::filesystem's file clock has no portable
  // epoch before C++20, and the packer runs on POSIX systems only.
  struct stat info;
  if (stat(file->path.c_str(), &info) != 0) {
    *message = file->display + ": cannot read its time stamp: " + std::strerror(errno);
    return 1;
  }
  int64_t seconds = static_cast<int64_t>(info.st_mtime);
  if (clamp_time > 0 && seconds > clamp_time) seconds = clamp_time;
  file->dos_time = DosTimeOfMoment(seconds);
  fs::perms perms = fs::status(path, error).permissions();
  const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  file->attributes = (perms & writable) == fs::perms::none ? 0x01 : 0x20;
  return 0;
}

static int ReadOrderList(const char* order_path, std::vector<std::string>* lines, std::string* message) {
  FILE* list = std::fopen(order_path, "rb");
  if (list == nullptr) {
    *message = std::string(order_path) + ": cannot open the order list";
    return 1;
  }
  std::string line;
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
  finish_line();
  std::fclose(list);
  return 0;
}

int CollectSourceFiles(const char* source_dir, const char* order_path, int64_t clamp_time,
                       std::vector<SourceFile>* files, std::string* message) {
  files->clear();
  std::error_code error;
  fs::path root(source_dir);
  if (!fs::is_directory(root, error)) {
    *message = std::string(source_dir) + ": not a folder";
    return 1;
  }
  fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
  if (error) {
    *message = std::string(source_dir) + ": cannot read the folder: " + error.message();
    return 1;
  }
  for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
    if (error) break;
    if (!walk->is_regular_file(error)) continue;
    SourceFile file;
    file.path = walk->path().string();
    file.display = walk->path().lexically_relative(root).generic_string();
    int naming = ArchiveName(file.display, &file.name);
    if (naming == 1) {
      *message = file.display + ": the name has characters outside 8-bit ANSI (Windows-1252) or not allowed in Windows names";
      return 1;
    }
    if (naming == 2) {
      *message = file.display + ": the name is longer than 259 bytes";
      return 1;
    }
    if (Describe(&file, clamp_time, message) != 0) return 1;
    files->push_back(file);
  }
  if (error) {
    *message = std::string(source_dir) + ": cannot read the folder: " + error.message();
    return 1;
  }
  std::sort(files->begin(), files->end(), NameBefore);
  if (order_path == nullptr) return 0;

  std::vector<std::string> lines;
  if (ReadOrderList(order_path, &lines, message) != 0) return 1;
  std::map<std::string, size_t> by_name;
  for (size_t i = 0; i < files->size(); i++) by_name[(*files)[i].name] = i;
  std::vector<SourceFile> ordered;
  std::vector<char> taken(files->size(), 0);
  for (const std::string& line : lines) {
    std::string name;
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
  for (size_t i = 0; i < files->size(); i++) {
    if (!taken[i]) {
      *message = (*files)[i].display + ": not listed in " + order_path;
      return 1;
    }
  }
  *files = ordered;
  return 0;
}
