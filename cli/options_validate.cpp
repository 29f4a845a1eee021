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

// -o, -v and --count-matches show what a search found; --files lists without searching.
const char* HabitRefusal(const GivenOptions& given, const CommandLine& line) {
  const bool searching = line.search.searchOnly && !line.dryRun;
  if (line.items.files && (given.replaceGiven || line.dryRun))
    return "qmend: --files lists the files a search would read; it takes no -r or --dry-run\n";
  if (line.items.files && (line.items.list || line.items.wipe)) return "qmend: --files goes without --list and --wipe\n";
  if (!searching && given.invert)
    return "qmend: -v shows the lines without an occurrence: a search's; it takes no -r or --dry-run\n";
  if (!searching && given.onlyMatching)
    return "qmend: -o shows a search's occurrences; a replacing run takes no -o\n";
  if (!searching && given.countMatches)
    return "qmend: --count-matches counts a search's occurrences; a replacing run takes none\n";
  if (given.invert && given.countMatches)
    return "qmend: --count-matches counts occurrences and -v shows lines without one: give one of them\n";
  if (given.invert && !given.quiet && (line.output.format == Format::Json || line.output.format == Format::Report))
    return "qmend: -v goes with grep's lines, -c, -l or -q; not with --format json or report\n";
  return nullptr;
}

}  // namespace

const char* RefusalOf(const GivenOptions& given, const CommandLine& line) {
  if (line.history || line.undo || line.redo) return JournalRefusal(given, line);
  const CSearchOptions& s = line.search;
  if (const char* refusal = HabitRefusal(given, line)) return refusal;
  if (TakesPattern(line.items) && !given.patternGiven && given.expressions.empty() && given.patternFiles.empty() &&
      !line.items.parametersOnly)
    return "qmend: PATTERN is required\nqmend: run qmend --help for the options.\n";
  if (line.dryRun) {
    if (s.searchOnly || !TakesPattern(line.items))
      return "qmend: --dry-run shows what a replacement would change: give it one with -r TEXT\n";
    // JSON's events say what the run would do as well as the diff does, for a program to read.
    if (line.output.formatGiven && line.output.format != Format::Json)
      return "qmend: --dry-run prints a diff; it takes no --format, -c or -l\n";
  }
  if (line.output.maxCount >= 0 && !s.searchOnly)
    return "qmend: --max-count limits what a search shows; a replacing run changes every occurrence\n"
           "qmend: it is given (answer f to skip the rest of a file)\n";
  return nullptr;
}

}  // namespace qm::cli
