#include "journal/undo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>

#include "journal/content_hash.h"
#include "platform/atomic_file.h"
#include "platform/dir_ops.h"
#include "platform/keep_file.h"

namespace qm::journal {

namespace {

int FileCount(const CManifest& m, RecordKind kind) {
  int n = 0;
  for (const CRecord& r : m.records)
    if (r.kind == kind && r.state != RecordState::Failed) ++n;
  return n;
}

std::string Plural(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

std::string TimeText(int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  struct tm local;
  localtime_r(&t, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// One undo: the run's folder, the undo's own journal and the counts.
class CUndo {
 public:
  CUndo(const CUndoSettings& s, int runFolder, CJournal& j, const std::function<void(const std::string&)>& r)
      : settings(s), run(runFolder), journal(j), report(r) {}

  void Content(const CRecord& r);
  void Rename(const CRecord& r);
  // Flushes the folder changed last (after the journal's records of it).
  void FlushFolder();
  // A failed flush of what (cause an errno): reported and counted, never a silent success.
  void NotFlushed(const std::string& what, int cause);
  CUndoOutcome outcome;

 private:
  const CUndoSettings& settings;
  int run;
  CJournal& journal;
  const std::function<void(const std::string&)>& report;
  // Files this undo restored: the inode the file had before the run rewrote it (device, inode)
  // and the one now in its place. A rename the run made before that rewrite names the entry by
  // the inode it had then.
  std::map<std::pair<uint64_t, uint64_t>, std::pair<uint64_t, uint64_t>> replaced;
  // The user's folder whose entries changed last and are not yet flushed: flushed once when
  // the undo moves on to another folder, as a run does, not after every file.
  os::CFd dirty;
  uint64_t dirtyDev = 0, dirtyIno = 0;
  std::string dirtyPath;
  void FolderChanged(int folder, const CRecord& r);

  void Left(const std::string& path, const std::string& why) {
    ++outcome.left;
    report("left alone: " + PathShown(path) + ": " + why);
  }
  std::string PathShown(const std::string& path) const {
    return Shown(settings.showPath ? settings.showPath(path) : path);
  }
  // The record's folder, when it is still the one the run changed.
  os::CFd Folder(const CRecord& r, const std::string& shown);
};

void CUndo::FlushFolder() {
  if (!dirty) return;
  if (!journal.Sync()) NotFlushed("this undo's journal", errno);
  if (!os::SyncFolder(dirty.Get())) NotFlushed(dirtyPath, errno);
  dirty.Reset();
}

void CUndo::NotFlushed(const std::string& what, int cause) {
  ++outcome.unflushed;
  report("not flushed to the disk: " + what + ": " + std::strerror(cause));
}

void CUndo::FolderChanged(int folder, const CRecord& r) {
  if (!settings.sync) return;
  if (dirty && dirtyDev == r.folderDev && dirtyIno == r.folderIno) return;
  FlushFolder();
  dirty = os::CFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  dirtyDev = r.folderDev;
  dirtyIno = r.folderIno;
  dirtyPath = r.folder;
}

os::CFd CUndo::Folder(const CRecord& r, const std::string& shown) {
  // The kernel's own path of the folder: no link on it is followed now.
  os::CFd folder = os::OpenFolder(r.folder, 1, false);
  if (!folder) {
    Left(shown, std::string("its folder cannot be opened (") + std::strerror(errno) + ")");
    return folder;
  }
  struct stat st;
  if (!os::StatOpen(folder.Get(), st) || static_cast<uint64_t>(st.st_dev) != r.folderDev ||
      static_cast<uint64_t>(st.st_ino) != r.folderIno) {
    Left(shown, "its folder was moved or replaced since the run");
    return os::CFd();
  }
  return folder;
}

void CUndo::Content(const CRecord& r) {
  const std::string shown = r.folder + (r.folder == "/" ? "" : "/") + r.name;
  os::CFd folder = Folder(r, shown);
  if (!folder) return;
  struct stat cur;
  if (!os::StatAt(folder.Get(), r.name, cur)) {
    Left(shown, errno == ENOENT ? "gone since the run" : std::strerror(errno));
    return;
  }
  if (!r.now.Matches(cur)) {
    // A run killed between its record and the rename left the file as it was: nothing to do.
    if (r.state == RecordState::Open && r.old.Matches(cur)) return;
    Left(shown, "changed since the run");
    return;
  }
  os::CFd file = os::OpenAt(folder.Get(), r.name, O_RDONLY | O_NONBLOCK);
  struct stat opened;
  if (!file || !os::StatOpen(file.Get(), opened) || !r.now.Matches(opened)) {
    Left(shown, "changed since the run");
    return;
  }
  const std::string hash = HashOpenFile(file.Get(), static_cast<uint64_t>(opened.st_size));
  if (hash.empty()) {
    // Not known to be unchanged, so not taken back; nor said to be changed.
    const int error = errno;
    Left(shown, std::string("its content could not be checked: ") +
                    (error == ELIBACC ? DigestLibraryProblem() : std::strerror(error)));
    return;
  }
  if (hash != r.hash) {
    Left(shown, "changed since the run (same size and time, other bytes)");
    return;
  }
  os::CFd kept = os::OpenAt(run, r.kept, O_RDONLY);
  struct stat keptSt;
  if (!kept || !os::StatOpen(kept.Get(), keptSt) || static_cast<uint64_t>(keptSt.st_size) != r.old.size) {
    Left(shown, "the journal's old content is missing or damaged");
    return;
  }
  os::CAtomicFile copy;
  uint64_t bytes = 0;
  if (!copy.Create(folder.Get(), settings.tempName) ||
      (!os::CloneFile(kept.Get(), copy.Fd()) && !os::CopyFileBytes(kept.Get(), copy.Fd(), bytes))) {
    Left(shown, std::string("cannot write the old content (") + std::strerror(errno) + ")");
    return;
  }
  os::CCommitNotes notes;
  std::unique_ptr<os::ICommitGuard> guard = journal.ContentGuard(file.Get());
  // The kept old file gives the metadata; the file as the run left it is kept in the undo's
  // journal; the commit checks once more that it is still the file just checked.
  if (!copy.Commit(r.name, kept.Get(), keptSt.st_mode, settings.sync, true, &opened, notes, guard.get())) {
    int error = errno;
    if (!journal.RefusalText().empty() && error != EAGAIN) Left(shown, journal.RefusalText());
    else Left(shown, error == EAGAIN ? "changed since the run" : std::strerror(error));
    return;
  }
  struct stat now;
  if (os::StatAt(folder.Get(), r.name, now))
    replaced[{r.old.dev, r.old.ino}] = {static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino)};
  FolderChanged(folder.Get(), r);
  ++outcome.restored;
  report("restored: " + PathShown(shown));
}

void CUndo::Rename(const CRecord& r) {
  const std::string prefix = r.folder + (r.folder == "/" ? "" : "/");
  const std::string shown = prefix + r.newName;
  os::CFd folder = Folder(r, shown);
  if (!folder) return;
  struct stat st;
  bool there = os::StatAt(folder.Get(), r.newName, st);
  std::pair<uint64_t, uint64_t> expected{r.old.dev, r.old.ino};
  if (auto it = replaced.find(expected); it != replaced.end()) expected = it->second;
  if (!there || static_cast<uint64_t>(st.st_dev) != expected.first || static_cast<uint64_t>(st.st_ino) != expected.second) {
    struct stat before;
    if (r.state == RecordState::Open && os::StatAt(folder.Get(), r.name, before) &&
        static_cast<uint64_t>(before.st_ino) == r.old.ino && static_cast<uint64_t>(before.st_dev) == r.old.dev)
      return;  // killed before the rename: the entry still has its old name
    Left(shown, there ? "another entry has the name since the run" : "gone since the run");
    return;
  }
  const int record = journal.BeforeRename(folder.Get(), r.newName, r.name);
  if (!record) {
    Left(shown, journal.RefusalText());
    return;
  }
  bool done = os::RenameAtNoReplace(folder.Get(), r.newName, folder.Get(), r.name);
  int error = errno;
  journal.Renamed(record, done);
  if (!done) {
    Left(shown, error == EEXIST ? "the old name " + Shown(r.name) + " is taken" : std::strerror(error));
    return;
  }
  FolderChanged(folder.Get(), r);
  ++outcome.renamedBack;
  report("renamed back: " + PathShown(shown) + " -> " + Shown(r.name));
}

}  // namespace

std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool ChooseRun(const CStore& store, const std::string& id, CManifest& manifest, std::string& error) {
  if (!id.empty()) return store.ReadManifest(id, manifest, error);
  std::vector<std::string> ids = store.RunIds();
  for (auto it = ids.rbegin(); it != ids.rend(); ++it) {
    CManifest m;
    std::string ignored;
    if (!store.ReadManifest(*it, m, ignored) || !m.undoneBy.empty() || m.ChangeCount() == 0) continue;
    manifest = m;
    return true;
  }
  error = "no run to undo in " + store.Path();
  return false;
}

CUndoOutcome UndoRun(const std::string& storePath, const CManifest& manifest, const CUndoSettings& settings,
                     const std::function<void(const std::string&)>& report) {
  CUndoOutcome outcome;
  CStore store(storePath);
  if (!store.Open(false, outcome.error)) return outcome;
  if (!manifest.undoneBy.empty()) {
    outcome.error = "run " + manifest.id + " was already undone by run " + manifest.undoneBy + " (qmend --undo " +
                    manifest.undoneBy + " takes that back)";
    return outcome;
  }
  os::CFd run = store.OpenRun(manifest.id);
  os::CFd manifestFile = run ? os::OpenAt(run.Get(), kManifestName, O_WRONLY | O_APPEND) : os::CFd();
  if (!manifestFile) {
    outcome.error = storePath + "/" + manifest.id + ": " + std::strerror(errno);
    return outcome;
  }
  if (!os::LockFile(manifestFile.Get(), false)) {
    outcome.error = "run " + manifest.id + " is in use (it is still going on, or being undone)";
    return outcome;
  }
  if (manifest.damagedLines > 0)
    report("note: " + std::to_string(manifest.damagedLines) +
           " lines of the journal cannot be read; what they record stays as it is");

  CJournal journal(storePath, settings.retention);
  journal.Start({manifest.pattern, manifest.replacement, manifest.id}, settings.sync);
  CUndo undo(settings, run.Get(), journal, report);
  undo.outcome.ran = true;
  // Newest first: every path a record names is valid again once the changes after it are
  // taken back (a folder renamed later is back under its old name).
  for (auto it = manifest.records.rbegin(); it != manifest.records.rend(); ++it) {
    if (it->state == RecordState::Failed) continue;
    if (it->kind == RecordKind::Content) undo.Content(*it);
    else undo.Rename(*it);
  }
  undo.FlushFolder();
  if (!journal.Finish(0, undo.outcome.left, false)) undo.NotFlushed("this undo's journal", errno);
  outcome = undo.outcome;
  outcome.undoId = journal.Begun() ? journal.Id() : std::string();
  // A run of which nothing could be taken back stays undoable: once the user puts back what
  // was in the way, the undo can be tried again.
  if (outcome.restored + outcome.renamedBack > 0 || outcome.left == 0) {
    std::string line = UndoneByLine(outcome.undoId.empty() ? "-" : outcome.undoId,
                                    outcome.restored + outcome.renamedBack, outcome.left);
    os::WriteAll(manifestFile.Get(), line.data(), line.size());
    if (settings.sync) os::SyncFile(manifestFile.Get(), true);
  }
  return outcome;
}

std::string HistoryLine(const CManifest& manifest) {
  std::string line = manifest.id + "  " + TimeText(manifest.time) + "  \"" + Shown(manifest.pattern) + "\" -> \"" +
                     Shown(manifest.replacement) + "\"  " +
                     Plural(FileCount(manifest, RecordKind::Content), "file", "files") + ", " +
                     Plural(FileCount(manifest, RecordKind::Rename), "rename", "renames");
  if (manifest.ended && manifest.undoOf.empty()) line += ", " + Plural(manifest.found, "occurrence", "occurrences");
  if (manifest.ended && manifest.failures > 0) line += ", " + Plural(manifest.failures, "failure", "failures");
  line += "  ";
  if (!manifest.undoOf.empty()) line += "undo of " + manifest.undoOf + ", ";
  if (!manifest.undoneBy.empty()) {
    line += manifest.undoneBy == "-" ? "undone" : "undone by " + manifest.undoneBy;
    if (manifest.undoneLeft > 0) line += " (" + std::to_string(manifest.undoneLeft) + " left alone)";
  } else if (manifest.ChangeCount() == 0) {
    line += "nothing to undo";
  } else {
    line += "undoable";
    if (!manifest.ended) line += " (the run was killed before its end)";
    else if (manifest.cancelled) line += " (the run was cancelled)";
  }
  if (manifest.damagedLines > 0) line += ", " + Plural(manifest.damagedLines, "damaged line", "damaged lines");
  return line;
}

std::vector<std::string> UndoTargets(const CManifest& manifest, size_t limit) {
  std::vector<std::string> lines;
  size_t more = 0;
  for (auto it = manifest.records.rbegin(); it != manifest.records.rend(); ++it) {
    if (it->state == RecordState::Failed) continue;
    if (lines.size() == limit) {
      ++more;
      continue;
    }
    const std::string prefix = it->folder + (it->folder == "/" ? "" : "/");
    if (it->kind == RecordKind::Content) lines.push_back(Shown(prefix + it->name));
    else lines.push_back(Shown(prefix + it->newName) + " -> " + Shown(it->name));
  }
  if (more) lines.push_back("and " + std::to_string(more) + " more");
  return lines;
}

std::string UndoSummary(const CManifest& manifest) {
  std::string text = Plural(FileCount(manifest, RecordKind::Content), "file", "files") + " and " +
                     Plural(FileCount(manifest, RecordKind::Rename), "rename", "renames") + " of the run of " +
                     TimeText(manifest.time) + " (\"" + Shown(manifest.pattern) + "\" -> \"" +
                     Shown(manifest.replacement) + "\")";
  if (!manifest.undoOf.empty()) text += ", itself an undo of " + manifest.undoOf;
  return text;
}

}  // namespace qm::journal
