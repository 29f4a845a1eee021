// qmend: the terminal front end of Quillmend.
#include <unistd.h>

#include <cstdio>

#include "engine/list_box_items.h"
#include "engine/run.h"
#include "items/wipe.h"
#include "items_cli.h"
#include "options.h"
#include "terminal.h"

int main(int argc, char** argv) {
  using namespace qm::cli;
  qm::SeedRandomAtStart();
  CommandLine line;
  int status = ParseCommandLine(argc, argv, line);
  if (status >= 0) return status;
  status = ApplyParameterFiles(line.items, line.buffer, stderr);
  if (status >= 0) return status;

  bool interactive = !line.yes && ::isatty(STDIN_FILENO);
  if (!TakesPattern(line.items)) {
    CTerminal terminal(interactive, line.yes);
    qm::IFrontEnd* previous = qm::SetFrontEnd(&terminal);
    status = RunItemsCommand(line.items, line.paths, interactive || line.yes, stdout, stderr);
    qm::SetFrontEnd(previous);
    return status;
  }
  if (!line.search.searchOnly && !interactive && !line.yes) {
    std::fputs(
        "qmend: standard input is not a terminal, so nobody is there to confirm the replacements.\n"
        "Run it from a terminal, or add --yes to replace every occurrence without asking.\n",
        stderr);
    return 2;
  }

  // The paths are taken in as a drop and expanded as the page's "Expand!" does.
  CItemList list;
  std::vector<std::string> problems;
  TakeInPaths(list, line.paths, line.items, &problems);
  for (const auto& problem : problems) std::fprintf(stderr, "qmend: %s\n", problem.c_str());

  InstallSignalHandlers();
  if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  CListBoxItems items(list.box, &list.page.collector.origins);
  CTerminal terminal(interactive, line.yes);
  qm::CRun run(items, terminal);
  terminal.Attach(&run);
  qm::IFrontEnd* previous = qm::SetFrontEnd(&terminal);
  // Nobody answers occurrences unless someone is at the terminal.
  run.processAllAtStart = !interactive;
  run.syncWrites = line.sync;

  qm::StartResult result = run.StartRun(line.search, line.buffer);
  std::fflush(stdout);
  qm::SetFrontEnd(previous);

  if (InterruptRequested()) return 130;  // as a shell reports a run ended by Ctrl-C
  if (result == qm::StartResult::Refused || result == qm::StartResult::Failed) return 2;
  if (!problems.empty()) return 2;
  return run.totalFound > 0 ? 0 : 1;
}
