// The desktop program's undo and redo commands: the journal's history walked as an editor's
// undo walks it, with the report where the run's was (the Start page's views), so that the
// report page's "Undo last run" / "Redo" and Ctrl+Z / Ctrl+Shift+Z (Ctrl+Y) read it there.
#pragma once

#include "journal/undo.h"

namespace qm::shell {

class CMainPage2;

class CUndoCommand {
 public:
  explicit CUndoCommand(CMainPage2& startPage) : page(startPage) {}
  CUndoCommand(const CUndoCommand&) = delete;
  CUndoCommand& operator=(const CUndoCommand&) = delete;

  // Takes back the newest run not yet taken back (each call one further back), after a
  // question that names what it restores; the report then tells what was restored and what was
  // left alone. During a run nothing is asked and nothing done.
  void UndoLastRun() { Step(journal::Walk::Undo); }
  // Brings back the run taken back last, the same way.
  void RedoLastUndo() { Step(journal::Walk::Redo); }

 private:
  CMainPage2& page;
  void Step(journal::Walk walk);
};

}  // namespace qm::shell
