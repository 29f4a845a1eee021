#include "platform/dir_ops.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/posix.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace qm::os {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::string WithoutTrailingSlashes(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The rest of a path below an opened folder, one real folder at a time. openat2 refuses every
// link in one call where the kernel has it; older kernels walk component by component.
CFd OpenBelow(int dir, const std::string& rest) {
  if (rest.empty()) return CFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
#ifdef SYS_openat2
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = kFolderFlags | O_NOFOLLOW;
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long r = ::syscall(SYS_openat2, dir, rest.c_str(), &how, sizeof how);
  if (r >= 0) return CFd(static_cast<int>(r));
  // Deeper than the system takes in one path: one folder at a time, below.
  if (errno != ENOSYS && errno != EPERM && errno != EINVAL && errno != ENAMETOOLONG) return CFd();
#endif
  CFd current(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  size_t at = 0;
  while (current && at < rest.size()) {
    size_t slash = rest.find('/', at);
    std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    at = slash == std::string::npos ? rest.size() : slash + 1;
    if (part.empty() || part == ".") continue;
    current = CFd(::openat(current.Get(), part.c_str(), kFolderFlags | O_NOFOLLOW));
  }
  return current;
}

// Opens the folder path[0, end), links followed, where it is longer than the system takes in
// one path: in pieces that each fit, every piece opened through the one before.
CFd OpenLongFolder(const std::string& path, size_t end) {
  constexpr size_t kPiece = 2048;  // well below PATH_MAX, and longer than any one name
  size_t at = 0;
  CFd current(::open(path[0] == '/' ? "/" : ".", kFolderFlags));
  while (current && at < end) {
    while (at < end && path[at] == '/') ++at;
    if (at >= end) break;
    size_t cut = std::min(end, at + kPiece);
    if (cut < end) {
      const size_t slash = path.rfind('/', cut);
      if (slash == std::string::npos || slash <= at) {
        errno = ENAMETOOLONG;  // one name longer than a piece: no file system has such a name
        return CFd();
      }
      cut = slash;
    }
    current = CFd(::openat(current.Get(), path.substr(at, cut - at).c_str(), kFolderFlags));
    at = cut;
  }
  return current;
}

// Opens the folder path[0, end) with links followed only in [0, trusted).
CFd OpenFolderPart(const std::string& path, size_t end, size_t trusted) {
  if (end == 0) return CFd(::open(path[0] == '/' ? "/" : ".", kFolderFlags));
  if (trusted >= end) {
    if (end >= PATH_MAX) return OpenLongFolder(path, end);
    return CFd(::open(path.substr(0, end).c_str(), kFolderFlags));
  }
  // The trusted part ends at a '/' (or is empty: the current folder).
  size_t cut = trusted;
  while (cut > 0 && path[cut - 1] != '/') --cut;
  CFd base = cut == 0        ? CFd(::open(path[0] == '/' ? "/" : ".", kFolderFlags))
             : cut >= PATH_MAX ? OpenLongFolder(path, cut)
                               : CFd(::open(path.substr(0, cut).c_str(), kFolderFlags));
  if (!base) return base;
  std::string rest = path.substr(cut, end - cut);
  while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  return OpenBelow(base.Get(), rest);
}

}  // namespace

CFd OpenParent(const std::string& path, size_t trusted, std::string& name) {
  std::string bare = WithoutTrailingSlashes(path);
  name.clear();
  if (bare.empty() || bare == "/") {
    errno = EINVAL;
    return CFd();
  }
  size_t slash = bare.rfind('/');
  name = slash == std::string::npos ? bare : bare.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") {
    errno = EINVAL;
    return CFd();
  }
  size_t end = slash == std::string::npos ? 0 : slash;
  if (slash == 0) end = 0;  // "/name": the root
  return OpenFolderPart(bare, end, trusted);
}

