#include "foundation/replaceable.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/posix.h"

bool IsReplaceable(const std::string& given, bool skipOpenTest, unsigned waitMs) {
  if (given.size() > kMaxPathLength || IsDotName(given.c_str())) return false;
  // A directory given with a trailing slash is probed by its own name, not inside itself.
  std::string path = given;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  bool isDir = S_ISDIR(st.st_mode);
  // A link's own write permission means nothing: what must be writable is what it names.
  uint32_t startTick = qm::os::TickMs();
  if (::access(path.c_str(), W_OK) != 0) {
    while (qm::os::TickMs() - startTick < waitMs) {
      struct stat now;
      if (::stat(path.c_str(), &now) == 0) ::chmod(path.c_str(), now.st_mode | S_IWUSR);
      PumpMessage();
      qm::os::SleepMs(10);
      PumpMessage();
      if (::access(path.c_str(), W_OK) == 0) break;
    }
  }
  if (::access(path.c_str(), W_OK) != 0) return false;
  std::string probe = path;
  for (int i = 0; i < 10; ++i) probe += static_cast<char>('A' + (qm::os::Random() % 2));
  if (!qm::os::RenameNoReplace(path, probe)) return false;
  if (!qm::os::RenameNoReplace(probe, path)) return false;
  if (isDir || skipOpenTest) return true;
  int fd = ::open(path.c_str(), O_RDWR);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}
