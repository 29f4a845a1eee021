#include "items/entry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "foundation/path.h"
#include "platform/dir_ops.h"

namespace qm {

namespace {

CEntryInfo InfoFromStat(int dir, const char* name, const struct stat& st) {
  CEntryInfo info;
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
  if (path.empty() || path.size() > kMaxPathLength || IsDotName(path.c_str())) return info;
  // lstat("L/") would follow the link L: the trailing slashes go first.
  const std::string bare = WithoutTrailingSlashes(path);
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
  CEntryInfo info;
  if (pathLength > kMaxPathLength) {
    errno = ENAMETOOLONG;
    return info;
  }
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

}  // namespace qm
