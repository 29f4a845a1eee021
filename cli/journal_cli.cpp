/*
 * Lists the runs of the undo journal, and takes a run back or brings it back. An undo or redo goes
 * through fixed stages: the store is opened, a step is chosen into a plan, the plan is shown and
 * confirmed, and only then is it carried out and its outcome told. The plan links these stages, so
 * the run that is shown and agreed to is the one handed on to be undone. Results go to out,
 * refusals and problems to err, and each stage that fails ends the command with its own exit
 * status.
 */
#include "journal_cli.h"

#include "engine/run.h"
#include "journal/undo.h"
#include "paths_as_given.h"
#include "terminal.h"

namespace qm::cli {

// Returns 0 when runs were listed, 1 when there are none (a missing store counts as none, not as
// an error) and 2 when the store exists but cannot be opened.
int ShowHistory(const CommandLine& line, FILE* out, FILE* err) {
  (void)line;
  journal::CStore store(journal::CStore::DefaultPath());
  std::string error;
  if (!store.Open(false, error)) {
    if (!store.Missing()) {
      std::fprintf(err, "qmend: %s\n", error.c_str());
      return 2;
    }
    std::fprintf(out, "no runs in the undo journal (%s)\n", store.Path().c_str());
    return 1;
  }
  std::vector<std::string> ids = store.RunIds();
  if (ids.empty()) {
    std::fprintf(out, "no runs in the undo journal (%s)\n", store.Path().c_str());
    return 1;
  }
  uint64_t bytes = 0;
  for (const std::string& id : ids) {
    journal::CManifest m;
    // A run whose manifest cannot be read adds nothing to the size but still counts in the number
    // of runs, which comes from ids.
    if (store.ReadManifest(id, m, error)) bytes += m.KeptBytes();
  }
  for (const std::string& text : journal::HistoryLines(store)) std::fprintf(out, "%s\n", text.c_str());
  // Dividing by a double keeps the fraction: 1572864 bytes print as 1.5 MiB.
  std::fprintf(out, "%zu %s, %.1f MiB of old contents in %s\n", ids.size(), ids.size() == 1 ? "run" : "runs",
               bytes / 1048576.0, store.Path().c_str());
  return 0;
}

namespace {

// Only 1 takes the singular: 1 gives "1 record", 0 gives "0 records".
std::string Counted(int n, const char* one, const char* many) { return std::to_string(n) + " " + (n == 1 ? one : many); }

// The run a step takes back, shown before the question: what it is and what it restores.
void ShowStep(const journal::CUndoPlan& plan, bool redo, FILE* out) {
  const journal::CManifest& m = plan.run;
  if (redo) std::fprintf(out, "Redo of run %s: %s\n", m.id.c_str(), journal::UndoSummary(m).c_str());
  else std::fprintf(out, "Undo of run %s: %s\n", m.id.c_str(), journal::UndoSummary(m).c_str());
  if (!plan.resumed.id.empty())
    std::fprintf(out, "  (finishes the undo %s, which was left partly done)\n", plan.resumed.id.c_str());
  std::fprintf(out, "  folder: %s\n", journal::Shown(RelativeToCurrent(journal::RunFolder(m))).c_str());
}

// On a terminal: the step is shown and confirmed (default no). Without one, and without --yes,
// nobody is there to confirm it. 0 go on, else the exit status.
int Confirmed(const CommandLine& line, const journal::CUndoPlan& plan, bool redo, FILE* out, FILE* err) {
  // --yes returns before the keyboard is opened, so scripts without a terminal get through.
  if (line.yes) return 0;
  if (!OpenKeyboard()) {
    std::fprintf(err,
                 "qmend: there is no terminal (standard input or /dev/tty), so nobody is there to confirm the %s.\n"
                 "qmend: run it from a terminal, or add --yes to %s without asking.\n",
                 redo ? "redo" : "undo", redo ? "bring the run back" : "take the run back");
    return 2;
  }
  for (const std::string& target : journal::UndoTargets(plan.run, 8)) std::fprintf(out, "    %s\n", target.c_str());
  // Pushes the step and its targets out of the stdio buffer, so they are not still waiting there
  // when the question appears.
  std::fflush(out);
  CTerminal terminal(true, false);
  const bool yes = terminal.Box(redo ? "Bring the run back?" : "Take the run back?", "QM message",
                                Buttons::YesNoDefaultNo) == Answer::Yes;
  // Any answer but Yes counts as a refusal and ends with 1, unlike the 2 for having nobody to ask.
  if (yes) return 0;
  std::fprintf(err, "qmend: nothing was changed\n");
  return 1;
}

// The closing lines of an undo or redo; its exit status.
int Told(const journal::CUndoOutcome& outcome, const journal::CManifest& manifest, bool redo, FILE* out, FILE* err) {
  std::fprintf(out, "%s\n", journal::CountsLine(outcome).c_str());
  if (!outcome.undoId.empty())
    std::fprintf(out, redo ? "This redo is run %s; qmend --undo takes it back.\n"
                           : "This undo is run %s; qmend --undo takes it back.\n",
                 outcome.undoId.c_str());
  int status = 0;
  // Does not return yet, so changes left alone are still reported after it: with damaged 1 and
  // left 2 both messages appear and the status is 2.
  if (outcome.damaged > 0) {
    std::fprintf(err, "qmend: %s of run %s cannot be read: what %s was not taken back\n",
                 Counted(outcome.damaged, "record", "records").c_str(), manifest.id.c_str(),
                 outcome.damaged == 1 ? "it records" : "they record");
    status = 2;
  }
  if (outcome.left == 1) {
    std::fprintf(err, "qmend: 1 change of run %s was left alone: it changed since the run\n", manifest.id.c_str());
    return 2;
  }
  if (outcome.left > 0) {
    std::fprintf(err, "qmend: %d changes of run %s were left alone: they changed since the run\n", outcome.left,
                 manifest.id.c_str());
    return 2;
  }
  if (outcome.unflushed == 1) {
    std::fprintf(err, "qmend: the undo of run %s made its changes, but 1 flush to the disk failed: a crash may still lose them\n",
                 manifest.id.c_str());
    return 2;
  }
  if (outcome.unflushed > 0) {
    std::fprintf(err, "qmend: the undo of run %s made its changes, but %d flushes to the disk failed: a crash may still lose them\n",
                 manifest.id.c_str(), outcome.unflushed);
    return 2;
  }
  return status;
}

}  // namespace

int UndoLastRun(const CommandLine& line, FILE* out, FILE* err) {
  const bool redo = line.redo;
  journal::CStore store(journal::CStore::DefaultPath());
  std::string error;
  journal::CUndoPlan plan;
  // Only a missing store gets this wording; another failure to open keeps the error the store
  // gave.
  if (!store.Open(false, error) && store.Missing())
    error = redo ? "nothing to redo in " + store.Path() : "no run to undo in " + store.Path();
  // An error from opening short-circuits the test, so no step is chosen from a store that did not
  // open.
  if (!error.empty() || !journal::ChooseStep(store, redo ? line.redoId : line.undoId,
                                             redo ? journal::Walk::Redo : journal::Walk::Undo, plan, error)) {
    std::fprintf(err, "qmend: %s\n", error.c_str());
    return 2;
  }
  ShowStep(plan, redo, out);
  // Last exit before UndoRun: a declined or unconfirmable step leaves here with 1 or 2.
  if (int status = Confirmed(line, plan, redo, out, err)) return status;
  journal::CUndoSettings settings;
  settings.sync = line.sync;
  settings.tempName = kTempFileName;
  settings.retention = line.retention;
  // The run's paths are whole in the journal; shown, as the rest of qmend shows them, from the
  // folder the undo is run in when they are inside it.
  settings.showPath = RelativeToCurrent;
  journal::CUndoOutcome outcome =
      journal::UndoRun(store.Path(), plan, settings, [out](const std::string& text) {
        std::fprintf(out, "  %s\n", text.c_str());
      });
  // An undo that did not run has no counts to tell, only its error.
  if (!outcome.ran) {
    std::fprintf(err, "qmend: %s\n", outcome.error.c_str());
    return 2;
  }
  return Told(outcome, plan.run, redo, out, err);
}

// Silent for a run that never began a journal or recorded no changes, since there is nothing to
// take back.
void TellHowToUndo(const journal::CJournal& journal, FILE* err) {
  if (!journal.Begun() || journal.Changes() == 0) return;
  std::fprintf(err, "qmend: to take this run (%s) back: qmend --undo\n", journal.Id().c_str());
}

}  // namespace qm::cli