CFd OpenFileQuickly(const std::string& path, size_t trusted, int flags, std::string& name) {
  const size_t slash = path.rfind('/');
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  name = path.substr(start);
  const size_t nameLength = path.size() - start;
  if (nameLength == 0 || (nameLength == 1 && path[start] == '.') ||
      (nameLength == 2 && path[start] == '.' && path[start + 1] == '.')) {
    errno = EINVAL;
    return CFd();
  }
  flags |= O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  const size_t end = slash == std::string::npos || slash == 0 ? 0 : slash;
  if (trusted >= end) return CFd(::open(path.c_str(), flags));
#ifdef SYS_openat2
  struct open_how how;
  std::memset(&how, 0, sizeof how);
  how.flags = static_cast<uint64_t>(flags);
  how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  long r = ::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
  if (r >= 0) return CFd(static_cast<int>(r));
#else
  errno = ENOSYS;
#endif
  return CFd();
}

CFd OpenFolder(const std::string& path, size_t trusted, bool followLast) {
  std::string name;
  CFd parent = OpenParent(path, trusted, name);
  if (!parent) {
    if (WithoutTrailingSlashes(path) == "/") return CFd(::open("/", kFolderFlags));
    return parent;
  }
  return CFd(::openat(parent.Get(), name.c_str(), kFolderFlags | (followLast ? 0 : O_NOFOLLOW)));
}

bool StatAt(int dir, const std::string& name, struct stat& st) {
  return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

CFd OpenAt(int dir, const std::string& name, int flags, mode_t mode) {
  return CFd(::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode));
}

CFd OpenTargetAt(int dir, const std::string& name, int flags) {
  return CFd(::openat(dir, name.c_str(), flags | O_CLOEXEC | O_NOCTTY));
}

bool NameFitsAt(int dir, const std::string& name) {
  const long longest = ::fpathconf(dir, _PC_NAME_MAX);
  if (longest > 0 && name.size() > static_cast<size_t>(longest)) {
    errno = ENAMETOOLONG;
    return false;
  }
  return true;
}

bool RenameAtNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  long r = ::syscall(SYS_renameat2, fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE);
  if (r == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // The file system cannot refuse atomically. A hard link can: it fails on an existing target.
  struct stat st;
  if (!StatAt(fromDir, from, st)) return false;
  if (!S_ISDIR(st.st_mode)) {
    if (::linkat(fromDir, from.c_str(), toDir, to.c_str(), 0) != 0) return false;
    if (::unlinkat(fromDir, from.c_str(), 0) != 0) {
      int saved = errno;
      ::unlinkat(toDir, to.c_str(), 0);
      errno = saved;
      return false;
    }
    return true;
  }
  if (StatAt(toDir, to, st)) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

bool RenameAtReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  return ::renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0;
}

bool UnlinkAt(int dir, const std::string& name, bool folder) {
  return ::unlinkat(dir, name.c_str(), folder ? AT_REMOVEDIR : 0) == 0;
}

bool FolderWritable(int dir) { return ::faccessat(dir, ".", W_OK | X_OK, AT_EACCESS) == 0; }

bool ListFolder(int dir, std::vector<DirEntry>& entries, bool unread) {
  entries.clear();
  // The folder's entries straight from the kernel, through the caller's descriptor, from the
  // beginning: a DIR stream would take a copy of the descriptor, two fcntl calls, a seek and a
  // 32 KiB heap block for every folder, some 20 000 calls more on a walk of the kernel's tree.
  // A descriptor that was never read is at the beginning already (a walk opens every folder
  // but its first just before listing it): the seek would be one call per folder for nothing.
  if (!unread && ::lseek(dir, 0, SEEK_SET) < 0) return false;
  alignas(struct dirent64) char buffer[32 * 1024];
  for (;;) {
    const ssize_t got = ::getdents64(dir, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int failed = errno;
      entries.clear();
      errno = failed;
      return false;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer + at);
      at += e->d_reclen;
      if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) entries.push_back({e->d_name, e->d_type});
    }
  }
  std::sort(entries.begin(), entries.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return true;
}

