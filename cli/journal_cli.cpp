#include "journal_cli.h"

#include "engine/run.h"
#include "journal/undo.h"
#include "paths_as_given.h"

namespace qm::cli {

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
    if (!store.ReadManifest(id, m, error)) {
      std::fprintf(out, "%s  (cannot be read: %s)\n", id.c_str(), error.c_str());
      continue;
    }
    bytes += m.KeptBytes();
    std::fprintf(out, "%s\n", journal::HistoryLine(m).c_str());
  }
  std::fprintf(out, "%zu %s, %.1f MiB of old contents in %s\n", ids.size(), ids.size() == 1 ? "run" : "runs",
               bytes / 1048576.0, store.Path().c_str());
  return 0;
}

int UndoLastRun(const CommandLine& line, FILE* out, FILE* err) {
  journal::CStore store(journal::CStore::DefaultPath());
  std::string error;
  journal::CManifest manifest;
  if (!store.Open(false, error) && store.Missing()) error = "no run to undo in " + store.Path();
  if (!error.empty() || !journal::ChooseRun(store, line.undoId, manifest, error)) {
    std::fprintf(err, "qmend: %s\n", error.c_str());
    return 2;
  }
  std::fprintf(out, "Undo of run %s: %s\n", manifest.id.c_str(), journal::UndoSummary(manifest).c_str());
  journal::CUndoSettings settings;
  settings.sync = line.sync;
  settings.tempName = kTempFileName;
  settings.retention = line.retention;
  // The run's paths are whole in the journal; shown, as the rest of qmend shows them, from the
  // folder the undo is run in when they are inside it.
  settings.showPath = RelativeToCurrent;
  journal::CUndoOutcome outcome =
      journal::UndoRun(store.Path(), manifest, settings, [out](const std::string& text) {
        std::fprintf(out, "  %s\n", text.c_str());
      });
  if (!outcome.ran) {
    std::fprintf(err, "qmend: %s\n", outcome.error.c_str());
    return 2;
  }
  std::fprintf(out, "%d files restored, %d renames taken back, %d left alone.\n", outcome.restored,
               outcome.renamedBack, outcome.left);
  if (!outcome.undoId.empty())
    std::fprintf(out, "This undo is run %s; qmend --undo takes it back.\n", outcome.undoId.c_str());
  if (outcome.left > 0) {
    std::fprintf(err, "qmend: %d changes of run %s were left alone: they changed since the run\n", outcome.left,
                 manifest.id.c_str());
    return 2;
  }
  if (outcome.unflushed > 0) {
    std::fprintf(err, "qmend: the undo of run %s made its changes, but %d flushes to the disk failed: a crash may still lose them\n",
                 manifest.id.c_str(), outcome.unflushed);
    return 2;
  }
  return 0;
}

void TellHowToUndo(const journal::CJournal& journal, FILE* err) {
  if (!journal.Begun() || journal.Changes() == 0) return;
  std::fprintf(err, "qmend: to take this run (%s) back: qmend --undo\n", journal.Id().c_str());
}

}  // namespace qm::cli
