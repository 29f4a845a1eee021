#include "items/entry.h"

#include <dirent.h>
#include <sys/stat.h>

#include "foundation/path.h"

namespace qm {

CEntryInfo GetEntryInfo(const std::string& path) {
  CEntryInfo info;
  if (path.empty() || path.size() > kMaxPathLength || IsDotName(path.c_str())) return info;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return info;
  if (S_ISLNK(st.st_mode)) {
    info.link = true;
    // A link counts as what it names, so the filters see a link to a directory as a directory;
    // a dangling link is still an entry of its directory.
    struct stat target;
    info.kind = (::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) ? 2 : 1;
    return info;
  }
  info.kind = S_ISDIR(st.st_mode) ? 2 : 1;
  info.regular = S_ISREG(st.st_mode);
  return info;
}

CEntryInfo GetListedEntryInfo(const std::string& path, unsigned char type) {
  CEntryInfo info;
  if (path.size() > kMaxPathLength) return info;
  if (type == DT_REG) {
    info.kind = 1;
    info.regular = true;
    return info;
  }
  if (type == DT_DIR) {
    info.kind = 2;
    return info;
  }
  return GetEntryInfo(path);
}

}  // namespace qm
