#include "journal/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "journal/content_hash.h"
#include "platform/atomic_file.h"
#include "platform/dir_ops.h"
#include "platform/keep_file.h"
#include "platform/posix.h"

namespace qm::journal {

class CJournal::CContentGuard : public os::ICommitGuard {
 public:
  CContentGuard(CJournal& j, int keepFd, std::string knownHash, uint64_t knownBytes)
      : journal(j), keep(keepFd), hash(std::move(knownHash)), hashedBytes(knownBytes) {}
  bool NewFileReady(int newFd) override {
    if (!os::StatOpen(newFd, newSt)) return Refused(errno, "the new file");
    if (!hash.empty() && hashedBytes == static_cast<uint64_t>(newSt.st_size)) return true;
    hash = HashOpenFile(newFd, static_cast<uint64_t>(newSt.st_size));
    if (hash.empty()) {
      const int error = errno;
      // Without libcrypto no hash is taken: the loader's reason says what is missing.
      return Refused(error, error == ELIBACC ? "the new file's hash (" + DigestLibraryProblem() + ")" : "the new file");
    }
    return true;
  }
  ~CContentGuard() override {
    if (!ahead.name.empty() && !ahead.taken) journal.DropKeptAhead(ahead.name);
  }
  void Sealed(int original) override { journal.KeepAhead(keep >= 0 ? keep : original, ahead); }
  bool BeforeReplace(int dir, const std::string& target, int original) override {
    record = journal.RecordContent(dir, target, keep >= 0 ? keep : original, newSt, hash, ahead);
    return record != 0;
  }
  void Replaced(bool done) override { journal.ContentReplaced(record, done); }
  int NamingFolder(int dir, std::string& name) override { return journal.NamingFolder(dir, record, name); }

