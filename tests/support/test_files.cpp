// Test support, the part that needs POSIX: scratch directories, the look at
// paths and folders, and the piece recorder on a stream of the C library's
// own (the rest of test_files.h is in test_streams.cpp).
#include "tests/support/test_files.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/support/bit_writer.h"

// Gives tests a scratch tree and ways to see what a run did to it. RemoveTree walks a tree twice,
// first to open its folders up, then to delete. TreeState builds its map through CollectTree,
// which takes names from ListDirectory and calls itself for each subfolder. OpenPieceRecorder
// returns a stream whose writes end up in the caller's vector by way of RecordPiece.
std::string MakeScratchDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base ? base : "/tmp") + "/qz-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable copy that ends in NUL.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) SupportFail("mkdtemp failed");
  return std::string(buffer.data());
}

// An extraction run may leave a folder without write permission (an entry
// marked read-only whose path is a folder), so folders are opened up first.
// Links are removed, never followed.
static int OpenUpFolder(const char* path, const struct stat*, int kind, struct FTW*) {
  if (kind == FTW_D) chmod(path, 0700);
  return 0;
}

static int RemoveOne(const char* path, const struct stat*, int, struct FTW*) {
  std::remove(path);
  return 0;
}

void RemoveTree(const std::string& path) {
  if (path.empty()) return;
  struct stat info;
  // lstat keeps a path that is itself a link from having its target's mode changed.
  if (lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) chmod(path.c_str(), 0700);
  nftw(path.c_str(), OpenUpFolder, 16, FTW_PHYS);
  // FTW_DEPTH reports a folder after its contents, so it is empty by the time std::remove gets it.
  nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS);
}

bool PathExists(const std::string& path) {
  struct stat info;
  // A link whose target is missing still counts as existing.
  return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> ListDirectory(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* item = readdir(dir)) {
    if (std::strcmp(item->d_name, ".") != 0 && std::strcmp(item->d_name, "..") != 0) {
      names.push_back(item->d_name);
    }
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// `relative` is empty at the top and starts with '/' below it, so keys look like "/docs/" and
// "/docs/readme.txt".
static void CollectTree(const std::string& folder, const std::string& relative,
                        std::map<std::string, PathState>* states) {
  for (const std::string& name : ListDirectory(folder + relative)) {
    const std::string path = folder + relative + "/" + name;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) continue;
    // `written` stays 0 for folders and links, so a changed time on those alone leaves two states
    // equal.
    PathState state = {Bytes(), 0, static_cast<unsigned>(info.st_mode)};
    if (S_ISDIR(info.st_mode)) {
      (*states)[relative + "/" + name + "/"] = state;
      CollectTree(folder, relative + "/" + name, states);
      continue;
    }
    if (S_ISLNK(info.st_mode)) {
      char target[4096];
      // readlink adds no NUL; its result is the only sign of where the text ends.
      ssize_t length = readlink(path.c_str(), target, sizeof target);
      if (length > 0) state.content.assign(target, target + length);
    } else {
      state.content = ReadFileBytes(path);
      state.written = static_cast<long long>(info.st_mtime);
    }
    (*states)[relative + "/" + name] = state;
  }
}

std::map<std::string, PathState> TreeState(const std::string& folder) {
  std::map<std::string, PathState> states;
  CollectTree(folder, "", &states);
  return states;
}

static ssize_t RecordPiece(void* cookie, const char* bytes, size_t count) {
  if (count > 0) {
    static_cast<std::vector<Bytes>*>(cookie)->push_back(Bytes(bytes, bytes + count));
  }
  // A smaller result than `count` would make the stream report a write error.
  return static_cast<ssize_t>(count);
}

FILE* OpenPieceRecorder(std::vector<Bytes>* pieces) {
  cookie_io_functions_t functions = {};
  functions.write = RecordPiece;
  // The stream only borrows `pieces`, which must outlive it.
  FILE* stream = fopencookie(pieces, "w", functions);
  if (stream == nullptr) SupportFail("fopencookie failed");
  // With a buffer, writes of 3 and 5 bytes could arrive as one piece of 8.
  setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}
