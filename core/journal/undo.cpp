#include "journal/undo.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <algorithm>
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

// The runs of a store, oldest first, and the chains of undos they begin.
struct CHistory {
  std::vector<CManifest> runs;
  // Every run folder in order: its index in runs, or -1 and why it cannot be read.
  struct CEntry {
    std::string id;
    long index = -1;
    std::string why;
  };
  std::vector<CEntry> order;
  std::map<std::string, size_t> byId;
  struct CChain {
    size_t root = 0;
    std::vector<size_t> links;  // links[0] the undo of root, links[1] the undo of links[0], ...
  };
  std::vector<CChain> chains;  // by root, oldest first

  void Load(const CStore& store);
  const CManifest& Tip(const CChain& c) const { return runs[c.links.empty() ? c.root : c.links.back()]; }
  const CManifest* Parent(const CChain& c) const {
    if (c.links.empty()) return nullptr;
    return &runs[c.links.size() == 1 ? c.root : c.links[c.links.size() - 2]];
  }
  // An odd number of undos stands: the root's changes are taken back (an undo that found
  // nothing left to do, "-", counts as one without a folder).
  bool TakenBack(const CChain& c) const { return (c.links.size() + (Tip(c).undoneBy == "-" ? 1 : 0)) % 2 == 1; }
  // The newest link is an undo that is not wholly done: killed before its end, or with entries
  // that were left alone.
  bool TipPartial(const CChain& c) const {
    const CManifest* parent = Parent(c);
    if (!parent || Tip(c).undoneBy == "-") return false;
    return !Tip(c).ended || parent->undoneBy != Tip(c).id || parent->undoneLeft > 0;
  }
  const CChain* ChainOf(const std::string& id) const;
  std::string State(const CChain& c) const;
};

void CHistory::Load(const CStore& store) {
  for (const std::string& id : store.RunIds()) {
    CManifest m;
    std::string error;
    if (!store.ReadManifest(id, m, error)) {
      order.push_back({id, -1, error});
      continue;
    }
    order.push_back({id, static_cast<long>(runs.size()), ""});
    byId[m.id] = runs.size();
    runs.push_back(std::move(m));
  }
  // Each run's undo is its newest undo (the ids sort as the runs began, and an undo always
  // begins after its run).
  std::map<size_t, size_t> undoOf;
  for (size_t k = 0; k < runs.size(); ++k) {
    if (runs[k].undoOf.empty()) continue;
    auto parent = byId.find(runs[k].undoOf);
    if (parent != byId.end() && parent->second < k) undoOf[parent->second] = k;
  }
  for (size_t k = 0; k < runs.size(); ++k) {
    // An undo whose run is gone from the journal begins no chain: --undo ID still reaches it.
    if (!runs[k].undoOf.empty() || runs[k].ChangeCount() == 0) continue;
    CChain c;
    c.root = k;
    for (auto next = undoOf.find(k); next != undoOf.end(); next = undoOf.find(next->second))
      c.links.push_back(next->second);
    chains.push_back(std::move(c));
  }
}

const CHistory::CChain* CHistory::ChainOf(const std::string& id) const {
  for (const CChain& c : chains) {
    if (runs[c.root].id == id) return &c;
    for (size_t link : c.links)
      if (runs[link].id == id) return &c;
  }
  return nullptr;
}

std::string CHistory::State(const CChain& c) const {
  const bool partial = TipPartial(c);
  if (TakenBack(c)) return partial ? "partly taken back" : "taken back";
  if (c.links.empty()) return "changed";
  return partial ? "partly redone" : "redone";
}

// One undo: the run's folder, the undo's own journal and the counts.
class CUndo {
 public:
  CUndo(const CUndoSettings& s, int runFolder, CJournal& j, const std::function<void(const std::string&)>& r)
      : settings(s), run(runFolder), journal(j), report(r) {}

  // The changes the journal made of each inode: a file rewritten (by a run, an undo, a redo) is
  // a new inode made from the one it replaced. Every run of the store adds its records.
  void LearnLineage(const CManifest& m);
  // The partly finished undo this one finishes: its records say what was taken back already.
  void Resuming(const CManifest& earlier);
  void Content(const CRecord& r);
  void Rename(const CRecord& r);
  // Flushes the folder changed last (after the journal's records of it).
  void FlushFolder();
  // A failed flush of what (cause an errno): reported and counted, never a silent success.
  void NotFlushed(const std::string& what, int cause);
  CUndoOutcome outcome;

