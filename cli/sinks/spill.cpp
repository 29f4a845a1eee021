#include "sinks/spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix.h"

namespace qm::cli {

namespace {

// What a spill that moved to its file writes at a time.
constexpr size_t kSpillBlock = 1 << 16;

// An unnamed file under TMPDIR that disappears with its descriptor; -1 when none can be made.
int UnnamedTempFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp && *tmp ? tmp : "/tmp";
  int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = folder + "/qmend-diff.XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(name.data());
  return fd;
}

}  // namespace

CSpill::~CSpill() { Clear(); }

void CSpill::Append(const char* data, size_t length) {
  if (length == 0) return;
  size += length;
  memory.append(data, length);
  // In memory up to the limit; beyond it the file takes what memory holds, a block at a time.
  const size_t flushAt = fd >= 0 ? kSpillBlock : limit;
  if (memory.size() <= flushAt || failed) return;
  if (fd < 0) fd = UnnamedTempFile();
  if (fd < 0 || !qm::os::WriteAll(fd, memory.data(), memory.size())) {
    // Without a file (or after a failed write, whose part is taken back) the rest stays in
    // memory, behind what the file holds: nothing is lost, only memory used.
    if (fd >= 0 && (::ftruncate(fd, static_cast<off_t>(inFile)) != 0 || ::lseek(fd, 0, SEEK_END) < 0))
      broken = true;
    failed = true;
    return;
  }
  inFile += memory.size();
  memory.clear();
}

void CSpill::Drain(const std::function<void(const std::string&)>& emit) {
  if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
    std::string block(kSpillBlock, '\0');
    for (;;) {
      ssize_t r = ::read(fd, block.data(), block.size());
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      emit(r == static_cast<ssize_t>(block.size()) ? block : block.substr(0, static_cast<size_t>(r)));
    }
  }
  if (!memory.empty()) emit(memory);
  Clear();
}

void CSpill::Clear() {
  memory.clear();
  if (memory.capacity() > 2 * limit) memory.shrink_to_fit();
  if (fd >= 0) ::close(fd);
  fd = -1;
  size = inFile = 0;
  failed = broken = false;
}

}  // namespace qm::cli
