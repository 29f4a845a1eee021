// The validate step: the combinations of options that are refused before anything runs, each
// with the message that says what to change.
#include "options.h"

namespace qm::cli {

namespace {

// --history and --undo are commands of their own.
const char* JournalRefusal(const GivenOptions& given, const CommandLine& line) {
  if (line.history && line.undo) return "qmend: --history and --undo go alone\n";
  if (line.redo && (line.history || line.undo)) return "qmend: --redo goes alone\n";
  if (given.patternGiven || !line.paths.empty() || !given.expressions.empty() || given.replaceGiven)
    return line.redo ? "qmend: --redo takes no pattern, path or replacement\n"
                     : "qmend: --history and --undo take no pattern, path or replacement\n";
  return nullptr;
}

}  // namespace

const char* RefusalOf(const GivenOptions& given, const CommandLine& line) {
  if (line.history || line.undo || line.redo) return JournalRefusal(given, line);
  const CSearchOptions& s = line.search;
  if (TakesPattern(line.items) && !given.patternGiven && given.expressions.empty() && !line.items.parametersOnly)
    return "qmend: PATTERN is required\nqmend: run qmend --help for the options.\n";
  if (line.dryRun) {
    if (s.searchOnly || !TakesPattern(line.items))
      return "qmend: --dry-run shows what a replacement would change: give it one with -r TEXT\n";
    if (line.output.formatGiven) return "qmend: --dry-run prints a diff; it takes no --format, -c or -l\n";
  }
  if (line.output.maxCount >= 0 && !s.searchOnly)
    return "qmend: --max-count limits what a search shows; a replacing run changes every occurrence\n"
           "qmend: it is given (answer f to skip the rest of a file)\n";
  return nullptr;
}

}  // namespace qm::cli
