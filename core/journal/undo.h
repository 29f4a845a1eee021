// Taking a run back from its journal. Each file is restored only when it is still exactly as
// the run left it (device, inode, size, modification time and the hash of its bytes); the
// renames are reversed newest first, never onto an existing entry. Whatever changed since is
// reported and left alone. The undo is itself a run with a journal, so it can be undone too.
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
};

// The run to take back: the one named by id, or (id empty) the newest that is not undone and
// changed something.
bool ChooseRun(const CStore& store, const std::string& id, CManifest& manifest, std::string& error);

// Undoes the run; each line of what it does (restored, renamed back, left alone and why) goes
// to report.
CUndoOutcome UndoRun(const std::string& storePath, const CManifest& manifest, const CUndoSettings& settings,
                     const std::function<void(const std::string&)>& report);

// A run as one line of the history: id, time, pattern and replacement, counts, state.
std::string HistoryLine(const CManifest& manifest);
// What an undo of the run restores, for a question ("3 files and 2 renames of the run of ...").
std::string UndoSummary(const CManifest& manifest);
// The entries an undo of the run would touch, newest first, at most limit of them, then how
// many more: "PATH" for a content, "PATH -> OLD NAME" for a rename.
std::vector<std::string> UndoTargets(const CManifest& manifest, size_t limit);
// Text shown safely on one line: control bytes as \xNN.
std::string Shown(const std::string& text);

}  // namespace qm::journal
