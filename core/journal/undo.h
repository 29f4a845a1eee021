// Taking a run back from its journal. Each file is restored only when it is still as the run
// left it: its bytes have the hash the run recorded (its identity, the same inode, size and
// time, is only the fast path), so a file an earlier undo gave a new inode still counts. The
// renames are reversed newest first, never onto an existing entry, each where the entry is the
// one the run renamed, or one the journal's later changes made of it. Whatever changed since is
// reported and left alone. The undo is itself a run with a journal, so it can be undone too:
// that is the redo.
//
// The history walks as an editor's undo does. Each run that changed something begins a chain:
// the run, its undo, the undo of that undo (the redo), and so on; the newest link is where the
// chain stands (an odd number of undos: taken back). --undo takes back the newest run that
// stands changed, one further back each time; --redo brings back the run taken back last, as
// long as no changing run came after that undo. A link left partly done (killed, cancelled, or
// with entries left alone) is finished by the next step the same way, in its own folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "journal/manifest.h"
#include "journal/store.h"

namespace qm::journal {

struct CUndoSettings {
  bool sync = true;
  std::string tempName;  // the name a restored file's new copy has for a moment
  CRetention retention;
  // How the lines name a path (empty: whole): a front end shows them as its user would.
  std::function<std::string(const std::string&)> showPath;
};

struct CUndoOutcome {
  bool ran = false;   // false: refused before anything was touched (error says why)
  std::string error;
  std::string undoId;  // the undo's own run, when it changed anything
  int restored = 0, renamedBack = 0, left = 0;
  // Flushes that failed after changes were made (a folder's, the undo's own journal's): those
  // changes are made but may not survive a crash.
  int unflushed = 0;
  // Records of the run's manifest that could not be read: what they record was not taken back.
  int damaged = 0;
  bool resumed = false;  // it finished an earlier, partly done undo of the run
};

enum class Walk { Undo, Redo };

// What one --undo or --redo does: the run whose records it takes back, and the partly finished
// undo of that run it finishes, if any.
struct CUndoPlan {
  CManifest run;
  CManifest resumed;  // its id empty: a new undo
  // The store's other runs: the changes they made of the run's entries since (a file rewritten
  // and restored is a new inode, still the entry the run renamed).
  std::vector<CManifest> others;
};

// The step to take: for id empty, the walk's next (see above); else run id itself (Walk::Undo)
// or the chain id is in brought forward (Walk::Redo). False with error set when there is none.
bool ChooseStep(const CStore& store, const std::string& id, Walk walk, CUndoPlan& plan, std::string& error);

// Undoes the run; each line of what it does (restored, renamed back, left alone and why) goes
// to report.
CUndoOutcome UndoRun(const std::string& storePath, const CUndoPlan& plan, const CUndoSettings& settings,
                     const std::function<void(const std::string&)>& report);

// The closing line of an undo or a redo: "2 files restored, 1 rename taken back, 0 left alone."
std::string CountsLine(const CUndoOutcome& outcome);
// A run as one line of the history: id, time, pattern and replacement, counts, state.
std::string HistoryLine(const CManifest& manifest);
// The history's lines, oldest first, each with where its chain stands: "changed", "taken back",
// "partly taken back", "redone" (and "partly redone"). Unreadable runs are named with why.
std::vector<std::string> HistoryLines(const CStore& store);
// The common folder of the run's entries (the folder it worked on), for a question.
std::string RunFolder(const CManifest& manifest);
// What an undo of the run restores, for a question ("3 files and 2 renames of the run of ...").
std::string UndoSummary(const CManifest& manifest);
// The entries an undo of the run would touch, newest first, at most limit of them, then how
// many more: "PATH" for a content, "PATH -> OLD NAME" for a rename.
std::vector<std::string> UndoTargets(const CManifest& manifest, size_t limit);
// Text shown safely on one line: control bytes as \xNN.
std::string Shown(const std::string& text);

}  // namespace qm::journal
