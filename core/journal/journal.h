// The undo journal of one run: before each change takes effect, a record of what is needed to
// take it back goes to the run's manifest, and a rewritten file's old content is kept in the
// run's folder. The engine calls it at each change; it never calls the engine.
//
// The old content is kept, in this order: as a second name of the old file's own inode, when
// the journal is on the same file system and the file has no other name (no bytes are copied;
// after the rename-over only the journal still names the old inode); as a clone sharing its
// extents, where the file system can; else as a copy. A file with other names is never linked:
// writes through them would change what the journal keeps. The link is made when the new
// content is sealed (on a worker, before its flush), and the record takes it if the file still
// has no other name and is unchanged; else it goes and the record keeps the content itself.
//
// Durability: each record reaches the kernel (one write) before its change, so a killed process
// leaves every record of what it did; with sync on, the manifest and the kept files reach the
// disk at each Sync (the run calls it before it flushes a changed folder of the user's) and at
// the end.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "journal/manifest.h"
#include "journal/store.h"
#include "platform/atomic_file.h"
#include "platform/fd.h"

namespace qm::journal {

// Tells the run why a change was refused when the journal could not record it.
inline constexpr const char* kJournalHint = "(--no-undo runs without the undo journal)";

struct CRunInfo {
  std::string pattern;
  std::string replacement;
  std::string undoOf;  // the id of the run an undo takes back
};

class CJournal {
 public:
  CJournal(std::string storePath, CRetention retention) : store(std::move(storePath)), keep(retention) {}
  CJournal(const CJournal&) = delete;
  CJournal& operator=(const CJournal&) = delete;
  ~CJournal();

  // A run starts (its folder is made only at its first change: a run that changes nothing
  // leaves no journal).
  void Start(const CRunInfo& runInfo, bool syncToDisk);
  // Instead of Start: the run goes on in the folder of the run runId, a partly finished undo
  // (cancelled, killed, or with entries left alone), whose manifest takes this run's records
  // after its own (lastSeq its highest record number), so that it stays one undo to redo. False
  // with error set when that run cannot be taken (another process holds it).
  bool Resume(const CRunInfo& runInfo, bool syncToDisk, const std::string& runId, int lastSeq, std::string& error);
  // Settles a record of the resumed run that its killed process left open: whether its change
  // was made.
  void SettleEarlier(int record, bool done) {
    std::lock_guard<std::mutex> hold(lock);
    Settle(record, done);
  }

  // The guard of one file's commit (see CAtomicFile::Commit); it records the change before the
  // rename and keeps the old content: the commit's original, or keepFd when given (an undo
  // takes its metadata from the kept old file but must keep the file it replaces).
  // knownHash, when given, is the hash of the new file's knownBytes bytes, taken as they were
  // written: it stands for the file's when its size is that.
  std::unique_ptr<os::ICommitGuard> ContentGuard(int keepFd = -1, const std::string& knownHash = std::string(),
                                                 uint64_t knownBytes = 0);
  // Before the entry from in the opened folder is renamed to to: the record's number, or 0
  // with errno set when the record could not be made (the rename must then not be done).
  int BeforeRename(int folder, const std::string& from, const std::string& to);
  // After BeforeRename's record: whether the rename was done.
  void Renamed(int record, bool done);

  // Flushes the manifest and the run folder to the disk (with sync on); false with errno set
  // when either flush failed (the records may then not survive a crash).
  bool Sync();
  // With sync on: each record also reaches the disk before its change is made. An interactive
  // run sets this (a flush per change costs nothing beside the user's keys); a run that takes
  // every change unasked leaves it off and calls Sync before it flushes the changed folders.
  void SetEachChangeDurable(bool on) {
    std::lock_guard<std::mutex> hold(lock);
    eachDurable = on;
  }
  // The run's end: its counts, then the retention's pruning. The runs to remove are chosen
  // (and locked) here; their removal, which frees every old file they kept, goes on a thread of
  // its own while the run tells its results, and is waited for by the next Start and the
  // journal's end. False with errno set when its flush failed.
  bool Finish(int found, int failures, bool cancelled);
  // Returns once the pruning Finish began is done.
  void WaitPruned();

