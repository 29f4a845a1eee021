#include "foundation/path.h"

#include "platform/posix.h"

#include <cstring>

namespace qm {

std::string WithoutTrailingSlashes(const std::string& path) {
  // The loop below stops at one character, so "///" becomes "/" and not an empty path.
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  return path.substr(0, end);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  size_t end = dir.size();
  while (end > 0 && dir[end - 1] == '/') --end;
  std::string path;
  path.reserve(end + 1 + name.size());
  path.append(dir, 0, end);
  path += '/';
  path += name;
  return path;
}

bool SplitPath(const char* path, CPathParts& parts) {
  parts = CPathParts();
  if (!path) return false;
  size_t len = std::strlen(path);
  if (len > kMaxPathLength) return false;
  std::string copy(path, len);
  while (!copy.empty() && copy.back() == '/') copy.pop_back();
  // With the slash added, "." splits into directory "." and an empty name; without it the dot
  // would be taken for an extension separator.
  if (copy == "." || copy == "..") copy += '/';
  size_t slash = copy.find_last_of('/');
  std::string dir = slash == std::string::npos ? std::string() : copy.substr(0, slash + 1);
  std::string last = slash == std::string::npos ? copy : copy.substr(slash + 1);
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  parts.directory = dir;
  parts.name = last;
  // Only the last dot counts: "a.tar.gz" gives "a.tar" and "gz", and ".profile" an empty base name
  // with extension "profile".
  size_t dot = last.find_last_of('.');
  if (dot == std::string::npos) {
    parts.baseName = last;
  } else {
    parts.baseName = last.substr(0, dot);
    parts.extension = last.substr(dot + 1);
  }
  return true;
}

std::string DirectoryPart(const std::string& path) {
  CPathParts parts;
  if (!SplitPath(path, parts)) return std::string();
  // The split leaves the root's directory empty ("/x" is "" + "/" + "x").
  if (parts.directory.empty() && !path.empty() && path[0] == '/') return "/";
  return parts.directory;
}

// The result can have a name appended directly: "/a/b" gives "/a/", "/x" gives "/" and a bare "x"
// gives nothing.
std::string DirectoryPrefix(const std::string& path) {
  std::string dir = DirectoryPart(path);
  if (dir.empty() || dir == "/") return dir;
  return dir + "/";
}

bool IsDotName(const char* path) {
  if (!path) return false;
  if (!std::strcmp(path, ".") || !std::strcmp(path, "..")) return true;
  // Looked at for every name a list takes in, so without the split's copies.
  const size_t length = std::strlen(path);
  if (length > kMaxPathLength) return false;
  size_t end = length;
  while (end > 0 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  // No folder part ("./", "..//"): as the split sees it, the name is empty.
  if (start == 0) return false;
  const size_t n = end - start;
  return (n == 1 && path[start] == '.') || (n == 2 && path[start] == '.' && path[start + 1] == '.');
}

PathKind GetPathKind(const char* path) {
  if (!path || !*path) return PathKind::Missing;
  if (std::strlen(path) > kMaxPathLength) return PathKind::Missing;
  // "." and ".." count as missing although the disk has them.
  if (IsDotName(path)) return PathKind::Missing;
  bool folder = false;
  if (!qm::os::Exists(path, folder)) return PathKind::Missing;
  return folder ? PathKind::Folder : PathKind::File;
}

}  // namespace qm