bool SyncFolder(int dir) { return ::fsync(dir) == 0; }

bool SyncFileSystem(int fd) { return ::syncfs(fd) == 0; }

namespace {

// syncfs reports the write-back errors of its file system since 5.8 and the file system's own
// (a journal that could not be committed) since 5.17; before that it says nothing of either.
bool SyncfsReportsErrors() {
  static const bool reports = [] {
    struct utsname u;
    if (::uname(&u) != 0) return false;
    char* rest = nullptr;
    const long major = std::strtol(u.release, &rest, 10);
    const long minor = rest && *rest == '.' ? std::strtol(rest + 1, nullptr, 10) : 0;
    return major > 5 || (major == 5 && minor >= 17);
  }();
  return reports;
}

}  // namespace

bool SyncfsStandsForFsync(int fd) {
  if (!SyncfsReportsErrors()) return false;
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 alike
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

namespace {

// The type named in the mount table for mount MOUNT ("" if it is not there): the field after
// the " - " that ends each line's optional fields.
std::string MountedType(uint64_t mount) {
  CFd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
  if (!table) return {};
  std::string text;
  char block[16384];
  for (long n; (n = Read(table.Get(), block, sizeof block)) > 0;) text.append(block, static_cast<size_t>(n));
  const std::string id = std::to_string(mount) + ' ';
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (text.compare(at, id.size(), id) == 0) {
      const size_t dash = text.find(" - ", at);
      if (dash == std::string::npos || dash >= end) return {};
      const size_t from = dash + 3;
      const size_t to = text.find(' ', from);
      return text.substr(from, (to == std::string::npos || to > end ? end : to) - from);
    }
    at = end + 1;
  }
  return {};
}

}  // namespace

bool SyncfsFlushesDiskCache(int fd) {
  struct statfs fs;
  if (::fstatfs(fd, &fs) != 0) return false;
  if (static_cast<unsigned long>(fs.f_type) == TMPFS_MAGIC) return true;
  if (static_cast<unsigned long>(fs.f_type) != EXT4_SUPER_MAGIC) return false;
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_MNT_ID, &sx) != 0 || !(sx.stx_mask & STATX_MNT_ID)) return false;
  // Asked once per flush of many files, of the few file systems a run writes to: the answer is
  // kept for each mount and device (a mount's number may come back for another after it goes).
  struct CKnown {
    uint64_t mount, device;
    bool flushes;
  };
  static std::mutex lock;
  static std::vector<CKnown> known;
  const uint64_t device = (uint64_t{sx.stx_dev_major} << 32) | sx.stx_dev_minor;
  std::lock_guard<std::mutex> hold(lock);
  for (const CKnown& k : known)
    if (k.mount == sx.stx_mnt_id && k.device == device) return k.flushes;
  const std::string type = MountedType(sx.stx_mnt_id);
  const bool flushes = type == "ext4" || type == "ext3";
  if (known.size() < 64) known.push_back({sx.stx_mnt_id, device, flushes});
  return flushes;
}

bool StatTargetAt(int dir, const std::string& name, struct stat& st) {
  return ::fstatat(dir, name.c_str(), &st, 0) == 0;
}

bool StatPath(const std::string& path, struct stat& st) { return ::lstat(path.c_str(), &st) == 0; }

bool StatOpen(int fd, struct stat& st) { return ::fstat(fd, &st) == 0; }

CFd OpenPath(const std::string& path, int flags) { return CFd(::open(path.c_str(), flags | O_CLOEXEC)); }

bool MayAccessAt(int dir, const std::string& name, int mode) {
  return ::faccessat(dir, name.c_str(), mode, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

bool ChangeMode(int fd, mode_t mode) { return ::fchmod(fd, mode) == 0; }

bool SyncFile(int fd) { return ::fsync(fd) == 0; }

}  // namespace qm::os
