#include "platform/keep_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include "platform/posix.h"

namespace qm::os {

bool LinkOpenFile(int fd, int dir, const std::string& name) {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", fd);
  if (::linkat(AT_FDCWD, procPath, dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, only a process that may read any file can link a descriptor.
  if (errno != ENOENT) return false;
  return ::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool CloneFile(int from, int to) { return ::ioctl(to, FICLONE, from) == 0; }

bool CopyFileBytes(int from, int to, uint64_t& bytes) {
  bytes = 0;
  loff_t in = 0, out = 0;
  // In the kernel where it can (across file systems only on newer kernels), else by blocks.
  for (;;) {
    ssize_t n = ::copy_file_range(from, &in, to, &out, 1 << 30, 0);
    if (n > 0) {
      bytes += static_cast<uint64_t>(n);
      continue;
    }
    if (n == 0) return true;
    if (errno == EINTR) continue;
    if (bytes == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
    return false;
  }
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<char[]> block(new char[kBlock]);
  off_t at = 0;
  for (;;) {
    ssize_t r = ::pread(from, block.get(), kBlock, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;
    if (!WriteAll(to, block.get(), static_cast<size_t>(r))) return false;
    at += r;
    bytes += static_cast<uint64_t>(r);
  }
}

bool MakeFolderAt(int dir, const std::string& name, mode_t mode, bool mayExist) {
  if (::mkdirat(dir, name.c_str(), mode) == 0) return true;
  if (errno != EEXIST || !mayExist) return false;
  struct stat st;
  if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (!S_ISDIR(st.st_mode)) {
    errno = ENOTDIR;
    return false;
  }
  return true;
}

std::string FolderPathOf(int dir) {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", dir);
  std::string path(4096, '\0');
  ssize_t n = ::readlink(procPath, path.data(), path.size());
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return std::string();
  path.resize(static_cast<size_t>(n));
  // A removed folder reads as "PATH (deleted)", which names nothing; any other answer that is
  // not an absolute path (a pseudo file system's "type:[id]") is no path either.
  if (path[0] != '/') return std::string();
  struct stat byPath, byFd;
  if (::stat(path.c_str(), &byPath) != 0 || ::fstat(dir, &byFd) != 0 || byPath.st_ino != byFd.st_ino ||
      byPath.st_dev != byFd.st_dev)
    return std::string();
  return path;
}

bool SyncFile(int fd, bool dataOnly) {
  for (;;) {
    if ((dataOnly ? ::fdatasync(fd) : ::fsync(fd)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

bool LockFile(int fd, bool wait) {
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace qm::os