 private:
  using CInode = std::pair<uint64_t, uint64_t>;  // device, inode
  const CUndoSettings& settings;
  int run;
  CJournal& journal;
  const std::function<void(const std::string&)>& report;
  // Each new inode and the one it replaced, from every record of the journal and from this
  // undo's own restores.
  std::multimap<CInode, CInode> madeFrom;
  // The resumed undo's records by what they took back: "c DEV INO NAME" for a content,
  // "r DEV INO FROM TO" for a rename (names of the resumed undo's own, the run's reversed).
  std::vector<CRecord> earlierRecords;
  std::map<std::string, CRecord*> earlier;
  // The user's folder whose entries changed last and are not yet flushed: flushed once when
  // the undo moves on to another folder, as a run does, not after every file.
  os::CFd dirty;
  uint64_t dirtyDev = 0, dirtyIno = 0;
  std::string dirtyPath;
  void FolderChanged(int folder, const CRecord& r);
  // Whether the entry st descends from the inode the run renamed, through the journal's changes.
  bool Descends(const struct stat& st, CInode renamed) const;
  // Whether the resumed undo took r back already (a record its killed process left open is
  // settled here, as its entries show).
  bool TakenBackBefore(const CRecord& r, int folder);
  // Removes the new contents a killed run left under the temporary name beside r's file: each
  // file of that name whose bytes are r's new content.
  void RemoveLeftovers(int folder, const CRecord& r);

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

std::string ContentKey(uint64_t dev, uint64_t ino, const std::string& name) {
  return "c " + std::to_string(dev) + " " + std::to_string(ino) + " " + name;
}
std::string RenameKey(uint64_t dev, uint64_t ino, const std::string& from, const std::string& to) {
  return "r " + std::to_string(dev) + " " + std::to_string(ino) + " " + EscapeField(from) + " " + EscapeField(to);
}

void CUndo::LearnLineage(const CManifest& m) {
  for (const CRecord& r : m.records)
    if (r.kind == RecordKind::Content && r.state != RecordState::Failed)
      madeFrom.insert({{r.now.dev, r.now.ino}, {r.old.dev, r.old.ino}});
}

void CUndo::Resuming(const CManifest& m) {
  earlierRecords = m.records;
  for (CRecord& r : earlierRecords) {
    const std::string key = r.kind == RecordKind::Content ? ContentKey(r.folderDev, r.folderIno, r.name)
                                                          : RenameKey(r.folderDev, r.folderIno, r.newName, r.name);
    // A record that was done outweighs a later try of the same entry.
    auto it = earlier.find(key);
    if (it == earlier.end() || it->second->state != RecordState::Done) earlier[key] = &r;
  }
}

bool CUndo::Descends(const struct stat& st, CInode renamed) const {
  // Inode numbers are reused: the search is bounded, and a false match could only rename back
  // an entry of the name the run gave (never onto a taken name).
  std::vector<CInode> todo{{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}};
  for (size_t k = 0; k < todo.size() && k < 256; ++k) {
    if (todo[k] == renamed) return true;
    auto [first, last] = madeFrom.equal_range(todo[k]);
    for (auto it = first; it != last; ++it)
      if (std::find(todo.begin(), todo.end(), it->second) == todo.end()) todo.push_back(it->second);
  }
  return false;
}

bool CUndo::TakenBackBefore(const CRecord& r, int folder) {
  if (earlier.empty()) return false;
  const std::string key = r.kind == RecordKind::Content ? ContentKey(r.folderDev, r.folderIno, r.name)
                                                        : RenameKey(r.folderDev, r.folderIno, r.name, r.newName);
  auto it = earlier.find(key);
  if (it == earlier.end() || it->second->state == RecordState::Failed) return false;
  CRecord& e = *it->second;
  if (e.state == RecordState::Done) return true;
  // Killed between its record and the end of its change: the entries say whether it was made.
  bool made = false;
  struct stat st;
  if (e.kind == RecordKind::Content) {
    os::CFd file = os::OpenAt(folder, e.name, O_RDONLY | O_NONBLOCK);
    made = file && os::StatOpen(file.Get(), st) && static_cast<uint64_t>(st.st_size) == e.now.size &&
           HashOpenFile(file.Get(), e.now.size) == e.hash;
    RemoveLeftovers(folder, e);
  } else {
    made = os::StatAt(folder, e.newName, st) && !os::StatAt(folder, e.name, st);
  }
  journal.SettleEarlier(e.seq, made);
  e.state = made ? RecordState::Done : RecordState::Failed;
  return made;
}

void CUndo::RemoveLeftovers(int folder, const CRecord& r) {
  // The temporary names: the base, then the base with a number before its extension.
  const std::string& base = settings.tempName;
  const size_t dot = base.rfind('.');
  const std::string stem = dot == std::string::npos ? base : base.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : base.substr(dot);
  std::vector<os::DirEntry> entries;
  if (base.empty() || !os::ListFolder(folder, entries)) return;
  for (const os::DirEntry& e : entries) {
    const std::string& n = e.name;
    if (n.size() < stem.size() + ext.size() || n.compare(0, stem.size(), stem) != 0 ||
        n.compare(n.size() - ext.size(), ext.size(), ext) != 0)
      continue;
    const std::string number = n.substr(stem.size(), n.size() - stem.size() - ext.size());
    if (number.find_first_not_of("0123456789") != std::string::npos) continue;
    os::CFd file = os::OpenAt(folder, n, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st;
    if (!file || !os::StatOpen(file.Get(), st) || !S_ISREG(st.st_mode) ||
        static_cast<uint64_t>(st.st_size) != r.now.size || HashOpenFile(file.Get(), r.now.size) != r.hash)
      continue;
    if (os::UnlinkAt(folder, n, false)) report("removed: " + Shown(r.folder + (r.folder == "/" ? "" : "/") + n));
  }
}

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
  if (TakenBackBefore(r, folder.Get())) return;
  struct stat cur;
  if (!os::StatAt(folder.Get(), r.name, cur)) {
    Left(shown, errno == ENOENT ? "gone since the run" : std::strerror(errno));
    return;
  }
  if (r.state == RecordState::Open && r.old.Matches(cur)) {
    // A run killed between its record and the rename left the file as it was: nothing to do
    // but the new content it may have left under the temporary name, beside the file or in
    // the run's folder.
    RemoveLeftovers(folder.Get(), r);
    os::UnlinkAt(run, "n" + std::to_string(r.seq), false);
    return;
  }
  os::CFd file = os::OpenAt(folder.Get(), r.name, O_RDONLY | O_NONBLOCK);
  struct stat opened;
  if (!file || !os::StatOpen(file.Get(), opened) || !S_ISREG(opened.st_mode) ||
      static_cast<uint64_t>(opened.st_size) != r.now.size) {
    Left(shown, "changed since the run");
    return;
  }
  // As the run left it means its bytes: the identity only spares nothing (the hash is always
  // taken), but a file of another inode with the same bytes (an undo gave it back) counts too.
  const std::string hash = HashOpenFile(file.Get(), static_cast<uint64_t>(opened.st_size));
  if (hash.empty()) {
    // Not known to be unchanged, so not taken back; nor said to be changed.
    const int error = errno;
    Left(shown, std::string("its content could not be checked: ") +
                    (error == ELIBACC ? DigestLibraryProblem() : std::strerror(error)));
    return;
  }
  if (hash != r.hash) {
    Left(shown, r.now.Matches(opened) ? "changed since the run (same size and time, other bytes)"
                                      : "changed since the run");
    return;
  }
  if (r.state == RecordState::Open) RemoveLeftovers(folder.Get(), r);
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
    madeFrom.insert({{static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino)},
                     {static_cast<uint64_t>(opened.st_dev), static_cast<uint64_t>(opened.st_ino)}});
  FolderChanged(folder.Get(), r);
  ++outcome.restored;
  report("restored: " + PathShown(shown));
}

