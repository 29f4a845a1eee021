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
#include <vector>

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
  // The new file is complete and has its metadata; newFd is open for reading. It is flushed too,
  // unless its flush was left for later (SealFlush::Later), which is then paid before Place.
  virtual bool NewFileReady(int newFd) = 0;
  // Before the rename over target in dir, after the target was found unchanged, and before the
  // new file gets its temporary name; original is the old version's descriptor (-1 when the
  // caller has none).
  virtual bool BeforeReplace(int dir, const std::string& target, int original) = 0;
  // After BeforeReplace: whether the rename was done.
  virtual void Replaced(bool done) = 0;
  // After BeforeReplace agreed, for a new file that was flushed: a folder of the file system of
  // dir where it may be named until its rename (a kill in that instant then leaves it there,
  // not beside the target), and the name to give it; -1 to name it beside the target.
  virtual int NamingFolder(int dir, std::string& name) {
    (void)dir;
    (void)name;
    return -1;
  }
  // After NewFileReady, on the thread that sealed the new file, which may be long before Place
  // and on another thread: what the guard can do with the original ahead of BeforeReplace
  // (original: as there). Nothing is refused here.
  virtual void Sealed(int original) { (void)original; }
};

// When Seal flushes the new file to the disk.
enum class SealFlush {
  Skip,   // never (a run that was told not to flush)
  Now,    // before Seal returns
  // Later, together with other new files of its file system (FlushTogether), where one flush of
  // the whole file system makes each as durable as its own fsync and reports every error that
  // would; elsewhere (or on a kernel that cannot tell) Seal flushes it now.
  Later,
};

class CAtomicFile {
 public:
  CAtomicFile() = default;
  CAtomicFile(const CAtomicFile&) = delete;
  CAtomicFile& operator=(const CAtomicFile&) = delete;
  ~CAtomicFile() { Discard(); }

  // Opens the new file in the folder (which must stay open until Commit). base names the
  // fallback file and the instant's link: base, then base with 1, 2, ... before its extension.
  // False with errno set.
  bool Create(int folder, const std::string& base);
  int Fd() const { return file.Get(); }
  bool Write(const void* bytes, size_t length);
  // From now on, blocks of zero bytes (whole blocks of the new file) are left as holes instead of
  // written: for a copy of a file that has holes, which keeps them (as cp --sparse=auto does).
  void KeepHoles() { keepHoles = true; }

  // Flushes (with sync), gives the new file the metadata of original (an open descriptor of the
  // old version: owner, group, permission bits, ACLs, extended attributes; -1: the permission
  // bits of mode only), names it and renames it over target in dir. With expectSame, the target
  // must still be the file original describes (same inode, size and change time): a file
  // changed since it was read is kept (errno EAGAIN). False with errno set; the target is then
  // untouched and the new file gone.
  // A guard, when given, is asked before the target is replaced.
  bool Commit(const std::string& target, int original, mode_t mode, bool sync, bool expectSame,
              const struct stat* expected, CCommitNotes& notes, ICommitGuard* guard = nullptr);
  // Commit in its two halves, for a caller that seals many new files at once on several
  // threads and then places them one after another: Seal gives the metadata, flushes as flush
  // says and tells the guard the new file is ready (the file stays unnamed); Place names it and,
  // once the guard agrees, renames it over target. Each false with errno set and the new file
  // gone; the guard of both halves is the same. A file whose flush is still owed is never placed
  // (EIO).
  bool Seal(int original, mode_t mode, SealFlush flush, CCommitNotes& notes, ICommitGuard* guard = nullptr);
  bool Place(const std::string& target, int original, bool expectSame, const struct stat* expected,
             ICommitGuard* guard = nullptr);
  // Sealed with SealFlush::Later and not yet flushed: the device of its file system, for the
  // caller that gathers the files FlushTogether takes.
  bool FlushOwed() const { return flushOwed; }
  uint64_t Device() const { return device; }
  // Its size when it was sealed so: what its flush still has to write, at most.
  uint64_t OwedBytes() const { return owedBytes; }
  // The error of the file's own flush, when that failed (0 otherwise).
  int FlushError() const { return flushError; }
  // Pays the flush of every file given (each sealed with SealFlush::Later, its flush owed, all on
  // one file system): one syncfs, begun after all of them were sealed, with an fsync of one of
  // them; where that fails, an fsync of each, so that each gets its own error. A file whose flush
  // failed is discarded, and its Place fails with that error.
  static void FlushTogether(const std::vector<CAtomicFile*>& files);
  // Drops the new file (unnamed: it vanishes with its descriptor; named: removed).
  void Discard();

 private:
  // Discards the new file, errno kept: a failed half of a commit leaves nothing behind.
  bool Abandon();
  CFd file;
  int dir = -1;
  // The order in which new files were opened, across all threads: a syncfs reports the errors
  // of its file system since its own descriptor was opened, so FlushTogether calls it on the
  // group's first-opened file.
  uint64_t openedAt = 0;
  bool flushOwed = false;
  uint64_t device = 0;
  uint64_t owedBytes = 0;
  int flushError = 0;  // the file's own flush failed with this: it was discarded
  SealFlush sealedWith = SealFlush::Skip;  // how Seal flushed it (Later: paid before Place)
  bool FlushAlone();
  std::string tempBase;
  std::string tempName;  // set while the new file has a name in dir (or nameDir)
  int nameDir = -1;      // the guard's folder the new file is named in until its rename; -1: dir
  bool keepHoles = false;
  uint64_t written = 0;    // with keepHoles: the new file's length, its last hole included
  std::string partBlock;   // with keepHoles: the last block's bytes while it is not whole
  bool PutBlocks(const char* bytes, size_t length);
  // With keepHoles: writes the last block and gives the file its whole length.
  bool EndHoles();
  bool MakeName(bool linkUnnamed);
  // Gives the unnamed new file the name in folder.
  bool LinkAs(int folder, const std::string& name);
};

// Whether the open regular file described by st has a hole before its end. Its offset is kept.
bool HasHoles(int fd, const struct stat& st);

// Copies the permission bits, ACLs and extended attributes of the open file from to the open
// file to; the owner first where the process may set it (ownerChanged otherwise). False with
// errno set when something the file system supports could not be copied.
bool CopyMetadata(int from, int to, bool& ownerChanged);

}  // namespace qm::os
