// qmend's side of the undo journal: --history, --undo [ID], --redo [ID], and the journal a
// replacing run keeps.
#pragma once

#include <cstdio>
#include <string>

#include "journal/journal.h"
#include "options.h"

namespace qm::cli {

// --history: one line a run, oldest first. 0 listed, 1 no run, 2 error.
int ShowHistory(const CommandLine& line, FILE* out, FILE* err);
// --undo [ID] and --redo [ID]: what it restores on out, problems on err; on a terminal it asks
// first. 0 all undone, 1 declined, 2 something left, a record that cannot be read, or an error.
int UndoLastRun(const CommandLine& line, FILE* out, FILE* err);
// The closing line of a run that kept a journal: how to take it back.
void TellHowToUndo(const journal::CJournal& journal, FILE* err);

}  // namespace qm::cli
