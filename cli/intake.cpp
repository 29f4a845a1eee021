/*
 * Turns the command line's words into absolute paths that exist, and sets the others aside as
 * problem lines that quote the word as it was typed.
 */
#include "intake.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "foundation/path.h"
#include "platform/posix.h"

namespace qm::cli {

Intake TakeArguments(const std::vector<std::string>& paths) {
  Intake intake;
  std::unordered_set<std::string> seen;
  for (const std::string& given : paths) {
    std::string path = os::MakeAbsolute(given);
    if (path.size() > kMaxPathLength) {
      intake.problems.push_back(given + ": path too long");
      continue;
    }
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) {
      intake.problems.push_back(given + ": " + std::strerror(errno));
      continue;
    }
    // A second spelling of the same absolute path is dropped without a problem line.
    if (seen.insert(path).second) intake.items.push_back(path);
  }
  return intake;
}

}  // namespace qm::cli
