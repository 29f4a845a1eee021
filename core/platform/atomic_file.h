// A new version of a file that takes the old one's place in one step. The bytes go to an
// unnamed file in the target's own folder (O_TMPFILE), which gets a name only when it is
// complete and flushed, and is at once renamed over the target: a crash or a signal at any
// moment leaves the target wholly old or wholly new, and at most, in the instant between the
// link and the rename, one complete file named as the temporary name. Where the file system
// refuses unnamed files, a temporary file created exclusively under that name is the fallback.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/fd.h"

namespace qm::os {

// How the commit went beyond success: the metadata that could not be kept.
struct CCommitNotes {
  bool ownerChanged = false;  // the process could not give the file its old owner or group
};

// Told of one commit's steps, so that what the commit replaces can be kept first (the undo
// journal). Either check may refuse the commit (false with errno set); the target is then
// untouched.
class ICommitGuard {
 public:
  virtual ~ICommitGuard() = default;
  // The new file is complete, flushed and has its metadata; newFd is open for reading.
  virtual bool NewFileReady(int newFd) = 0;
  // Right before the rename over target in dir, after the target was found unchanged; original
  // is the old version's descriptor (-1 when the caller has none).
  virtual bool BeforeReplace(int dir, const std::string& target, int original) = 0;
  // After BeforeReplace: whether the rename was done.
  virtual void Replaced(bool done) = 0;
};

class CAtomicFile {
 public:
  CAtomicFile() = default;
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;
  ~CAtomicFile() { Discard(); }

  // Opens the new file in the folder dir (which must stay open until Commit). tempBase names
  // the fallback file and the instant's link: tempBase, then tempBase with 1, 2, ... before its
  // extension. False with errno set.
  bool Create(int dir, const std::string& tempBase);
  int Fd() const { return file.Get(); }
  bool Write(const void* bytes, size_t length);

  // Flushes (with sync), gives the new file the metadata of original (an open descriptor of the
  // old version: owner, group, permission bits, ACLs, extended attributes; -1: the permission
  // bits of mode only), names it and renames it over target in dir. With expectSame, the target
  // must still be the file original describes (same inode, size and change time): a file
  // changed since it was read is kept (errno EAGAIN). False with errno set; the target is then
  // untouched and the new file gone.
  // A guard, when given, is asked before the target is replaced.
  bool Commit(const std::string& target, int original, mode_t mode, bool sync, bool expectSame,
              const struct stat* expected, CCommitNotes& notes, ICommitGuard* guard = nullptr);
  // Commit in its two halves, for a caller that flushes many new files at once on several
  // threads and then places them one after another: Seal gives the metadata, flushes and tells
  // the guard the new file is ready (the file stays unnamed); Place names it and, once the guard
  // agrees, renames it over target. Each false with errno set and the new file gone; the guard
  // of both halves is the same.
  bool Seal(int original, mode_t mode, bool sync, CCommitNotes& notes, ICommitGuard* guard = nullptr);
  bool Place(const std::string& target, int original, bool expectSame, const struct stat* expected,
             ICommitGuard* guard = nullptr);
  // Drops the new file (unnamed: it vanishes with its descriptor; named: removed).
  void Discard();

 private:
  // Discards the new file, errno kept: a failed half of a commit leaves nothing behind.
  bool Abandon();
  CFd file;
  int dir = -1;
  std::string tempBase;
  std::string tempName;  // set while the new file has a name in dir
  bool MakeName(bool linkUnnamed);
};

// Copies the permission bits, ACLs and extended attributes of the open file from to the open
// file to; the owner first where the process may set it (ownerChanged otherwise). False with
// errno set when something the file system supports could not be copied.
bool CopyMetadata(int from, int to, bool& ownerChanged);

}  // namespace qm::os
