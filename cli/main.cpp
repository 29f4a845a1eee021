// qmend: the terminal front end of Quillmend.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#include <sys/stat.h>

#include "diff.h"
#include "engine/list_box_items.h"
#include "engine/run.h"
#include "items/wipe.h"
#include "items_cli.h"
#include "journal_cli.h"
#include "options.h"
#include "platform/posix.h"
#include "regex/regexp.h"
#include "results.h"
#include "stdin_copy.h"
#include "terminal.h"

namespace {

using namespace qm::cli;

// A run's list, its report's tables and the command line hold every path given; they live to
// the process's end, which gives their memory back at once, instead of being freed path by
// path as the last serial step of every run. A global root keeps them reachable, so a leak
// checker does not take them for lost.
template <class T, class... Args>
T& KeptToExit(Args&&... args) {
  static auto* kept = new std::vector<T*>;
  kept->push_back(new T(std::forward<Args>(args)...));
  return *kept->back();
}

// The exit status of a run that a signal ended: as a shell reports a program the signal ended.
int SignalStatus(int sig) { return 128 + sig; }

// Standard output carries the report or the list; a write to it that failed makes the outcome
// an error, whatever else happened.
int WithReport(int status) {
  if (FlushReport()) return status;
  std::fprintf(stderr, "qmend: report: %s\n", ReportFailure().c_str());
  return 2;
}

// Paths are shown on each line unless the only thing searched is one file, as grep does.
bool ShowsFileNames(const CommandLine& line) {
  if (line.output.fileNameGiven) return line.output.withFileName;
  if (line.paths.size() != 1) return true;
  struct stat st;
  return ::stat(line.paths.front().c_str(), &st) != 0 || !S_ISREG(st.st_mode);
}

// A dry run that prints the JSON events of the run it would be (--format json) instead of the diff.
bool DryRunInJson(const CommandLine& line) { return line.dryRun && line.output.format == Format::Json; }

// How the results are printed: the format asked for, unless the purpose leaves standard output
// to something else.
OutputOptions OutputFor(const CommandLine& line, const CStdinCopy* input) {
  OutputOptions output = line.output;
  output.withFileName = input ? line.output.fileNameGiven && line.output.withFileName : ShowsFileNames(line);
  output.sanitize = ::isatty(STDOUT_FILENO);
  output.escapeBinary = !SkipsBinary(line.items);
  output.decodesUtf16 = line.search.utf && line.search.decodeUtf16;
  output.undoable = !input && !line.noUndo && !line.search.searchOnly && !line.dryRun;
  // A filter's standard output is the text it changed, and nothing else.
  if (input && !line.search.searchOnly) output.format = Format::Quiet;
  // A dry run's standard output is the diff alone, unless JSON's events were asked for.
  if (line.dryRun && !DryRunInJson(line)) output.format = Format::Quiet;
  return output;
}

// What a pattern's command line asks for.
qm::Purpose PurposeOf(const CommandLine& line) {
  return line.dryRun ? qm::Purpose::DryRun : line.search.searchOnly ? qm::Purpose::Search : qm::Purpose::Replace;
}

// What the command line tells the run; the rest (the job counts without -j) the run decides.
qm::CRunSettings SettingsFor(const CommandLine& line, bool interactive, const CStdinCopy* input, Format format,
                             qm::journal::CJournal& journal) {
  qm::CRunSettings settings;
  settings.purpose = PurposeOf(line);
  settings.search = line.search;
  settings.buffer = line.buffer;
  // -j N is N workers for everything.
  settings.jobs = line.jobs;
  settings.flush = line.sync ? qm::FlushPolicy::Durable : qm::FlushPolicy::Unflushed;
  settings.leaveBinaryUnchanged = SkipsBinary(line.items);
  // A filter changes only its private copy of standard input: nothing there to take back.
  if (!input && !line.noUndo && !line.search.searchOnly) settings.journal = &journal;
  // Nobody answers occurrences unless someone is at the terminal.
  // A search in a result format prints what it finds; only the report asks at each one.
  settings.acceptAllAtStart = !interactive || (line.search.searchOnly && format != Format::Report);
  return settings;
}

// A refused start, once, on standard error: a pattern with PCRE2's cause (and where the
// pattern is left out, as the user wrote it), anything else as the window's box says it.
void PrintRefusal(const qm::CRunRefusal& refusal) {
  if (!refusal.OfPattern()) {
    qm::MessageBox(refusal.text, refusal.caption);
    return;
  }
  std::fputs("qmend: Regexp error!\n", stderr);
  std::fprintf(stderr, "qmend: %s\n", qm::CompileErrorText("pattern", refusal.error).c_str());
  if (refusal.asWrittenOnly)
    std::fputs("qmend: (the pattern must also compile as written, without -i, -m, -s or -x)\n", stderr);
}

// The results' sink on standard output, its paths shown as the command line named them.
CResults& ResultsFor(const OutputOptions& output, const CColours& colours, CTerminal& terminal, CPathsAsGiven& given) {
  CResults& results = KeptToExit<CResults>(
      output, colours, [&terminal](const std::string& text) { terminal.Emit(text); }, &given);
  results.SetNamed([&given](const std::string& p) { return given.IsNamed(p); });
  if (output.quiet) results.StopAtFirstSelected();
  return results;
}

// The paths as the command line named them, for everything the run prints. here: no PATH was
// given, and the current folder's items show from there ("src/a.c", not "./src/a.c").
CPathsAsGiven& PathsAsGiven(const CommandLine& line, const CStdinCopy* input, std::vector<std::string>& fullPaths,
                            bool here) {
  CPathsAsGiven& given = KeptToExit<CPathsAsGiven>();
  if (input) given.ShowPathAs(input->Path(), kStdinName);
  else if (here) given.ShowEachAs(std::move(fullPaths), std::vector<std::string>(line.paths.size()));
  else given.ShowEachAs(std::move(fullPaths), line.paths);
  return given;
}

// The exit status of a run that went over its items: 2 for any failure, else 0 when something
// was found; a filter's replacement then goes to standard output.
int Outcome(const qm::CRun& run, const CommandLine& line, const CStdinCopy* input, const CDiff* diff,
            bool problems, const CResults& results) {
  // -v found what it looks for when a line without an occurrence was there.
  const bool found = line.output.invert ? results.AnySelected() : run.TotalFound() > 0;
  // As grep -q: what was found answers the question, whatever failed meanwhile.
  if (line.output.quiet && found && line.search.searchOnly) return 0;
  if (diff && !diff->BrokenPaths().empty()) {
    for (const auto& broken : diff->BrokenPaths())
      std::fprintf(stderr, "qmend: %s: %s; not shown\n", broken.path.c_str(), broken.why.c_str());
    return 2;
  }
  if (problems || run.FailureCount() > 0) return 2;
  if (input && !line.search.searchOnly && !line.dryRun) {
    std::string error;
    if (!input->WriteTo(stdout, error)) {
      std::fprintf(stderr, "qmend: %s\n", error.c_str());
      return 2;
    }
  }
  return found ? 0 : 1;
}

// Room for the descriptors a search's workers hold at most (four for each item in flight, and
// the run's own), made before the walk starts.
constexpr long kDescriptorsBeforeTheWalk = 8192;

// Whether the run begins while the walk still lists folders. Only a search: a run that writes
// (its files, its journal) could meet what it wrote in a folder the walk has not listed yet.
bool StreamsTheWalk(const CommandLine& line) { return PurposeOf(line) == qm::Purpose::Search; }

void PrintProblems(const std::vector<std::string>& problems) {
  for (const auto& problem : problems) std::fprintf(stderr, "qmend: %s\n", problem.c_str());
}

// A dry run's diff (not in JSON, which prints the run's events instead), given to the terminal.
std::unique_ptr<CDiff> DiffFor(const CommandLine& line, const CColours& colours, CTerminal& terminal,
                               CResults& results) {
  if (!line.dryRun || DryRunInJson(line)) return nullptr;
  auto diff = std::make_unique<CDiff>(
      colours, static_cast<size_t>(line.buffer.bufferSize), ::isatty(STDOUT_FILENO),
      [&terminal](const std::string& text) { terminal.Emit(text); },
      [&results](const std::string& p) { return results.Shown(p); });
  terminal.SetDiff(diff.get());
  return diff;
}

int RunPattern(CommandLine& line, bool interactive, const CStdinCopy* input = nullptr, bool here = false) {
  InstallSignalHandlers(interactive);
  // The paths are taken in as a drop and expanded as the page's "Expand!" does.
  CItemList& list = KeptToExit<CItemList>();
  std::vector<std::string> problems, fullPaths, walkProblems;
  DropPaths(list, line.paths, line.items, PurposeOf(line), &problems, &fullPaths);
  CPathsAsGiven& given = PathsAsGiven(line, input, fullPaths, here);
  list.shown = &given;
  // A search reads the walk's entries as the walk finds them; the walk's own problems are told
  // when the run learns that it ended.
  qm::CStreamedItems streamed;
  std::unique_ptr<qm::CListBoxItems> listed;
  if (StreamsTheWalk(line)) {
    // The workers reserve their descriptors when they start, and by then the walk's threads
    // run: a table that grows in a process of several threads waits for the kernel (20 ms on a
    // busy machine, at the start of every search). Grown now, while this thread is the only one.
    qm::os::ReserveDescriptors(kDescriptorsBeforeTheWalk);
    PrintProblems(problems);
    streamed.whenEnded = [&walkProblems] { PrintProblems(walkProblems); };
    StreamExpansion(list, streamed, walkProblems);
  } else {
    ExpandDropped(list, &problems);
    PrintProblems(problems);
    if (StopSignal()) return SignalStatus(StopSignal());
    if (RulesRefused(list, stderr)) return WithReport(2);
    listed = std::make_unique<qm::CListBoxItems>(list.box, &list.page.collector.origins);
  }
  qm::IItemSource& items = listed ? static_cast<qm::IItemSource&>(*listed) : streamed;
  CTerminal terminal(interactive, line.yes);
  const char* noColour = std::getenv("NO_COLOR");
  if (line.colour == ColourWhen::Never || (line.colour == ColourWhen::Auto && noColour && *noColour))
    terminal.SetPlainMarkers();
  qm::CRun run(items, terminal);
  if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  terminal.Attach(&run);
  CColours colours;
  colours.Decide(line.colour, STDOUT_FILENO);
  const OutputOptions output = OutputFor(line, input);
  CResults& results = ResultsFor(output, colours, terminal, given);
  results.Attach(&run);
  terminal.SetResults(&results);
  std::unique_ptr<CDiff> diff = DiffFor(line, colours, terminal, results);
  terminal.SetSearchOnly(line.search.searchOnly != 0);
  qm::IFrontEnd* previous = qm::SetFrontEnd(&terminal);
  qm::journal::CJournal journal(qm::journal::CStore::DefaultPath(), line.retention);
  qm::CRunSettings settings = SettingsFor(line, interactive, input, output.format, journal);
  settings.views = terminal.Wants();
  settings.formats = terminal.Formats();
  // The pattern is compiled here, once, for the run itself; a refusal is told once.
  if (const qm::CRunRefusal& refusal = run.Prepare(settings); !refusal.Ready()) {
    // The walk's problems first, as after a walk done before the run.
    streamed.Join();
    streamed.TellEnd();
    PrintRefusal(refusal);
    qm::SetFrontEnd(previous);
    return WithReport(2);
  }

  const qm::StartResult result = run.Start();
  // A run that ended early ends the walk too.
  streamed.Stop();
  streamed.TellEnd();
  problems.insert(problems.end(), walkProblems.begin(), walkProblems.end());
  const bool reportWritten = FlushReport();
  qm::SetFrontEnd(previous);
  // A replacing run's closing line says how to take it back, when it could be written.
  if (output.format != Format::Changes || !reportWritten) TellHowToUndo(journal, stderr);
  if (StopSignal()) return SignalStatus(StopSignal());
  // A search's reader that went away (head, a pager that quit) has what it wanted: the search
  // ends as if it had ended there. A replacing run's outcome is unknown to its reader: an error.
  if (!reportWritten && OutputClosed() && PurposeOf(line) == qm::Purpose::Search)
    return Outcome(run, line, input, nullptr, !problems.empty(), results);
  if (!reportWritten) {
    std::fprintf(stderr, "qmend: report: %s\n", ReportFailure().c_str());
    return 2;
  }
  if (result == qm::StartResult::Refused || result == qm::StartResult::Failed) return 2;
  return Outcome(run, line, input, diff.get(), !problems.empty(), results);
}

// --files: the files a search of the paths would read (by the same walk and rules), one a line,
// shown as the user gave them; a link a walk found is read by none unless -L. No PATH is the
// current folder. A reader that goes away ends it as it ends a search.
int ListSearchedFiles(CommandLine& line) {
  const bool here = line.paths.empty() && line.items.filesFrom.empty();
  if (here) line.paths = {"."};
  line.items.collect = "files";
  CItemList& list = KeptToExit<CItemList>();
  std::vector<std::string> problems, fullPaths;
  DropPaths(list, line.paths, line.items, qm::Purpose::Search, &problems, &fullPaths);
  ExpandDropped(list, &problems);
  PrintProblems(problems);
  const CPathsAsGiven& shown = PathsAsGiven(line, nullptr, fullPaths, here);
  if (!::isatty(STDOUT_FILENO)) std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
  int listed = 0;
  for (int i = 0; i < list.Count() && !std::ferror(stdout); ++i) {
    const char* item = list.ItemAt(i);
    struct stat st;
    const bool followed = line.items.follow || shown.IsNamed(item);
    if ((followed ? ::stat(item, &st) : ::lstat(item, &st)) != 0 || !S_ISREG(st.st_mode)) continue;
    const std::string text = shown.Shown(item) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    ++listed;
  }
  if (!FlushReport() && !OutputClosed()) {
    std::fprintf(stderr, "qmend: report: %s\n", ReportFailure().c_str());
    return 2;
  }
  if (!problems.empty()) return 2;
  return listed > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A reader of the report that goes away shows as a failed write, not as a silent end.
  ::signal(SIGPIPE, SIG_IGN);
  qm::SeedRandomAtStart();
  CommandLine& line = KeptToExit<CommandLine>();
  int status = ParseCommandLine(argc, argv, line);
  if (status >= 0) return WithReport(status);
  if (line.history) return WithReport(ShowHistory(line, stdout, stderr));
  if (line.undo || line.redo) return WithReport(UndoLastRun(line, stdout, stderr));
  // A filter that does not compile would let every entry through; refused before anything.
  if (!line.items.parametersOnly) {
    if (int refused = CheckFilters(line.items, stderr); refused >= 0) {
      if (line.items.wipe && !line.items.list) std::fputs("qmend: nothing was wiped\n", stderr);
      return refused;
    }
  }
  status = ApplyParameterFiles(line.items, line.buffer, stderr);
  if (status >= 0) return status;
  // Read whole before any key is: standard input may be the list itself.
  if (int refused = ReadPathList(line.items, line.paths, stderr); refused >= 0) return refused;

  if (line.items.files) return ListSearchedFiles(line);
  bool interactive = !line.yes && OpenKeyboard();
  if (!TakesPattern(line.items)) {
    CTerminal terminal(interactive, line.yes);
    qm::IFrontEnd* previous = qm::SetFrontEnd(&terminal);
    status = RunItemsCommand(line.items, line.paths, interactive || line.yes, stdout, stderr,
                             interactive ? terminal.Screen() : nullptr);
    qm::SetFrontEnd(previous);
    return WithReport(status);
  }
  // Filter mode: the text comes on standard input ("-", or no path and not a terminal), and a
  // replacement's result goes to standard output, as sed does.
  const bool dash = std::find(line.paths.begin(), line.paths.end(), "-") != line.paths.end();
  if (dash && line.paths.size() > 1) {
    std::fputs("qmend: \"-\" (standard input) must be the only PATH\n", stderr);
    return 2;
  }
  if (dash || (line.paths.empty() && !line.stdinTaken && !::isatty(STDIN_FILENO))) {
    CStdinCopy input;
    std::string error;
    if (!input.Take(error)) {
      std::fprintf(stderr, "qmend: %s\n", error.c_str());
      return 2;
    }
    line.paths = {input.Path()};
    line.yes = true;
    line.sync = false;  // a private copy: nothing to keep safe across a power loss
    line.items.depth = 0;
    return RunPattern(line, false, &input);
  }
  // No PATH, and standard input is the user's terminal: the current folder, as rg and grep -r
  // search it, its paths shown from there ("src/a.c", not "./src/a.c"). A replacement there asks
  // at each occurrence as always, or was told --yes. An empty --files-from list stays an empty
  // list: the folder is not what it named.
  const bool here = line.paths.empty() && line.items.filesFrom.empty();
  if (here) line.paths = {"."};
  if (!line.search.searchOnly && !interactive && !line.yes) {
    std::fputs(
        "qmend: there is no terminal (standard input or /dev/tty), so nobody is there to confirm the replacements.\n"
        "qmend: run it from a terminal, or add --yes to replace every occurrence without asking.\n",
        stderr);
    return 2;
  }
  return RunPattern(line, interactive, nullptr, here);
}
