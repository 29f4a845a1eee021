#include "foundation/replaceable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/path.h"
#include "platform/dir_ops.h"

namespace qm {

bool IsReplaceable(int dir, const std::string& name, bool skipOpenTest) {
  if (name.empty() || name.size() > kMaxPathLength || IsDotName(name.c_str())) {
    errno = EINVAL;
    return false;
  }
  struct stat st;
  if (!qm::os::StatAt(dir, name, st)) return false;
  if (!qm::os::FolderWritable(dir)) return false;
  // A folder passes without the read test.
  if (skipOpenTest || S_ISDIR(st.st_mode)) return true;
  return qm::os::MayAccessAt(dir, name, R_OK);
}

}  // namespace qm
