// qmend's command line: every option is declared in one place (options.cpp), which also
// writes the help text.
#pragma once

#include <string>
#include <vector>

#include "colour.h"
#include "items_cli.h"
#include "results.h"
#include "journal/store.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm::cli {

struct CommandLine {
  CSearchOptions search;
  CBufferSettings buffer;
  std::vector<std::string> paths;
  ItemsOptions items;
  bool yes = false;
  bool sync = true;
  // Content workers of a run that asks nothing (0: one per processor).
  int jobs = 0;
  // Write nothing; print what the replacement would change (implies yes).
  bool dryRun = false;
  OutputOptions output;
  ColourWhen colour = ColourWhen::Auto;
  // The undo journal: --history, --undo [ID], --no-undo and how much it keeps.
  bool history = false;
  bool undo = false;
  std::string undoId;
  bool noUndo = false;
  journal::CRetention retention;
};

// "qmend VERSION", the PCRE2 library and whether it compiles just in time.
std::string VersionText();

// Fills line from the arguments. Returns -1 to go on, or the exit status to end with at once
// (0 after --help, 2 after an error, which has then been printed).
int ParseCommandLine(int argc, char** argv, CommandLine& line);

}  // namespace qm::cli
