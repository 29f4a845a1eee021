#include "options.h"

#include <CLI/CLI.hpp>

#include <cstdio>

namespace qm::cli {

namespace {

constexpr const char* kDescription =
    "qmend - find and replace Perl regular expressions in file contents, file names and\n"
    "directory names.\n"
    "\n"
    "Every occurrence is shown in its context and confirmed with one key: y replace (in a\n"
    "search: go on), n skip this occurrence, f skip the rest of this file, q cancel (skip\n"
    "all), a process all that follow without asking. A file is rewritten only through a\n"
    "complete new copy beside it that then takes its place.";

constexpr const char* kFooter =
    "\n"
    "Defaults follow grep and sed: the pattern is case-sensitive unless -i is given, and the\n"
    "run only searches unless -r gives a replacement. Contents are searched unless --names\n"
    "or --dirs is given (add --content to search them as well).\n"
    "\n"
    "Replacement text: $1, $2 ... groups; $& the match; $' the text after it up to the end of\n"
    "the overlap window ($` is empty: the window begins at the match); \\U \\L \\E \\u \\l change\n"
    "case; \\Q...\\E literal; \\n \\t \\r \\a \\e \\f \\v control characters; \\$ and \\\\ a\n"
    "dollar sign and a backslash.\n"
    "\n"
    "When standard input is not a terminal a search runs without asking; a replacement\n"
    "needs --yes then, since nobody is there to confirm it. The report goes to standard\n"
    "output; progress goes to standard error when that is a terminal.\n"
    "\n"
    "Exit status: 0 when something was found, 1 when nothing was, 2 on an error.";

}  // namespace

int ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App app{std::string(kDescription) + "\n", "qmend"};
  app.footer(kFooter);
  app.get_formatter()->column_width(28);

  CSearchOptions& s = line.search;
  // The terminal's conventions, not the desktop's defaults.
  s.ignoreCase = 0;
  s.searchOnly = 1;
  std::string replacement;
  bool ignoreCase = false, multiline = false, dotAll = false, extended = false, wholeWord = false;
  bool content = false, names = false, dirs = false, noSync = false;

  CLI::Option* pattern = app.add_option("PATTERN", s.pattern, "Perl 5 regular expression (not with --list, --wipe)");
  app.add_option("PATH", line.paths, "Files and folders to work on");
  app.add_flag("-i,--ignore-case", ignoreCase, "Letters match without regard to case (A-Z, a-z)");
  app.add_flag("-m,--multiline", multiline, "^ and $ also match at the start and end of each line");
  app.add_flag("-s,--dotall", dotAll, "The dot also matches a line feed");
  app.add_flag("-x,--extended", extended, "Whitespace in the pattern is ignored; # starts a comment");
  app.add_flag("-w,--word", wholeWord, "Whole word: the pattern is put between \\b and \\b");
  CLI::Option* replace =
      app.add_option("-r,--replace", replacement, "Replace every confirmed occurrence by TEXT")->option_text("TEXT");
  app.add_flag("--content", content, "Search file contents (the default)");
  app.add_flag("--names", names, "Search file names");
  app.add_flag("--dirs", dirs, "Search directory names");
  app.add_option("--buffer-size", line.buffer.bufferSize, "Read buffer size in bytes (default 65536)")
      ->option_text("BYTES");
  app.add_option("--overlap", line.buffer.overlap,
                 "Overlap in bytes (default 512), greater than the longest match")
      ->option_text("BYTES");
  app.add_flag("-y,--yes", line.yes, "Answer every question with yes and process every occurrence");
  app.add_flag("--no-fsync", noSync,
               "Do not flush rewritten files to the disk before they replace the originals\n"
               "(faster, but a power loss right then can lose the file; for benchmarks)");
  AddItemsOptions(app, line.items);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "qmend: %s\nRun qmend --help for the options.\n", e.what());
    return 2;
  }
  if (!TakesPattern(line.items)) {
    if (pattern->count() > 0) line.paths.insert(line.paths.begin(), s.pattern);
    s.pattern.clear();
  } else if (pattern->count() == 0) {
    if (line.items.saveParFile.empty() || !line.paths.empty()) {
      std::fputs("qmend: PATTERN is required\nRun qmend --help for the options.\n", stderr);
      return 2;
    }
    line.items.parametersOnly = true;
  }

  s.ignoreCase = ignoreCase;
  s.multiline = multiline;
  s.dotAll = dotAll;
  s.extended = extended;
  if (replace->count() > 0) {
    s.searchOnly = 0;
    s.replacement = replacement;
  }
  if (!content && !names && !dirs) content = true;
  s.inContent = content;
  s.inFileNames = names;
  s.inDirNames = dirs;
  if (wholeWord) {
    s.wholeWord = 1;
    s.ApplyWholeWord();
  }
  line.sync = !noSync;
  return -1;
}

}  // namespace qm::cli