  // The temporary name a killed run may have left a finished copy under, beside a file (the
  // instant between its link and its rename): a copy of that name in a folder this run changes,
  // whose bytes are the recorded new content of a record of the journal that was never settled,
  // is removed when the run first records a change there.
  void SetLeftoverName(const std::string& name) {
    std::lock_guard<std::mutex> hold(lock);
    leftoverName = name;
  }
  // Whether the journal's folder can be opened (made where missing) and written, before a run
  // that may change files: false with cause ("PATH: CAUSE") when not, for a front end that asks
  // whether to go on without it. A change the journal cannot record is still refused.
  bool CanRecord(std::string& cause);
  // What a refusal's text ends with: how to go on without the journal (qmend's --no-undo by
  // default; a front end without that option gives its own, or none).
  void SetRefusalHint(const std::string& text) {
    std::lock_guard<std::mutex> hold(lock);
    hint = text;
  }
  // Whether this run has a journal folder (made a change or tried to).
  bool Begun() const { return !id.empty(); }
  const std::string& Id() const { return id; }
  const std::string& StorePath() const { return store.Path(); }
  // The cause of the last refusal, for the failure's text ("undo journal: ...").
  std::string RefusalText() const {
    std::lock_guard<std::mutex> hold(lock);
    return refusal;
  }
  int Changes() const { return changed + renamed; }

 private:
  // The manifest's and the run folder's flush (the lock held); false with errno set when
  // either failed. SyncRunFolder also tells a record's flush that failed before.
  bool FlushRunFolder();
  bool SyncRunFolder();
  class CContentGuard;
  friend class CContentGuard;
  // Every record and count below is guarded by lock: files may be committed from several
  // threads; each change's own state is in its guard or its record number.
  mutable std::mutex lock;
  CStore store;
  CRetention keep;
  CRunInfo info;
  bool sync = true;
  bool eachDurable = false;
  bool broken = false;     // the journal could not be set up: every change is refused
  std::string brokenText;
  os::CFd runFolder;
  os::CFd manifest;
  std::string id;
  std::string refusal;
  std::string hint = kJournalHint;
  std::string leftoverName;
  // The unsettled content records of the store's runs, by folder (device, inode): their sizes
  // and hashes. Read once, when the first copy of the leftover name is found.
  bool leftoversKnown = false;
  std::multimap<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, std::string>> unsettled;
  void RemoveLeftover(int folder, uint64_t dev, uint64_t ino);
  int nextSeq = 1;
  int nextAhead = 1;
  int changed = 0, renamed = 0;
  // A record's own flush failed (an interactive run's): a later flush may well succeed, as
  // the error is reported only once, so it is kept for Sync and Finish to report.
  int recordFlushError = 0;
  // The last folder FolderOf named, and the run folder's device (it never moves).
  std::string lastFolderPath;
  uint64_t lastFolderDev = 0, lastFolderIno = 0;
  uint64_t runDev = 0;
  bool runDevKnown = false;
  // Removes the runs the last Finish chose (it touches only those runs' folders).
  std::vector<CStore::CDoomedRun> doomed;
  std::thread pruner;

  bool Begin();
  bool Append(const std::string& line);
  // After a change's record: flushes it when each change must be durable before it is made.
  void RecordMade();
  bool Refuse(int error, const std::string& what);
  bool FolderOf(int folder, std::string& path, struct stat& st);
  // An old content kept ahead of its record: a second name of the original's inode, made while
  // the new content is written and flushed on a worker, so that the run's thread, which places
  // the files one after another, has only the record to write.
  struct CKeptAhead {
    std::string name;  // in the run folder; empty: nothing kept ahead
    struct stat st {};  // the original as it was linked
    bool taken = false;  // the record took it, or removed it
  };
  void KeepAhead(int original, CKeptAhead& ahead);
  // A change dropped after its old content was kept ahead.
  void DropKeptAhead(const std::string& name);
  // The run folder's device, read once (the lock held); false with errno set.
  bool RunDevice();
  // The record of a content change; its number, or 0 with errno set.
  int RecordContent(int folder, const std::string& target, int original, const struct stat& newSt,
                    const std::string& hash, CKeptAhead& ahead);
  void Settle(int record, bool done);
  // Where a new content of record may be named until its rename: the run folder, when it is on
  // the file system of the folder dir (see ICommitGuard::NamingFolder); -1 otherwise.
  int NamingFolder(int dir, int record, std::string& name);
  void ContentReplaced(int record, bool done);
};

}  // namespace qm::journal