void CUndo::Rename(const CRecord& r) {
  const std::string prefix = r.folder + (r.folder == "/" ? "" : "/");
  const std::string shown = prefix + r.newName;
  os::CFd folder = Folder(r, shown);
  if (!folder) return;
  if (TakenBackBefore(r, folder.Get())) return;
  struct stat st;
  bool there = os::StatAt(folder.Get(), r.newName, st);
  if (!there || !Descends(st, {r.old.dev, r.old.ino})) {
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

namespace {

// The plan for one step on chain c: take its tip back, or finish the partly done tip.
void PlanStep(const CHistory& h, const CHistory::CChain& c, CUndoPlan& plan) {
  if (h.TipPartial(c)) {
    plan.run = *h.Parent(c);
    plan.resumed = h.Tip(c);
  } else {
    plan.run = h.Tip(c);
  }
}

bool NextUndo(const CHistory& h, CUndoPlan& plan) {
  for (auto c = h.chains.rbegin(); c != h.chains.rend(); ++c) {
    if (!h.TakenBack(*c)) {
      // Changed, redone or partly redone: the newest link is taken back, as far as it went.
      plan.run = h.Tip(*c);
      return true;
    }
    // Taken back wholly: passed; in part: finished.
    if (h.TipPartial(*c)) {
      PlanStep(h, *c, plan);
      return true;
    }
  }
  return false;
}

bool NextRedo(const CHistory& h, CUndoPlan& plan) {
  // Only what was taken back after the newest changing run can be brought back: a new run
  // begins a new history.
  const std::string newest = h.chains.empty() ? std::string() : h.runs[h.chains.back().root].id;
  const CHistory::CChain* best = nullptr;
  for (const CHistory::CChain& c : h.chains) {
    if (c.links.empty() || h.Tip(c).id <= newest || h.Tip(c).undoneBy == "-") continue;
    const bool redoable = h.TakenBack(c) || h.TipPartial(c);  // taken back, or partly redone
    if (redoable && (!best || h.Tip(c).id > h.Tip(*best).id)) best = &c;
  }
  if (!best) return false;
  if (h.TakenBack(*best)) {
    // A partly done undo is taken back as far as it went.
    plan.run = h.Tip(*best);
  } else {
    PlanStep(h, *best, plan);
  }
  return true;
}

}  // namespace

bool ChooseStep(const CStore& store, const std::string& id, Walk walk, CUndoPlan& plan, std::string& error) {
  CHistory h;
  h.Load(store);
  plan = CUndoPlan();
  bool found = false;
  if (id.empty()) {
    found = walk == Walk::Undo ? NextUndo(h, plan) : NextRedo(h, plan);
    if (!found) error = walk == Walk::Undo ? "no run to undo in " + store.Path() : "nothing to redo in " + store.Path();
  } else if (walk == Walk::Undo) {
    found = store.ReadManifest(id, plan.run, error);
    const CHistory::CChain* c = found ? h.ChainOf(id) : nullptr;
    if (c && h.TipPartial(*c) && h.Parent(*c)->id == id) {
      // An undo of it that is not wholly done is finished, not begun again.
      plan.resumed = h.Tip(*c);
    } else if (c && h.runs[c->root].id == id && !c->links.empty() && !h.TakenBack(*c)) {
      // The run was taken back and brought back since: its redo is what is taken back now.
      plan.run = h.Tip(*c);
      }
  } else {
    const CHistory::CChain* c = h.ChainOf(id);
    if (!c && !store.ReadManifest(id, plan.run, error)) return false;
    found = c && (h.TakenBack(*c) || (h.TipPartial(*c) && c->links.size() >= 2)) && h.Tip(*c).undoneBy != "-";
    if (found && h.TakenBack(*c)) {
      plan.run = h.Tip(*c);
      } else if (found) {
      PlanStep(h, *c, plan);
    } else {
      error = "run " + id + " is not taken back: nothing to redo";
    }
  }
  if (!found) return false;
  for (const CManifest& m : h.runs)
    if (m.id != plan.run.id && m.id != plan.resumed.id) plan.others.push_back(m);
  return true;
}

CUndoOutcome UndoRun(const std::string& storePath, const CUndoPlan& plan, const CUndoSettings& settings,
                     const std::function<void(const std::string&)>& report) {
  CUndoOutcome outcome;
  const CManifest& manifest = plan.run;
  const bool resuming = !plan.resumed.id.empty();
  CStore store(storePath);
  if (!store.Open(false, outcome.error)) return outcome;
  if (!manifest.undoneBy.empty() && !(resuming && manifest.undoneBy == plan.resumed.id)) {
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
  CJournal journal(storePath, settings.retention);
  const CRunInfo info{manifest.pattern, manifest.replacement, manifest.id};
  if (resuming) {
    int last = 0;
    for (const CRecord& r : plan.resumed.records) last = std::max(last, r.seq);
    if (!journal.Resume(info, settings.sync, plan.resumed.id, last, outcome.error)) return outcome;
  } else {
    journal.Start(info, settings.sync);
  }
  if (manifest.damagedLines == 1) {
    report("note: 1 line of the journal cannot be read; what it records stays as it is");
  } else if (manifest.damagedLines > 0) {
    report("note: " + std::to_string(manifest.damagedLines) +
           " lines of the journal cannot be read; what they record stays as it is");
  }
  if (manifest.damagedLines > 0) {
    for (const std::string& line : manifest.damaged)
      report("cannot be read: " + storePath + "/" + manifest.id + "/" + kManifestName + " " + Shown(line));
  }
  CUndo undo(settings, run.Get(), journal, report);
  undo.outcome.ran = true;
  undo.outcome.resumed = resuming;
  undo.outcome.damaged = manifest.damagedLines;
  undo.LearnLineage(manifest);
  for (const CManifest& m : plan.others) undo.LearnLineage(m);
  if (resuming) {
    undo.LearnLineage(plan.resumed);
    undo.Resuming(plan.resumed);
  }
  // Newest first: every path a record names is valid again once the changes after it are
  // taken back (a folder renamed later is back under its old name).
  for (auto it = manifest.records.rbegin(); it != manifest.records.rend(); ++it) {
    if (it->state == RecordState::Failed) continue;
    if (it->kind == RecordKind::Content) undo.Content(*it);
    else undo.Rename(*it);
  }
  undo.FlushFolder();
  if (!journal.Finish(0, undo.outcome.left, false)) undo.NotFlushed("this undo's journal", errno);
  const int earlier = resuming ? manifest.undoneRestored : 0;
  outcome = undo.outcome;
  outcome.undoId = journal.Begun() ? journal.Id() : std::string();
  // A run of which nothing could be taken back stays undoable: once the user puts back what
  // was in the way, the undo can be tried again.
  const int now = outcome.restored + outcome.renamedBack;
  if (now > 0 || outcome.left == 0 || (resuming && earlier > 0)) {
    std::string line = UndoneByLine(outcome.undoId.empty() ? "-" : outcome.undoId, earlier + now, outcome.left);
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

std::string CountsLine(const CUndoOutcome& outcome) {
  if (outcome.restored != 1 && outcome.renamedBack != 1)
    return std::to_string(outcome.restored) + " files restored, " + std::to_string(outcome.renamedBack) +
           " renames taken back, " + std::to_string(outcome.left) + " left alone.";
  return Plural(outcome.restored, "file", "files") + " restored, " +
         Plural(outcome.renamedBack, "rename", "renames") + " taken back, " + std::to_string(outcome.left) +
         " left alone.";
}

std::vector<std::string> HistoryLines(const CStore& store) {
  CHistory h;
  h.Load(store);
  std::map<size_t, std::string> states;
  for (const CHistory::CChain& c : h.chains) states[c.root] = h.State(c);
  std::vector<std::string> lines;
  for (const CHistory::CEntry& e : h.order) {
    if (e.index < 0) {
      lines.push_back(e.id + "  (cannot be read: " + e.why + ")");
      continue;
    }
    std::string line = HistoryLine(h.runs[static_cast<size_t>(e.index)]);
    if (auto it = states.find(static_cast<size_t>(e.index)); it != states.end()) line += "; " + it->second;
    lines.push_back(line);
  }
  return lines;
}

std::string RunFolder(const CManifest& manifest) {
  // The longest leading run of whole path components every record's folder shares.
  std::string common;
  bool first = true;
  for (const CRecord& r : manifest.records) {
    if (r.state == RecordState::Failed) continue;
    const std::string folder = r.folder == "/" ? "" : r.folder;
    if (first) {
      common = folder;
      first = false;
    }
    while (!(folder.compare(0, common.size(), common) == 0 &&
             (folder.size() == common.size() || folder[common.size()] == '/')))
      common.erase(common.rfind('/'));
  }
  return common.empty() ? "/" : common;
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
