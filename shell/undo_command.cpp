#include "undo_command.h"

#include <string>

#include "engine/run.h"
#include "foundation/frontend.h"
#include "journal/undo.h"
#include "qt_front_end.h"
#include "start_page.h"

namespace qm::shell {

void CUndoCommand::UndoLastRun() {
  if (page.Running()) return;
  COwnerScope owner(&page);
  journal::CStore store(journal::CStore::DefaultPath());
  std::string error;
  journal::CManifest last;
  if (!store.Open(false, error) && store.Missing()) error = "no run to undo in " + store.Path();
  if (!error.empty() || !journal::ChooseRun(store, "", last, error)) {
    MessageBox("Nothing to undo: " + error + ".", "QM message");
    return;
  }
  std::string question = "Undo last run?\r\nThis restores " + journal::UndoSummary(last) + ":\r\n";
  for (const std::string& target : journal::UndoTargets(last, 8)) question += "    " + target + "\r\n";
  question += "What was changed since the run is left alone.";
  if (MessageBox(question, "QM message", Buttons::YesNoDefaultNo) != Answer::Yes) return;
  if (page.onBusy) page.onBusy(true);
  page.ClearReport();
  page.AddReportLine("Undo of run " + last.id + ": " + journal::UndoSummary(last));
  journal::CUndoSettings settings;
  settings.tempName = kTempFileName;
  journal::CUndoOutcome outcome =
      journal::UndoRun(store.Path(), last, settings, [this](const std::string& line) { page.AddReportLine("  " + line); });
  if (!outcome.ran) {
    page.AddReportLine("  " + outcome.error);
    page.ShowContextText("Undo refused, see report.");
  } else {
    page.AddReportLine(std::to_string(outcome.restored) + " files restored, " + std::to_string(outcome.renamedBack) +
                       " renames taken back, " + std::to_string(outcome.left) + " left alone.");
    if (!outcome.undoId.empty()) page.AddReportLine(CMainPage2::kUndoHint);
    page.ShowContextText(outcome.left        ? "Undo done, " + std::to_string(outcome.left) + " left alone, see report."
                         : outcome.unflushed ? std::string("Undo done, not all flushed to the disk, see report.")
                                             : std::string("Undo done, see report."));
  }
  page.Flush();
  if (page.onBusy) page.onBusy(false);
}

}  // namespace qm::shell