 private:
  CJournal& journal;
  int keep;
  int record = 0;
  struct stat newSt {};
  std::string hash;
  uint64_t hashedBytes = 0;
  CKeptAhead ahead;
  bool Refused(int error, const std::string& what) {
    std::lock_guard<std::mutex> hold(journal.lock);
    return journal.Refuse(error, what);
  }
};

CJournal::~CJournal() { WaitPruned(); }

void CJournal::WaitPruned() {
  if (pruner.joinable()) pruner.join();
  doomed.clear();
}

void CJournal::Start(const CRunInfo& runInfo, bool syncToDisk) {
  WaitPruned();
  std::lock_guard<std::mutex> hold(lock);
  info = runInfo;
  sync = syncToDisk;
  broken = false;
  runFolder.Reset();
  manifest.Reset();
  id.clear();
  refusal.clear();
  nextSeq = 1;
  nextAhead = 1;
  lastFolderPath.clear();
  changed = renamed = 0;
  leftoversKnown = false;
  unsettled.clear();
}

bool CJournal::Resume(const CRunInfo& runInfo, bool syncToDisk, const std::string& runId, int lastSeq,
                      std::string& error) {
  Start(runInfo, syncToDisk);
  std::lock_guard<std::mutex> hold(lock);
  if (!store.Open(false, error)) return false;
  runFolder = store.OpenRun(runId);
  if (runFolder) manifest = os::OpenAt(runFolder.Get(), kManifestName, O_WRONLY | O_APPEND);
  if (!runFolder || !manifest) {
    error = store.Path() + "/" + runId + ": " + std::strerror(errno);
    runFolder.Reset();
    manifest.Reset();
    return false;
  }
  if (!os::LockFile(manifest.Get(), false)) {
    error = "run " + runId + " is in use (it is still going on, or being undone)";
    runFolder.Reset();
    manifest.Reset();
    return false;
  }
  id = runId;
  nextSeq = lastSeq + 1;
  // The old contents it kept ahead keep their names: this run's go after the highest of them.
  std::vector<os::DirEntry> entries;
  os::ListFolder(runFolder.Get(), entries);
  for (const os::DirEntry& e : entries)
    if (e.name.size() > 1 && e.name[0] == 'a') nextAhead = std::max(nextAhead, std::atoi(e.name.c_str() + 1) + 1);
  runDevKnown = false;
  return true;
}

bool CJournal::CanRecord(std::string& cause) {
  WaitPruned();
  std::lock_guard<std::mutex> hold(lock);
  if (!store.Open(true, cause)) return false;
  if (::faccessat(store.Fd(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
    cause = store.Path() + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

bool CJournal::Refuse(int error, const std::string& what) {
  refusal = "undo journal: " + what + ": " + std::strerror(error) + (hint.empty() ? "" : " " + hint);
  errno = error;
  return false;
}

bool CJournal::Begin() {
  if (runFolder) return true;
  if (broken) {
    refusal = brokenText;
    errno = EIO;
    return false;
  }
  std::string error;
  broken = true;
  if (!store.Open(true, error) || !store.NewRun(runFolder, id, error)) {
    brokenText = refusal = "undo journal: " + error + (hint.empty() ? "" : " " + hint);
    runFolder.Reset();
    errno = EIO;
    return false;
  }
  manifest = os::OpenAt(runFolder.Get(), kManifestName, O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
  // Held for the whole run, so that no pruning or undo elsewhere takes its folder meanwhile.
  if (!manifest || !os::LockFile(manifest.Get(), true)) {
    brokenText = refusal = "undo journal: " + store.Path() + "/" + id + ": " + std::strerror(errno) +
                           (hint.empty() ? "" : " " + hint);
    runFolder.Reset();
    manifest.Reset();
    errno = EIO;
    return false;
  }
  CManifest header;
  header.id = id;
  header.time = static_cast<int64_t>(std::time(nullptr));
  header.pattern = info.pattern;
  header.replacement = info.replacement;
  header.undoOf = info.undoOf;
  if (!os::WriteAll(manifest.Get(), header.Header().data(), header.Header().size())) {
    brokenText = refusal = "undo journal: " + store.Path() + "/" + id + ": " + std::strerror(errno) +
                           (hint.empty() ? "" : " " + hint);
    manifest.Reset();
    runFolder.Reset();
    errno = EIO;
    return false;
  }
  broken = false;
  runDevKnown = false;
  return true;
}

bool CJournal::Append(const std::string& line) {
  // One write per line: a killed process leaves whole lines (or, on a full disk, a cut last
  // line, which the reader drops).
  if (!os::WriteAll(manifest.Get(), line.data(), line.size())) return Refuse(errno, store.Path() + "/" + id);
  return true;
}

bool CJournal::FolderOf(int folder, std::string& path, struct stat& st) {
  if (!os::StatOpen(folder, st)) return Refuse(errno, "the folder");
  // The files of one folder come one after another, and asking the system for a folder's path
  // costs a walk of /proc each time: the last folder's path is kept for the next of its files,
  // and taken again only while it still names that folder (one stat: a folder moved meanwhile
  // is asked for anew). A rename of this run forgets it.
  const auto dev = static_cast<uint64_t>(st.st_dev), ino = static_cast<uint64_t>(st.st_ino);
  struct stat there;
  if (!lastFolderPath.empty() && lastFolderDev == dev && lastFolderIno == ino &&
      os::StatPath(lastFolderPath, there) && static_cast<uint64_t>(there.st_dev) == dev &&
      static_cast<uint64_t>(there.st_ino) == ino) {
    path = lastFolderPath;
    return true;
  }
  path = os::FolderPathOf(folder);
  if (path.empty()) return Refuse(ENOENT, "the folder's path");
  RemoveLeftover(folder, dev, ino);
  lastFolderPath = path;
  lastFolderDev = dev;
  lastFolderIno = ino;
  return true;
}

void CJournal::RemoveLeftover(int folder, uint64_t dev, uint64_t ino) {
  struct stat st;
  if (leftoverName.empty() || !os::StatAt(folder, leftoverName, st) || !S_ISREG(st.st_mode)) return;
  if (!leftoversKnown) {
    leftoversKnown = true;
    for (const std::string& other : store.RunIds()) {
      // A run going on holds its manifest locked: its copies are on their way, not left.
      os::CFd run = other == id ? os::CFd() : store.OpenRun(other);
      os::CFd held = run ? os::OpenAt(run.Get(), kManifestName, O_RDONLY) : os::CFd();
      if (!held || !os::LockFile(held.Get(), false)) continue;
      CManifest m;
      std::string ignored;
      if (!store.ReadManifest(other, m, ignored)) continue;
      for (const CRecord& r : m.records)
        if (r.kind == RecordKind::Content && r.state == RecordState::Open)
          unsettled.insert({{r.folderDev, r.folderIno}, {r.now.size, r.hash}});
    }
  }
  auto [first, last] = unsettled.equal_range({dev, ino});
  for (auto it = first; it != last; ++it) {
    if (it->second.first != static_cast<uint64_t>(st.st_size)) continue;
    os::CFd copy = os::OpenAt(folder, leftoverName, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat opened;
    if (copy && os::StatOpen(copy.Get(), opened) && opened.st_ino == st.st_ino &&
        HashOpenFile(copy.Get(), it->second.first) == it->second.second) {
      os::UnlinkAt(folder, leftoverName, false);
      return;
    }
  }
}

void CJournal::KeepAhead(int original, CKeptAhead& ahead) {
  std::unique_lock<std::mutex> hold(lock);
  ahead = CKeptAhead();
  // Only a link is made ahead: it costs no bytes, and a file with other names is copied at its
  // record as before. What cannot be done here is left to the record, which refuses with the
  // cause where it cannot keep the old content either.
  if (original < 0 || !Begin() || !RunDevice()) return;
  struct stat st;
  if (!os::StatOpen(original, st) || st.st_nlink != 1 || static_cast<uint64_t>(st.st_dev) != runDev) return;
  std::string name = "a" + std::to_string(nextAhead++);
  const int run = runFolder.Get();
  // Links into the run folder from several workers wait for each other in the kernel anyway;
  // the records need not wait for them too. The run folder stays open until Finish, which
  // comes after every commit.
  hold.unlock();
  if (!os::LinkOpenFile(original, run, name)) return;
  ahead.name = std::move(name);
  ahead.st = st;
}

void CJournal::DropKeptAhead(const std::string& name) {
  std::lock_guard<std::mutex> hold(lock);
  if (runFolder) os::UnlinkAt(runFolder.Get(), name, false);
}

bool CJournal::RunDevice() {
  if (runDevKnown) return true;
  struct stat runSt;
  if (!os::StatOpen(runFolder.Get(), runSt)) return false;
  runDev = static_cast<uint64_t>(runSt.st_dev);
  runDevKnown = true;
  return true;
}

int CJournal::RecordContent(int folder, const std::string& target, int original, const struct stat& newSt,
                            const std::string& hash, CKeptAhead& ahead) {
  std::lock_guard<std::mutex> hold(lock);
  refusal.clear();
  if (!Begin()) return 0;
  if (original < 0) return Refuse(EBADF, target);
  CRecord r;
  r.kind = RecordKind::Content;
  r.seq = nextSeq++;
  struct stat folderSt, oldSt;
  if (!FolderOf(folder, r.folder, folderSt)) return false;
  if (!os::StatOpen(original, oldSt)) return Refuse(errno, target);
  bool keptAhead = false;
  if (!ahead.name.empty()) {
    // The link made ahead keeps the old content if it still names the original, the original
    // has no name besides it and its own, and it is the file the link was made to (same size
    // and modification time). Otherwise it goes, and the old content is kept here as before.
    struct stat keptSt;
    keptAhead = oldSt.st_nlink == 2 && os::StatAt(runFolder.Get(), ahead.name, keptSt) &&
                keptSt.st_dev == oldSt.st_dev && keptSt.st_ino == oldSt.st_ino &&
                CFileIdentity::Of(ahead.st).Matches(oldSt);
    ahead.taken = true;
    if (!keptAhead) {
      os::UnlinkAt(runFolder.Get(), ahead.name, false);
      if (!os::StatOpen(original, oldSt)) return Refuse(errno, target);
    }
  }
  r.folderDev = static_cast<uint64_t>(folderSt.st_dev);
  r.folderIno = static_cast<uint64_t>(folderSt.st_ino);
  r.name = target;
  r.old = CFileIdentity::Of(oldSt);
  r.now = CFileIdentity::Of(newSt);
  r.hash = hash;
  r.kept = keptAhead ? ahead.name : "k" + std::to_string(r.seq);

  if (!RunDevice()) return Refuse(errno, store.Path());
  const bool done = keptAhead || (oldSt.st_nlink == 1 && static_cast<uint64_t>(oldSt.st_dev) == runDev &&
                                  os::LinkOpenFile(original, runFolder.Get(), r.kept));
  if (done) r.method = "link";
  if (!done) {
    os::CFd copy = os::OpenAt(runFolder.Get(), r.kept, O_RDWR | O_CREAT | O_EXCL, 0600);
    if (!copy) return Refuse(errno, store.Path() + "/" + id + "/" + r.kept);
    uint64_t bytes = 0;
    if (os::CloneFile(original, copy.Get())) {
      r.method = "clone";
    } else if (os::CopyFileBytes(original, copy.Get(), bytes)) {
      r.method = "copy";
    } else {
      int error = errno;
      os::UnlinkAt(runFolder.Get(), r.kept, false);
      return Refuse(error, store.Path() + "/" + id + "/" + r.kept);
    }
    bool ownerChanged = false;
    struct stat copySt;
    // The undo gives the restored file the kept file's metadata: it must be the old file's.
    // A copy that is not whole (the file changed under the copy) is no copy of it.
    if (!os::CopyMetadata(original, copy.Get(), ownerChanged) || (sync && !os::SyncFile(copy.Get(), true)) ||
        !os::StatOpen(copy.Get(), copySt) || copySt.st_size != oldSt.st_size) {
      int error = errno ? errno : EIO;
      os::UnlinkAt(runFolder.Get(), r.kept, false);
      return Refuse(error, store.Path() + "/" + id + "/" + r.kept);
    }
  }
  if (!Append(r.Line())) {
    int error = errno;
    os::UnlinkAt(runFolder.Get(), r.kept, false);
    errno = error;
    return 0;
  }
  RecordMade();
  return r.seq;
}

int CJournal::NamingFolder(int dir, int record, std::string& name) {
  std::lock_guard<std::mutex> hold(lock);
  struct stat st;
  if (!record || !runFolder || !RunDevice() || !os::StatOpen(dir, st) || static_cast<uint64_t>(st.st_dev) != runDev)
    return -1;
  // Named after its record: the undo of a killed run finds it by that.
  name = "n" + std::to_string(record);
  return runFolder.Get();
}

void CJournal::Settle(int record, bool done) {
  if (!record || !manifest) return;
  Append((done ? "done " : "failed ") + std::to_string(record) + "\n");
}

void CJournal::ContentReplaced(int record, bool done) {
  std::lock_guard<std::mutex> hold(lock);
  if (!record) return;
  if (done) ++changed;
  else if (runFolder) os::UnlinkAt(runFolder.Get(), "k" + std::to_string(record), false);
  Settle(record, done);
}

std::unique_ptr<os::ICommitGuard> CJournal::ContentGuard(int keepFd, const std::string& knownHash,
                                                        uint64_t knownBytes) {
  {
    // A refusal is told of the commit it stopped, never of a later one.
    std::lock_guard<std::mutex> hold(lock);
    refusal.clear();
  }
  return std::make_unique<CContentGuard>(*this, keepFd, knownHash, knownBytes);
}

int CJournal::BeforeRename(int folder, const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> hold(lock);
  refusal.clear();
  if (!Begin()) return 0;
  CRecord r;
  r.kind = RecordKind::Rename;
  r.seq = nextSeq++;
  lastFolderPath.clear();
  struct stat folderSt, entrySt;
  if (!FolderOf(folder, r.folder, folderSt)) return 0;
  if (!os::StatAt(folder, from, entrySt)) return Refuse(errno, from);
  r.folderDev = static_cast<uint64_t>(folderSt.st_dev);
  r.folderIno = static_cast<uint64_t>(folderSt.st_ino);
  r.name = from;
  r.newName = to;
  r.old = CFileIdentity::Of(entrySt);
  if (!Append(r.Line())) return 0;
  RecordMade();
  return r.seq;
}

void CJournal::Renamed(int record, bool done) {
  std::lock_guard<std::mutex> hold(lock);
  if (!record) return;
  if (done) ++renamed;
  Settle(record, done);
}

void CJournal::RecordMade() {
  if (!sync || !eachDurable || !manifest) return;
  if (!FlushRunFolder() && !recordFlushError) recordFlushError = errno ? errno : EIO;
}

bool CJournal::Sync() {
  std::lock_guard<std::mutex> hold(lock);
  if (!sync || !manifest) return true;
  return SyncRunFolder();
}

bool CJournal::FlushRunFolder() {
  // Both are tried: the folder's flush is worth having even where the manifest's failed.
  const bool file = os::SyncFile(manifest.Get(), true);
  const int fileError = errno;
  const bool folder = os::SyncFolder(runFolder.Get());
  if (!file) errno = fileError;
  return file && folder;
}

bool CJournal::SyncRunFolder() {
  if (!FlushRunFolder()) return false;
  if (recordFlushError) {
    errno = recordFlushError;
    recordFlushError = 0;  // told once, as the flush would have told it
    return false;
  }
  return true;
}

bool CJournal::Finish(int found, int failures, bool cancelled) {
  std::lock_guard<std::mutex> hold(lock);
  if (!manifest) return true;
  if (nextSeq == 1) {
    // Old contents were kept ahead, and every one of those changes was dropped since (the run
    // cancelled, or each file changed under it): nothing was recorded, and the run leaves no
    // journal, as a run that changes nothing does.
    manifest.Reset();
    runFolder.Reset();
    store.RemoveRun(id);
    id.clear();
    return true;
  }
  Append(EndLine(found, changed, renamed, failures, cancelled));
  const bool flushed = !sync || SyncRunFolder();
  const int cause = errno;
  manifest.Reset();  // the lock goes with it
  runFolder.Reset();
  doomed = store.Doomed(keep, id);
  if (!doomed.empty()) {
    try {
      const os::CSignalsBlocked quiet;
      pruner = std::thread([this] { store.RemoveRuns(doomed); });
    } catch (...) {
      store.RemoveRuns(doomed);  // no thread: removed here, as it always was
    }
  }
  errno = cause;
  return flushed;
}

}  // namespace qm::journal
