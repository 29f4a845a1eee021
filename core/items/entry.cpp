#include "items/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <string_view>

#include "foundation/path.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

namespace {

CEntryInfo InfoFromStat(int dir, const char* name, const struct stat& st) {
  CEntryInfo info;
  info.dev = static_cast<uint64_t>(st.st_dev);
  info.ino = static_cast<uint64_t>(st.st_ino);
  if (S_ISLNK(st.st_mode)) {
    info.link = true;
    // A link counts as what it names, so the filters see a link to a directory as a directory;
    // a dangling link is still an entry of its directory.
    struct stat target;
    const bool named = os::StatTargetAt(dir, name, target);
    info.kind = named && S_ISDIR(target.st_mode) ? 2 : 1;
    info.special = !named || !(S_ISDIR(target.st_mode) || S_ISREG(target.st_mode));
    return info;
  }
  info.kind = S_ISDIR(st.st_mode) ? 2 : 1;
  info.regular = S_ISREG(st.st_mode);
  info.special = !info.regular && info.kind != 2;
  return info;
}

}  // namespace

CEntryInfo GetEntryInfo(const std::string& path) {
  CEntryInfo info;
  if (path.empty() || IsDotName(path.c_str())) return info;
  // lstat("L/") would follow the link L: the trailing slashes go first.
  const std::string bare = WithoutTrailingSlashes(path);
  if (bare.size() > kMaxPathLength) {
    // Deeper than the system takes in one call (an entry a walk found deep in a tree): looked at
    // through its folder. The walk leaves no "." or ".." in such a path.
    std::string name;
    os::CFd folder = os::OpenParent(bare, os::kFollowAll, name);
    return folder ? GetEntryInfoAt(folder.Get(), name) : info;
  }
  struct stat st;
  if (!os::StatPath(bare, st)) return info;
  return InfoFromStat(AT_FDCWD, bare.c_str(), st);
}

CEntryInfo GetEntryInfoAt(int dir, const std::string& name) {
  struct stat st;
  if (!os::StatAt(dir, name, st)) return CEntryInfo();
  return InfoFromStat(dir, name.c_str(), st);
}

CEntryInfo GetListedEntryInfo(int dir, const std::string& name, size_t pathLength, unsigned char type) {
  // Looked at through its folder: how long its whole path is does not matter (only the path
  // shown needs the full text).
  (void)pathLength;
  CEntryInfo info;
  if (type == DT_REG) {
    info.kind = 1;
    info.regular = true;
    return info;
  }
  if (type == DT_DIR) {
    info.kind = 2;
    return info;
  }
  return GetEntryInfoAt(dir, name);
}

std::string NormalisedPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  std::string out;  // "" for the root, else "/a/b"
  for (size_t at = 0; at < path.size();) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view part(path.data() + at, slash - at);
    at = slash + 1;
    if (part.empty() || part == ".") continue;
    if (part != "..") {
      out += '/';
      out += part;
      continue;
    }
    if (out.empty()) continue;  // "/.." is "/"
    struct stat st;
    const bool there = os::StatPath(out, st);
    if (there && S_ISDIR(st.st_mode)) {
      // A real folder: its ".." is the folder that holds it, as the text says.
      out.resize(out.rfind('/'));
      continue;
    }
    std::string resolved;
    if (there && S_ISLNK(st.st_mode) && os::ResolvedPath(out + "/..", resolved) && !resolved.empty() &&
        resolved[0] == '/') {
      out = resolved == "/" ? std::string() : resolved;
    } else {
      // Nothing there, or no folder: the path names nothing, and stays as written so that
      // whoever opens it is told so.
      out += "/..";
    }
  }
  return out.empty() ? std::string("/") : out;
}

}  // namespace qm
