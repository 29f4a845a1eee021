#include "platform/atomic_file.h"

#include <acl/libacl.h>
#include <attr/error_context.h>
#include <attr/libattr.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dir_ops.h"

namespace qm::os {

namespace {

std::string NumberedName(const std::string& base, int n) {
  if (n == 0) return base;
  size_t dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return base + std::to_string(n);
  return base.substr(0, dot) + std::to_string(n) + base.substr(dot);
}

bool Unsupported(int e) { return e == ENOTSUP || e == EOPNOTSUPP || e == ENOSYS; }

// Counts the new files opened by this process, on every thread.
std::atomic<uint64_t> openedFiles{0};

// libattr and libacl report through this context; the first error's errno is what counts.
struct CCopyErrors {
  struct error_context ctx;
  int first = 0;
};

void RecordError(struct error_context* ctx, const char*, ...) {
  auto* errors = reinterpret_cast<CCopyErrors*>(ctx);
  if (errors->first == 0) errors->first = errno ? errno : EIO;
}

// The attributes libattr's own list says to skip (ACLs, which perm_copy_fd copies, and
// file-system internals), and SELinux labels: the new file gets its label from its folder.
int CheckAttribute(const char* name, struct error_context* ctx) {
  if (std::strncmp(name, "security.selinux", 16) == 0) return 0;
  return attr_copy_check_permissions(name, ctx);
}

}  // namespace

bool CopyMetadata(int from, int to, bool& ownerChanged) {
  struct stat src, dst;
  if (::fstat(from, &src) != 0 || ::fstat(to, &dst) != 0) return false;
  // Owner first: changing it clears set-id bits, which the permissions then put back.
  if (src.st_uid != dst.st_uid || src.st_gid != dst.st_gid) {
    if (::fchown(to, src.st_uid, src.st_gid) != 0) {
      if (errno != EPERM) return false;
      // Not allowed to give the file away: keep at least its group where the process is a member.
      if (src.st_gid != dst.st_gid) ::fchown(to, static_cast<uid_t>(-1), src.st_gid);
      ownerChanged = true;
    }
  }
  if (::fchmod(to, src.st_mode & 07777) != 0) return false;
  CCopyErrors errors;
  std::memset(&errors.ctx, 0, sizeof errors.ctx);
  errors.ctx.error = RecordError;
  if (attr_copy_fd(nullptr, from, nullptr, to, CheckAttribute, &errors.ctx) != 0 && errors.first &&
      !Unsupported(errors.first)) {
    errno = errors.first;
    return false;
  }
  errors.first = 0;
  if (perm_copy_fd(nullptr, from, nullptr, to, &errors.ctx) != 0 && !Unsupported(errors.first ? errors.first : errno)) {
    errno = errors.first ? errors.first : errno;
    return false;
  }
  // perm_copy_fd sets the permission bits from the ACL, without the set-id and sticky bits.
  if ((src.st_mode & 07000) && ::fchmod(to, src.st_mode & 07777) != 0) return false;
  return true;
}

bool CAtomicFile::Create(int folder, const std::string& base) {
  Discard();
  keepHoles = false;
  written = 0;
  partBlock.clear();
  dir = folder;
  tempBase = base;
  // Open for reading too: a commit guard reads the finished file (its hash) before it is named.
  flushOwed = false;
  flushError = 0;
  sealedWith = SealFlush::Skip;
  file = CFd(::openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
  if (!file) {
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT) return false;
    // No unnamed files here: a named one, created exclusively (an existing entry is never opened).
    if (!MakeName(false)) return false;
  }
  // Counted once the open returned and before the first byte is written: a file counted later
  // was opened later.
  openedAt = ++openedFiles;
  return true;
}

bool CAtomicFile::LinkAs(int folder, const std::string& name) {
  char procPath[64];
  std::snprintf(procPath, sizeof procPath, "/proc/self/fd/%d", file.Get());
  if (::linkat(AT_FDCWD, procPath, folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
  // Without /proc, only a process that may read any file can link a descriptor.
  return errno == ENOENT && ::linkat(file.Get(), "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

bool CAtomicFile::MakeName(bool linkUnnamed) {
  for (int n = 0; n < 1000; ++n) {
    std::string name = NumberedName(tempBase, n);
    bool made;
    if (linkUnnamed) {
      made = LinkAs(dir, name);
    } else {
      int fd = ::openat(dir, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
      made = fd >= 0;
      if (made) file.Reset(fd);
    }
    if (made) {
      tempName = name;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

namespace {

// The block of the new file left as a hole when all its bytes are zero: the page and block size
// of the common file systems, so that every skipped block is one the file system can leave out.
constexpr size_t kHoleBlock = 4096;

bool AllZero(const char* p, size_t n) { return n == 0 || (p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0); }

}  // namespace

bool HasHoles(int fd, const struct stat& st) {
  // A file with all its blocks allocated has no hole: most files are told by their stat alone.
  if (!S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_blocks) * 512 >= static_cast<uint64_t>(st.st_size))
    return false;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at < 0) return false;
  const off_t hole = ::lseek(fd, 0, SEEK_HOLE);
  ::lseek(fd, at, SEEK_SET);
  return hole >= 0 && hole < st.st_size;
}

bool CAtomicFile::PutBlocks(const char* p, size_t length) {
  // length is whole blocks, from a block boundary of the new file: runs of data are written,
  // and the zero blocks between them passed over, which leaves them holes.
  size_t i = 0;
  while (i < length) {
    size_t z = i;
    while (z < length && !AllZero(p + z, kHoleBlock)) z += kHoleBlock;
    if (z > i && !WriteAll(file.Get(), p + i, z - i)) return false;
    size_t holeEnd = z;
    while (holeEnd < length && AllZero(p + holeEnd, kHoleBlock)) holeEnd += kHoleBlock;
    if (holeEnd > z && ::lseek(file.Get(), static_cast<off_t>(holeEnd - z), SEEK_CUR) < 0) return false;
    i = holeEnd;
  }
  return true;
}

bool CAtomicFile::Write(const void* bytes, size_t length) {
  if (!file) return false;
  if (!keepHoles) return WriteAll(file.Get(), bytes, length);
  // The bytes come in pieces of any length: a block is judged once it is whole, so a piece that
  // ends inside a block keeps that block's start here until the next piece completes it.
  const char* p = static_cast<const char*>(bytes);
  size_t i = 0;
  written += length;
  if (!partBlock.empty()) {
    i = std::min(kHoleBlock - partBlock.size(), length);
    partBlock.append(p, i);
    if (partBlock.size() < kHoleBlock) return true;
    if (!PutBlocks(partBlock.data(), kHoleBlock)) return false;
    partBlock.clear();
  }
  const size_t whole = (length - i) / kHoleBlock * kHoleBlock;
  if (!PutBlocks(p + i, whole)) return false;
  partBlock.assign(p + i + whole, length - i - whole);
  return true;
}

bool CAtomicFile::EndHoles() {
  if (!keepHoles) return true;
  if (!partBlock.empty() && !WriteAll(file.Get(), partBlock.data(), partBlock.size())) return false;
  partBlock.clear();
  // A hole at the end is a length no write gave the file.
  return ::ftruncate(file.Get(), static_cast<off_t>(written)) == 0;
}

bool CAtomicFile::Abandon() {
  const int saved = errno;
  Discard();
  errno = saved;
  return false;
}

bool CAtomicFile::Commit(const std::string& target, int original, mode_t mode, bool sync, bool expectSame,
                         const struct stat* expected, CCommitNotes& notes, ICommitGuard* guard) {
  return Seal(original, mode, sync ? SealFlush::Now : SealFlush::Skip, notes, guard) &&
         Place(target, original, expectSame, expected, guard);
}

bool CAtomicFile::Seal(int original, mode_t mode, SealFlush flush, CCommitNotes& notes, ICommitGuard* guard) {
  if (!file) {
    errno = EBADF;
    return false;
  }
  if (!EndHoles()) return Abandon();
  bool ownerChanged = false;
  if (original >= 0) {
    if (!CopyMetadata(original, file.Get(), ownerChanged)) return Abandon();
  } else if (::fchmod(file.Get(), mode & 07777) != 0) {
    return Abandon();
  }
  if (flush == SealFlush::Later) {
    struct stat st;
    if (SyncfsStandsForFsync(file.Get()) && ::fstat(file.Get(), &st) == 0) {
      // The disk starts on the bytes now, while the worker goes on, so that the flush together
      // finds them written or on their way instead of writing them all itself. Only a start:
      // it waits for nothing and takes no error from anyone's fsync or syncfs (the flush still
      // reports each), so what it returns is left alone.
      ::sync_file_range(file.Get(), 0, 0, SYNC_FILE_RANGE_WRITE);
      flushOwed = true;
      device = static_cast<uint64_t>(st.st_dev);
      owedBytes = static_cast<uint64_t>(st.st_size);
    } else {
      flush = SealFlush::Now;
    }
  }
  if (flush == SealFlush::Now && ::fsync(file.Get()) != 0) return Abandon();
  sealedWith = flush;
  if (guard && !guard->NewFileReady(file.Get())) return Abandon();
  if (guard) guard->Sealed(original);
  notes.ownerChanged = ownerChanged;
  return true;
}

bool CAtomicFile::FlushAlone() {
  flushOwed = false;
  if (::fsync(file.Get()) == 0) return true;
  flushError = errno ? errno : EIO;
  return Abandon();
}

void CAtomicFile::FlushTogether(const std::vector<CAtomicFile*>& files) {
  CAtomicFile* first = nullptr;
  size_t owed = 0;
  for (CAtomicFile* f : files) {
    if (!f->flushOwed) continue;
    ++owed;
    if (!first || f->openedAt < first->openedAt) first = f;
  }
  if (!first) return;
  // One file alone is flushed as it would have been at once.
  if (owed == 1) {
    first->FlushAlone();
    return;
  }
  // A syncfs reports each error of its file system since its descriptor was opened, whoever saw
  // it before: the first-opened file's descriptor covers every file of the group, each written
  // after it was opened. The fsync of that one file then costs little (its bytes are on the
  // disk already) but flushes the disk's cache on a file system whose syncfs leaves that out;
  // where the syncfs flushed it too, that fsync would only wait for a second cache flush.
  if (SyncFileSystem(first->file.Get())) {
    // An fsync's error is reported once: a failed one is that file's, never tried again.
    const bool firstFlushed = SyncfsFlushesDiskCache(first->file.Get()) || first->FlushAlone();
    for (CAtomicFile* f : files) {
      if (!f->flushOwed) continue;
      if (firstFlushed) f->flushOwed = false;
      else f->FlushAlone();
    }
    return;
  }
  // Some write of the file system failed, perhaps not one of these: each file's own fsync tells
  // which (each reports the errors of its own file since it was opened).
  for (CAtomicFile* f : files)
    if (f->flushOwed) f->FlushAlone();
}

bool CAtomicFile::Place(const std::string& target, int original, bool expectSame, const struct stat* expected,
                        ICommitGuard* guard) {
  if (flushError) {
    errno = flushError;
    return false;
  }
  if (!file) {
    errno = EBADF;
    return false;
  }
  // No original is replaced by a content that is not on the disk yet.
  if (flushOwed) {
    errno = EIO;
    return Abandon();
  }
  if (expectSame && expected) {
    // The file must still be the one that was read: an edit made meanwhile is kept.
    struct stat now;
    if (!StatAt(dir, target, now) || now.st_ino != expected->st_ino || now.st_dev != expected->st_dev ||
        now.st_size != expected->st_size || now.st_mtim.tv_sec != expected->st_mtim.tv_sec ||
        now.st_mtim.tv_nsec != expected->st_mtim.tv_nsec) {
      errno = EAGAIN;
      return Abandon();
    }
  }
  // The guard's record (and its flush) comes before the new file gets a name, so that the name
  // and the rename are back to back: a kill in between leaves a named copy only for an instant.
  if (guard && !guard->BeforeReplace(dir, target, original)) return Abandon();
  // A delayed write error shows at the close on some file systems; a file flushed to the disk
  // has none left to show, and its close waits until after the rename, out of the instant.
  const bool closeFirst = sealedWith == SealFlush::Skip;
  if (tempName.empty() && !closeFirst && guard) {
    // A flushed new file may take its name in the guard's folder on the target's file system
    // (the undo journal's run folder): a kill before the rename then leaves nothing beside
    // the target.
    std::string name;
    const int there = guard->NamingFolder(dir, name);
    if (there >= 0 && LinkAs(there, name)) {
      nameDir = there;
      tempName = name;
    }
  }
  if ((tempName.empty() && !MakeName(true)) || (closeFirst && !file.Close())) {
    const int saved = errno;
    if (guard) guard->Replaced(false);
    errno = saved;
    return Abandon();
  }
  bool renamed = RenameAtReplace(nameDir >= 0 ? nameDir : dir, tempName, dir, target);
  if (!renamed && errno == EXDEV && nameDir >= 0) {
    // The same file system under another mount: named beside the target after all (the file
    // is still open: it was flushed, so its close comes last).
    ::unlinkat(nameDir, tempName.c_str(), 0);
    nameDir = -1;
    tempName.clear();
    renamed = MakeName(true) && RenameAtReplace(dir, tempName, dir, target);
  }
  if (!renamed) {
    int saved = errno;
    if (guard) guard->Replaced(false);
    errno = saved;
    return Abandon();
  }
  if (guard) guard->Replaced(true);
  tempName.clear();
  nameDir = -1;
  file.Reset();
  return true;
}

void CAtomicFile::Discard() {
  file.Reset();
  flushOwed = false;
  const int named = nameDir >= 0 ? nameDir : dir;
  if (!tempName.empty() && named >= 0) ::unlinkat(named, tempName.c_str(), 0);
  tempName.clear();
  nameDir = -1;
}

}  // namespace qm::os
