#include "engine/temp_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "engine/run.h"
#include "platform/posix.h"

namespace qm {

bool CTempOutput::Create(const std::string& directory) {
  Discard();
  failed = true;
  std::string prefix = directory == "/" ? "/" : directory + "/";
  for (int n = 0; n < 1000; ++n) {
    std::string name = n == 0 ? std::string(kTempFileName) : "quillmendtmp" + std::to_string(n) + ".vek";
    std::string candidate = prefix + name;
    int created = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (created >= 0) {
      fd = created;
      path = candidate;
      failed = false;
      pending.clear();
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool CTempOutput::WriteAll(const char* bytes, size_t length) { return os::WriteAll(fd, bytes, length); }

bool CTempOutput::Flush() {
  if (failed || fd < 0) return false;
  if (!pending.empty()) {
    if (!WriteAll(pending.data(), pending.size())) failed = true;
    pending.clear();
  }
  return !failed;
}

void CTempOutput::Append(const char* bytes, size_t length) {
  if (failed || fd < 0 || length == 0) return;
  if (length >= kFlushAt) {
    // A long unchanged stretch goes straight out instead of through the pending block.
    if (Flush() && !WriteAll(bytes, length)) failed = true;
    return;
  }
  pending.append(bytes, length);
  if (pending.size() >= kFlushAt) Flush();
}

void CTempOutput::AppendFromFile(int source, uint64_t length) {
  if (failed || fd < 0) return;
  if (!Flush()) return;
  constexpr size_t kBlock = 256 * 1024;
  std::unique_ptr<char[]> block(new char[kBlock]);
  uint64_t offset = 0;
  while (offset < length) {
    size_t want = length - offset < kBlock ? static_cast<size_t>(length - offset) : kBlock;
    ssize_t r = ::pread(source, block.get(), want, static_cast<off_t>(offset));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || !WriteAll(block.get(), static_cast<size_t>(r))) {
      failed = true;
      return;
    }
    offset += static_cast<uint64_t>(r);
  }
}

bool CTempOutput::Finish(bool sync) {
  if (!Flush()) return false;
  if (sync && ::fsync(fd) != 0) failed = true;
  return !failed;
}

bool CTempOutput::ReplaceFile(const std::string& target, const struct stat& original) {
  if (failed || fd < 0) return false;
  // Owner first: changing it clears set-id bits, which the mode then puts back.
  if (::geteuid() == 0) {
    if (::fchown(fd, original.st_uid, original.st_gid) != 0) failed = true;
  }
  if (!failed && ::fchmod(fd, original.st_mode & 07777) != 0) failed = true;
  int closing = fd;
  fd = -1;
  if (::close(closing) != 0) failed = true;  // a delayed write error shows here on some file systems
  if (failed) return false;
  if (::rename(path.c_str(), target.c_str()) != 0) {
    failed = true;
    return false;
  }
  path.clear();
  return true;
}

void CTempOutput::Discard() {
  if (fd >= 0) ::close(fd);
  fd = -1;
  if (!path.empty()) ::unlink(path.c_str());
  path.clear();
  pending.clear();
}

}  // namespace qm
