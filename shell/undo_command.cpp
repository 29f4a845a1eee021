/*
 * Takes the journal one step back or forward: picks a run, asks the user, then has the journal
 * restore it. Both directions share one routine and differ in the walk passed on and the wording.
 * The outcome goes into the Start page's own report and context box, so that page must outlive the
 * command.
 */
#include "undo_command.h"

#include <string>

#include "engine/run.h"
#include "foundation/frontend.h"
#include "journal/undo.h"
#include "qt_front_end.h"
#include "start_page.h"

namespace qm::shell {

void CUndoCommand::Step(journal::Walk walk) {
  if (page.Running()) return;
  const bool redo = walk == journal::Walk::Redo;
  COwnerScope owner(&page);
  journal::CStore store(journal::CStore::DefaultPath());
  std::string error;
  journal::CUndoPlan plan;
  // A missing store gets its own wording; another failure keeps the cause Open gave. Either text
  // then keeps ChooseStep from being called.
  if (!store.Open(false, error) && store.Missing())
    error = redo ? "nothing to redo in " + store.Path() : "no run to undo in " + store.Path();
  if (!error.empty() || !journal::ChooseStep(store, "", walk, plan, error)) {
    MessageBox((redo ? "Nothing to redo: " : "Nothing to undo: ") + error + ".", "QM message");
    return;
  }
  const journal::CManifest& last = plan.run;
  std::string question = (redo ? "Redo the run taken back last?\r\nThis restores " : "Undo last run?\r\nThis restores ") +
                         journal::UndoSummary(last) + ":\r\n";
  for (const std::string& target : journal::UndoTargets(last, 8)) question += "    " + target + "\r\n";
  question += "What was changed since the run is left alone.";
  if (MessageBox(question, "QM message", Buttons::YesNoDefaultNo) != Answer::Yes) return;
  // A return between here and the closing onBusy(false) would leave the list and settings commands
  // at rest.
  if (page.onBusy) page.onBusy(true);
  // Cleared only after a Yes, so a No leaves the last report standing.
  page.ClearReport();
  page.AddReportLine((redo ? "Redo of run " : "Undo of run ") + last.id + ": " + journal::UndoSummary(last));
  journal::CUndoSettings settings;
  settings.tempName = kTempFileName;
  journal::CUndoOutcome outcome =
      journal::UndoRun(store.Path(), plan, settings, [this](const std::string& line) { page.AddReportLine("  " + line); });
  if (!outcome.ran) {
    page.AddReportLine("  " + outcome.error);
    page.ShowContextText("Undo refused, see report.");
  } else {
    page.AddReportLine(journal::CountsLine(outcome));
    if (!outcome.undoId.empty()) page.AddReportLine(CMainPage2::kUndoHint);
    const std::string left = std::to_string(outcome.left);
    // Only the first case that holds is named: with 2 left alone and damaged records too, the box
    // says "2 left alone".
    if (!redo)
      page.ShowContextText(outcome.left        ? "Undo done, " + left + " left alone, see report."
                           : outcome.damaged   ? std::string("Undo done, records of the journal could not be read, see report.")
                           : outcome.unflushed ? std::string("Undo done, not all flushed to the disk, see report.")
                                               : std::string("Undo done, see report."));
    else
      page.ShowContextText(outcome.left        ? "Redo done, " + left + " left alone, see report."
                           : outcome.damaged   ? std::string("Redo done, records of the journal could not be read, see report.")
                           : outcome.unflushed ? std::string("Redo done, not all flushed to the disk, see report.")
                                               : std::string("Redo done, see report."));
  }
  // The page may hold lines back while its run counts as processing all; this draws the last ones.
  page.Flush();
  if (page.onBusy) page.onBusy(false);
}

}  // namespace qm::shell
