// The desktop program's undo command: the last run taken back from the undo journal, with its
// report where the run's was (the Start page's views), so that the report page's "Undo last
// run" and Ctrl+Z read it there.
#pragma once

namespace qm::shell {

class CMainPage2;

class CUndoCommand {
 public:
  explicit CUndoCommand(CMainPage2& startPage) : page(startPage) {}
  CUndoCommand(const CUndoCommand&) = delete;
  CUndoCommand& operator=(const CUndoCommand&) = delete;

  // Takes the last run back from the undo journal after a question that names what it
  // restores; the report then tells what was restored and what was left alone. During a run
  // nothing is asked and nothing done.
  void UndoLastRun();

 private:
  CMainPage2& page;
};

}  // namespace qm::shell
