// The OS calls that keep a file's old content somewhere else before the file is replaced, and
// put it back later: a second name for the very inode (no bytes move), a shared-extent clone,
// or a plain copy, in that order of preference.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "platform/fd.h"

namespace qm::os {

// Gives the open file fd the name name in the folder dir (a hard link of the inode the
// descriptor holds, so the file need not have a name that is still valid). False with errno set
// (EXDEV: another file system).
bool LinkOpenFile(int fd, int dir, const std::string& name);
// Makes to share from's extents (FICLONE); false with errno set where the file system cannot.
bool CloneFile(int from, int to);
// Copies every byte of from (from offset 0) to to, which is expected empty; bytes gets the
// number copied. False with errno set.
bool CopyFileBytes(int from, int to, uint64_t& bytes);
// mkdirat with the given mode; an existing folder is fine when mayExist. False with errno set.
bool MakeFolderAt(int dir, const std::string& name, mode_t mode, bool mayExist);
// The absolute path the kernel knows for an opened folder, or empty when it cannot tell (no
// /proc, or the folder was removed).
std::string FolderPathOf(int dir);
// fsync / fdatasync with the interrupted call retried; false with errno set.
bool SyncFile(int fd, bool dataOnly);
// An exclusive advisory lock on an open file; false when another process holds it (wait false)
// or on an error.
bool LockFile(int fd, bool wait);

}  // namespace qm::os


