#include "engine/folder_flush.h"

#include <cerrno>
#include <cstring>

#include "foundation/path.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

void CFolderFlush::Begin(FlushPolicy policy) {
  durable = policy == FlushPolicy::Durable;
  folders.clear();
}

void CFolderFlush::Changed(int dir, const std::string& path) {
  if (!durable) return;
  uint64_t dev = 0, ino = 0;
  if (!os::Identity(dir, dev, ino)) return;
  // Files of one folder come one after another: the last folder is the one to look at.
  if (!folders.empty() && folders.back().dev == dev && folders.back().ino == ino) return;
  for (const CDirtyFolder& f : folders)
    if (f.dev == dev && f.ino == ino) return;
  if (folders.size() >= kFoldersPerFlush) Flush();
  CDirtyFolder f;
  f.fd = os::Duplicate(dir);
  f.dev = dev;
  f.ino = ino;
  const std::string folderPath = DirectoryPart(WithoutTrailingSlashes(path));
  f.path = folderPath.empty() ? std::string(1, '.') : folderPath;
  if (f.fd) folders.push_back(std::move(f));
}

void CFolderFlush::Flush() {
  if (folders.empty()) return;
  // The rename itself is atomic; the flush makes it durable, so that after a power loss the
  // folder does not show the old name or a lost file. The journal's records of the changes
  // reach the disk first, once for all the folders.
  if (journal::CJournal* journal = host.Journal(); journal && !journal->Sync()) JournalNotFlushed(host, *journal, errno);
  // Where one flush of a file system stands for the flush of each of its folders, the folders
  // there are flushed at once, and one of them on its own after it (which then costs little but
  // flushes the disk's cache where the file system's syncfs leaves that out, and is left out
  // where it does not).
  const size_t n = folders.size();
  std::vector<bool> flushed(n, false);
  for (size_t k = 0; k < n; ++k) {
    if (flushed[k]) continue;
    const CDirtyFolder& f = folders[k];
    size_t same = 0;
    for (size_t j = k; j < n; ++j) same += !flushed[j] && folders[j].dev == f.dev;
    const bool together = same > 1 && os::SyncfsStandsForFsync(f.fd.Get()) && os::SyncFileSystem(f.fd.Get());
    for (size_t j = k; j < n; ++j) {
      if (flushed[j] || folders[j].dev != f.dev) continue;
      // The renames are made, but a crash may still undo them: never a silent success.
      const bool own = !together || (j == k && !os::SyncfsFlushesDiskCache(f.fd.Get()));
      if (own && !os::SyncFolder(folders[j].fd.Get())) {
        const int cause = errno;
        host.Report("folder flush error: " + folders[j].path);
        host.Fail(FailureKind::Write, folders[j].path,
                  std::string("its changed entries could not be flushed to the disk: ") + std::strerror(cause));
      }
      flushed[j] = true;
    }
  }
  folders.clear();
}

bool FlushesTogether(FlushPolicy policy, const CPreparedRun& prepared) {
  return policy == FlushPolicy::Durable && !prepared.DryRun() && prepared.Replacing();
}

void JournalNotFlushed(IPassHost& run, const journal::CJournal& journal, int cause) {
  const std::string path = journal.StorePath() + "/" + journal.Id();
  run.Report("undo journal flush error: " + path);
  run.Fail(FailureKind::Write, path,
           std::string("the undo journal could not be flushed to the disk: ") + std::strerror(cause));
}

}  // namespace qm
