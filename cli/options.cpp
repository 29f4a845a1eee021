/*
 * Turns the command line into a CommandLine that main can act on, or into an exit status to end
 * with. ParseCommandLine binds options to fields and locals, prepares the words, has CLI11 parse
 * them (by way of ParsedUpToTheRest when several words follow "--"), and then settles what the
 * parser cannot: which word is the pattern, how several patterns join, which output format holds
 * and which combinations are refused. The order matters, since later steps read what earlier ones
 * decided, such as whether this is a search or a replacement.
 */
#include "options.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cctype>
#include <string>
#include <vector>

#include "foundation/version_info.h"
#include "regex/pcre2_info.h"

namespace qm::cli {

namespace {

constexpr const char* kDescription =
    "qmend - find and replace Perl regular expressions in file contents, file names and\n"
    "directory names.\n"
    "\n"
    "A search prints each line with an occurrence as grep does (PATH:LINE:TEXT). A replacing\n"
    "run (and a search with --format report) shows every occurrence in its context and asks\n"
    "for one key: y replace (in a search: go on), n skip this occurrence, f skip the rest of\n"
    "this file, q cancel (skip all), a process all that follow without asking. A file is\n"
    "rewritten only through a complete new copy beside it that then takes its place.";

// Plain text that CLI11 prints after the option list. The defaults, limits and exit statuses in it
// are written out by hand, so a change to one of them in the code needs the same change here.
constexpr const char* kFooter =
    "\n"
    "Defaults follow grep and sed: the pattern is case-sensitive unless -i is given, and the\n"
    "run only searches unless -r gives a replacement. Contents are searched unless --names\n"
    "or --dirs is given (add --content to search them as well).\n"
    "\n"
    "Replacement text: $1, $2 ... groups; $& the match; $' the text after it up to the end of\n"
    "the overlap window ($` is empty: the window begins at the match); \\U \\L \\E \\u \\l change\n"
    "case; \\Q...\\E literal; \\n \\t \\r \\a \\e \\f \\v control characters; \\$ and \\\\ a\n"
    "dollar sign and a backslash. With --utf, \\U \\L \\u \\l convert whole characters by\n"
    "Unicode's simple case mapping (\\u gives the title case, as perl's ucfirst).\n"
    "\n"
    "Standard input is the text when no PATH is given and it is not a terminal, or when the\n"
    "PATH is -: a search prints its lines as for a file named (standard input), and a\n"
    "replacement writes the whole text, changed, to standard output (as sed does; nothing\n"
    "is asked, and the text is held in a file under TMPDIR meanwhile, not in memory).\n"
    "Otherwise, when standard input is not a terminal, the keys are read from the process's\n"
    "terminal (/dev/tty), so a list piped in (--files-from -) still asks; without any\n"
    "terminal a replacement needs --yes, since nobody is there to confirm it. The results go\n"
    "to standard output: grep's lines for a search, the report for a replacing run (--format\n"
    "chooses); progress goes to standard error when that is a terminal. Colour (--color\n"
    "auto) follows the terminal's terminfo entry, and is off when NO_COLOR is set or TERM is\n"
    "dumb. grep's -m is --max-count here: -m is Perl's multiline modifier, as -s, -x and -r\n"
    "are qmend's own options.\n"
    "\n"
    "Walking folders leaves out, by default: the folders .git, .hg, .svn, .bzr, _darcs and\n"
    "CVS; what .gitignore files (nested ones, .git/info/exclude and the global excludes\n"
    "file), .ignore and .quillmendignore files name. Binary files (a NUL byte in the first\n"
    "8 KiB) are searched and counted but not rewritten. Hidden entries are kept. Paths named\n"
    "on the command line or in --files-from are never left out. --list --why shows each\n"
    "left-out entry with its rule; -uu walks as the desktop program does.\n"
    "\n"
    "A dry run (--dry-run or --diff) reads every file as a --yes run does and writes none:\n"
    "for each file that would change it prints a unified diff (--- a/PATH, +++ b/PATH, three\n"
    "lines of context; cd to the folder the paths start from and git apply takes it), and for\n"
    "each rename \"rename OLD \u2192 NEW\"; a rename onto a name that is taken, or onto the name\n"
    "an earlier rename would take, is marked \"renamimg error\" as the real run would report\n"
    "it. A line longer than --buffer-size is shown cut with a marker (git apply then refuses\n"
    "that file). Its exit status is the one the real run would have.\n"
    "\n"
    "Exit status: 0 when something was found, 1 when nothing was, 2 on an error.\n"
    "  0    a run found something (and nothing failed); --list listed something;\n"
    "       --wipe destroyed every entry; --save-par alone wrote its file;\n"
    "       --undo took back the whole run; --history listed runs\n"
    "  1    a run found nothing or was declined at a question; --list found nothing;\n"
    "       --wipe was declined; --history found no run\n"
    "  2    an error, also when something was found: bad options or values, a pattern,\n"
    "       replacement or filter that does not compile, a path that names nothing, a\n"
    "       folder that cannot be listed, a file that could not be read, rewritten or\n"
    "       renamed, a report that could not be written (a full disk, a closed pipe), a\n"
    "       parameter file that does not hold its records, a refused wipe (a path that\n"
    "       names nothing, an empty list) or an entry it could not destroy; an\n"
    "       --undo that left something alone (changed since the run) or found no run\n"
    "  130  the run was cancelled by Ctrl-C (SIGINT); 143 by SIGTERM, 129 by SIGHUP\n"
    "The run stops at its next safe point with the report finished and no file left\n"
    "half-written; a second signal ends the program at once. Each failure is named on\n"
    "standard error as \"qmend: PATH: CAUSE\" (the report line says what failed), a\n"
    "failed report write as \"qmend: report: CAUSE\". Occurrences and questions are\n"
    "decided only by their letters; any other key, Return and Space too, asks again.\n"
    "\n"
    "Report lines beside \"file replaced.\", \"renamed.\" and the counts:\n"
    "  file write error / renamimg error   the change failed; the file or name is as it was\n"
    "  file read error                     the file or folder could not be opened or read\n"
    "  search gave up: pattern too complex PCRE2 hit its limits (5,000,000 match steps,\n"
    "                                      100,000 frames, 256 MiB heap); file left unchanged\n"
    "  match too long for the buffer       a match longer than --max-buffer-size; unchanged\n"
    "  refused: a folder of the path is now a link\n"
    "                                      a folder was swapped for a link after the listing;\n"
    "                                      it is not followed\n"
    "  already processed                   the same file reached again (a link, another\n"
    "                                      path): searched and rewritten once per run\n"
    "  owner changed                       rewritten, but the process may not give the new file\n"
    "                                      its old owner (as sed -i does)\n"
    "  hard link split                     the file had other names, which keep the old bytes\n"
    "  binary file skipped                 matches counted in a binary file; it is unchanged\n"
    "Every line that is a failure also counts for the exit status.\n"
    "\n"
    "Undo journal: before a replacing run changes a file or a name, it records what takes the\n"
    "change back in $XDG_STATE_HOME/quillmend/ (~/.local/state/quillmend/ by default; one\n"
    "folder per run, private to the user). A rewritten file's old content is kept there as a\n"
    "hard link of the old file when the journal is on the same file system (no bytes copied,\n"
    "only the old blocks stay in use), else as a reflink where the file system has them, else\n"
    "as a copy. It keeps the last 20 runs and up to 1 GiB of old contents: see --journal-runs\n"
    "and --journal-size. qmend --undo takes the last run back, each file only while it is as\n"
    "the run left it; qmend --history lists the runs. An undo is a run of its own and can be\n"
    "undone in turn. A change that the journal cannot record is not made (--no-undo runs\n"
    "without it). The wipe and a filter over standard input keep none.\n"
    "\n"
    "Links: a link named on the command line gives its target's content (the link stays a\n"
    "link; \"L/\" is the link L too). A link found in a folder is an entry of its own: names\n"
    "and --wipe act on the link, and its content is not followed, unless -L/--follow.";

// A pattern that matches text byte for byte: every byte that could mean something is escaped
// (a backslash before a character that is not a letter or a digit always stands for it).
std::string Literal(const std::string& text) {
  // "a.b" becomes "a\.b" and "_" becomes "\_". Bytes from 0x80 up are copied bare, so a UTF-8
  // character stays in one piece. The loop variable is unsigned because isalnum is undefined for a
  // negative char.
  std::string out;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c < 0x80) out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// Stands behind the first word after "--" in a trial parse: a long option that does not exist,
// which the parser takes for a path only where "--" has ended the options.
constexpr const char* kRestOfThePaths = "--qmend-rest-of-the-paths";

// A long list after "--" (from xargs) is all paths, and the parser spends about a microsecond on
// each word, looking through its options. Whether that "--" ends the options only the parser
// knows (after an option that wants a value it is the value; after one that takes a list it
// only ends the list), so it is given the words up to the first after "--", and
// kRestOfThePaths behind them: taken for a path, the words after it are paths too, in their
// order, as the parser would have made them. Otherwise, or on any error, the words are parsed
// whole, as if this had not been tried. words are in the parser's order, the last word first.
bool ParsedUpToTheRest(CLI::App& app, const std::vector<std::string>& words, std::string& pattern,
                       std::vector<std::string>& paths) {
  // Counts from the end, so at is also the number of words behind the "--". For "qmend foo -- a b
  // c" words is {c, b, a, --, foo} and at is 3. The loop runs downwards to meet the first "--" as
  // typed, not the last.
  size_t at = words.size();  // the first "--" of the command line
  for (size_t k = words.size(); k-- > 0;) {
    if (words[k] == "--") {
      at = k;
      break;
    }
  }
  // No "--", or at most one word after it: nothing to save.
  if (at == words.size() || at < 2) return false;
  // With the example of at = 3 this gives {kRestOfThePaths, a, --, foo}: the marker, which the
  // parser reaches last, and everything from words[at - 1] on. That is words.size() - at + 1 words
  // and the marker, hence the + 2.
  std::vector<std::string> trial;
  trial.reserve(words.size() - at + 2);
  trial.emplace_back(kRestOfThePaths);
  trial.insert(trial.end(), words.begin() + static_cast<std::ptrdiff_t>(at - 1), words.end());
  try {
    app.parse(std::move(trial));
    // The marker is the last path only if the parser took it for a positional word. It must come
    // off before the real words are added, or it would be searched as a file. Then words[at - 2]
    // down to words[0] follow, which is the order they were typed in: b, then c.
    if (!paths.empty() && paths.back() == kRestOfThePaths) {
      paths.pop_back();
      for (size_t k = at - 1; k-- > 0;) paths.push_back(words[k]);
      return true;
    }
  } catch (const CLI::Error&) {
  }
  // The whole parse sets every option the trial did (its words begin the same way); the
  // positional words it may not reach are cleared here.
  pattern.clear();
  paths.clear();
  return false;
}

}  // namespace

// The text of --version, in two lines: the program's version, then PCRE2's and whether its JIT is
// there. ParseCommandLine builds it at each start, since the parser wants the finished text when
// the flag is declared.
std::string VersionText() {
  return std::string("qmend ") + QM_VERSION + "\nPCRE2 " + Pcre2Version() + ", JIT " + (Pcre2HasJit() ? "on" : "off");
}

// Returns -1 when line is ready and the program should go on, 0 after --help or --version, and 2
// when the command line is refused, with the cause already on stderr. main takes any value from 0
// up as its exit status. Options bound straight to line keep the value line came with when they
// are not given.
int ParseCommandLine(int argc, char** argv, CommandLine& line) {
  CLI::App app{std::string(kDescription) + "\n", "qmend"};
  app.footer(kFooter);
  app.get_formatter()->column_width(28);

  CSearchOptions& s = line.search;
  // The terminal's conventions, not the desktop's defaults.
  s.ignoreCase = 0;
  // A run is a search until -r is seen: the only place below that sets this to 0 is the test of
  // replace->count(). Format defaults and the checks of --dry-run and --max-count rely on it.
  s.searchOnly = 1;
  std::string replacement;
  // Flags are parsed into locals and carried over to s after the parse, where they can be judged
  // together, as with the three that choose what is searched.
  bool ignoreCase = false, multiline = false, dotAll = false, extended = false, wholeWord = false, utf = false;
  bool content = false, names = false, dirs = false, noSync = false;

  // The handle is kept for count(), which tells whether a word was given at all. The parser puts
  // the first positional word here even when it is really a path, as with -e or --list; the steps
  // after the parse move it to the front of line.paths.
  CLI::Option* pattern = app.add_option("PATTERN", s.pattern, "Perl 5 regular expression (not with --list, --wipe)");
  app.add_option("PATH", line.paths, "Files and folders to work on");
  app.add_flag("-i,--ignore-case", ignoreCase,
               "Letters match without regard to case (A-Z, a-z; with --utf every letter)");
  app.add_flag("-m,--multiline", multiline, "^ and $ also match at the start and end of each line");
  app.add_flag("-s,--dotall", dotAll, "The dot also matches a line feed");
  app.add_flag("-x,--extended", extended, "Whitespace in the pattern is ignored; # starts a comment");
  app.add_flag("-w,--word", wholeWord,
               "Whole word, as grep -w: no letter, digit or _ just before or after the match\n"
               "(the pattern becomes (?<!\\w)(?:PATTERN)(?!\\w))");
  app.add_flag("--utf", utf,
               "UTF-8 mode: the pattern and the files are characters, not bytes (also on for a\n"
               "pattern that begins with (*UTF)); invalid bytes in a file never match");
  std::string encoding = "auto";
  app.add_option("--encoding", encoding,
                 "In UTF-8 mode: auto (default) searches a file that begins with a UTF-16 byte\n"
                 "order mark as its text and writes it back as UTF-16; none treats every file as bytes")
      ->check(CLI::IsMember({"auto", "none"}))
      ->option_text("auto|none");
  // Kept for count() too: -r with an empty text is a replacement that deletes each occurrence, and
  // an empty string alone could not tell it from a search.
  CLI::Option* replace =
      app.add_option("-r,--replace", replacement, "Replace every confirmed occurrence by TEXT")->option_text("TEXT");
  app.add_flag("--content", content, "Search file contents (the default)");
  app.add_flag("--names", names, "Search file names");
  app.add_flag("--dirs", dirs, "Search directory names");
  app.add_option("--buffer-size", line.buffer.bufferSize, "Read buffer size in bytes (default 65536)")
      ->option_text("BYTES");
  app.add_option("--overlap", line.buffer.overlap,
                 "Overlap in bytes (default 512): how far $' reaches past a match's start")
      ->option_text("BYTES");
  // The limits are 1 byte and 1 << 40, which is 1 TiB; a value outside them is refused by the
  // parser, so 0 cannot be used to mean "no limit".
  app.add_option("--max-buffer-size", line.buffer.maxBufferSize,
                 "How far the buffer may grow while one match (or a look-ahead) does not fit in it\n"
                 "(default 268435456, 256 MiB); a file with a longer one is left unchanged and\n"
                 "reported as \"match too long for the buffer\"")
      ->check(CLI::Range(static_cast<uint64_t>(1), static_cast<uint64_t>(1) << 40))
      ->option_text("BYTES");
  app.add_flag("-y,--yes", line.yes, "Answer every question with yes and process every occurrence");
  app.add_flag("--dry-run,--diff", line.dryRun,
               "Change nothing: print what the replacement would do with --yes, as a unified diff\n"
               "of each file it would change (git apply takes it) and a line \"rename OLD \u2192 NEW\"\n"
               "for each rename; the exit status is the one the run would have");
  // As 0 is refused here, main can read a value above 0 as a given -j. It then sets the workers
  // for whole items as well, instead of leaving that number to the run.
  app.add_option("-j,--jobs", line.jobs,
                 "Files searched at once when every occurrence is processed unasked (--yes, a search\n"
                 "in a result format, --dry-run), and the parts of a large file that is only\n"
                 "searched; default: the number of processors, of which at most 8 take whole\n"
                 "files. The output, the counts and the files are the same for every N")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  app.add_flag("--no-fsync", noSync,
               "Do not flush rewritten files to the disk before they replace the originals\n"
               "(faster, but a power loss right then can lose the file; for benchmarks)");
  std::vector<std::string> expressions;
  // An option bound to a vector would go on taking words, and in "-e foo src" the folder src would
  // become a second pattern. allow_extra_args(false) limits each -e to one word; repeating it adds
  // to the list.
  app.add_option("-e,--regexp", expressions,
                 "A pattern (repeatable: any of them matches); every PATH-like word is then a PATH,\n"
                 "and a pattern may begin with a dash")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  bool fixed = false;
  app.add_flag("-F,--fixed-strings", fixed, "The pattern is a plain text, matched byte for byte");

  const std::string outputGroup = "Output (grep is the default of a search, report of a replacing run)";
  OutputOptions& out = line.output;
  std::string format, colour = "auto";
  bool lineNumbers = false, noLineNumbers = false, filesWithMatches = false, count = false;
  bool withFileName = false, noFileName = false;
  // -1 stands for "not given", since 0 is a proper request for no context. The NonNegativeNumber
  // checks keep a typed -1 from being taken for it.
  int context = -1, after = -1, before = -1;
  // The check leaves ParseFormat only these four names to deal with. The list of paths alone is no
  // name here: it is reached through -l.
  app.add_option("--format", format,
                 "report: the run's report; grep: PATH:LINE:TEXT for each line with an occurrence;\n"
                 "count: PATH:LINES; json: one JSON object a line")
      ->check(CLI::IsMember({"report", "grep", "count", "json"}))
      ->option_text("FORMAT")
      ->group(outputGroup);
  app.add_flag("-n,--line-number", lineNumbers, "Show each line's number (the default)")->group(outputGroup);
  app.add_flag("-N,--no-line-number", noLineNumbers, "Do not show line numbers")->group(outputGroup);
  app.add_flag("--column", out.column, "Show the column (in bytes, from 1) of a line's first occurrence")
      ->group(outputGroup);
  app.add_option("-C,--context", context, "Show NUM lines before and after each line with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_option("-A,--after-context", after, "Show NUM lines after each line with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_option("-B,--before-context", before, "Show NUM lines before each line with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_flag("-l,--files-with-matches", filesWithMatches, "Show only the path of each item with an occurrence")
      ->group(outputGroup);
  app.add_flag("-c,--count", count, "Show the number of lines with an occurrence for each file (--format count)")
      ->group(outputGroup);
  // Only 0 and up can be typed, so the last check of this function can take any value >= 0 as a
  // given option.
  app.add_option("--max-count", out.maxCount, "Stop searching a file after NUM lines with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_flag("-H,--with-filename", withFileName, "Show the path on every line (the default unless the only\nPATH is one file)")
      ->group(outputGroup);
  app.add_flag("--no-filename", noFileName, "Do not show paths on the lines")->group(outputGroup);
  app.add_option("--color,--colour", colour,
                 "auto: colour on a terminal unless NO_COLOR is set or TERM is dumb;\nalways; never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->option_text("WHEN")
      ->group(outputGroup);
  const std::string undoGroup = "Undo journal";
  app.add_flag("--history", line.history, "List the runs the undo journal holds, oldest first")->group(undoGroup);
  // The ID may be left out, so undoId cannot show whether --undo was there; count() can. At most
  // one word is taken as the ID: in "--undo 5 src", src is a positional word and gets the command
  // refused below.
  CLI::Option* undo =
      app.add_option("--undo", line.undoId,
                     "Take back the last run (or run ID of --history): each file that is still as the\n"
                     "run left it gets its old content, renames are reversed; exit 0 when all of it\n"
                     "was undone, 2 when something changed since and was left alone")
          ->expected(0, 1)
          ->option_text("[ID]")
          ->group(undoGroup);
  app.add_flag("--no-undo", line.noUndo, "Change files without keeping an undo journal")->group(undoGroup);
  app.add_option("--journal-runs", line.retention.runs, "How many runs the journal keeps (default 20)")
      ->check(CLI::Range(1, 100000))
      ->option_text("N")
      ->group(undoGroup);
  app.add_option("--journal-size", line.retention.bytes,
                 "Old contents the journal keeps, in bytes, beside the newest run (default\n"
                 "1073741824, 1 GiB); the oldest runs go first")
      ->option_text("BYTES")
      ->group(undoGroup);
  app.set_version_flag("--version", VersionText());
  // These options join the same parser and must be added before the parse. What they put in
  // line.items decides, through TakesPattern, how the first positional word is read.
  AddItemsOptions(app, line.items);

  // "--replace=" gives the empty replacement; the parser would take the next word as its
  // value instead. It becomes "--replace" followed by an empty word.
  std::vector<std::string> words;
  // Last word first, the order in which CLI11 expects a vector of arguments. argv[0] is the
  // program and is left out.
  for (int i = argc - 1; i >= 1; --i) words.emplace_back(argv[i]);
  // Goes through the words as typed and stops at "--", behind which "--replace=" is a path. The
  // empty word is inserted at k, which in this reversed order puts it after the option: {f,
  // --replace=, a} becomes {f, "", --replace, a}.
  for (size_t k = words.size(); k-- > 0;) {
    if (words[k] == "--") break;
    if (words[k] == "--replace=") {
      words[k] = "--replace";
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(k), std::string());
    }
  }

  try {
    // The shortcut gets words by const reference, so they are still whole for the full parse when
    // it declines. Errors, --help and --version in the trial are swallowed there and raised again
    // by this second parse, so they are reported once.
    if (!ParsedUpToTheRest(app, words, s.pattern, line.paths)) app.parse(std::move(words));
  } catch (const CLI::Success& e) {
    // --help and --version arrive as exceptions, and exit() prints their text. CLI::Success
    // derives from CLI::ParseError, so this handler must stand before the next one, or help would
    // be reported as an error.
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const CLI::ParseError& e) {
    // The parser's own error codes are not passed on: 2 is the program's one status for an error,
    // as the help text promises.
    std::fprintf(stderr, "qmend: %s\nqmend: run qmend --help for the options.\n", e.what());
    return 2;
  }
  line.undo = undo->count() > 0;
  // Set already here because --history and --undo return before the search options are filled in,
  // and line should leave with it decided.
  line.sync = !noSync;
  if (line.history || line.undo) {
    if (line.history && line.undo) {
      std::fputs("qmend: --history and --undo go alone\n", stderr);
      return 2;
    }
    // Every source of a pattern, path or replacement is asked about, as a word mistyped behind
    // --undo would otherwise be dropped without a sign.
    if (pattern->count() > 0 || !line.paths.empty() || !expressions.empty() || replace->count() > 0) {
      std::fputs("qmend: --history and --undo take no pattern, path or replacement\n", stderr);
      return 2;
    }
    // main turns to ShowHistory or UndoLastRun before it needs a pattern. Nothing below has run by
    // then, so the search options, the output format and the colour choice are not settled on this
    // path.
    return -1;
  }
  if (!expressions.empty()) {
    // The patterns came with -e: every word without an option is a path.
    if (pattern->count() > 0) line.paths.insert(line.paths.begin(), s.pattern);
    // Escaping comes before the joining, or the "(?:" and "|" added there would be escaped as
    // well. -F with -e a.b and -e c gives "(?:a\.b)|(?:c)".
    if (fixed)
      for (auto& e : expressions) e = Literal(e);
    // A single -e is left bare, so that a leading (*UTF), which PCRE2 accepts only at the very
    // start, still works.
    s.pattern = expressions.front();
    if (expressions.size() > 1) {
      // Each pattern gets a group of its own, which keeps an inline option such as (?i) from
      // reaching the next one. Capture groups are numbered through the whole: in -e "(a)" -e "(b)"
      // the b is $2.
      s.pattern = "(?:" + expressions.front() + ")";
      for (size_t k = 1; k < expressions.size(); ++k) s.pattern += "|(?:" + expressions[k] + ")";
    }
  } else if (fixed && pattern->count() > 0) {
    s.pattern = Literal(s.pattern);
  }
  if (!TakesPattern(line.items)) {
    // "--list a b" was parsed as PATTERN a and PATH b; putting a in front gives the paths a, b as
    // typed. With -e the same move was made above, and a second one would name the path twice.
    if (pattern->count() > 0 && expressions.empty()) line.paths.insert(line.paths.begin(), s.pattern);
    s.pattern.clear();
  } else if (pattern->count() == 0 && expressions.empty()) {
    // One command may do without a pattern: saving a parameter file with no path given. With a
    // path there is something to work on, so a pattern is asked for.
    if (line.items.saveParFile.empty() || !line.paths.empty()) {
      std::fputs("qmend: PATTERN is required\nqmend: run qmend --help for the options.\n", stderr);
      return 2;
    }
    // main skips the check of the filters when this is set, and goes on to the parameter files.
    line.items.parametersOnly = true;
  }

  s.ignoreCase = ignoreCase;
  s.multiline = multiline;
  s.dotAll = dotAll;
  s.extended = extended;
  s.utf = utf;
  // Set whether or not UTF mode is on. A pattern can turn that mode on by itself with (*UTF), so
  // the absence of --utf does not settle the matter here.
  s.decodeUtf16 = encoding == "auto";
  if (replace->count() > 0) {
    s.searchOnly = 0;
    s.replacement = replacement;
  }
  // Contents are the default only while no place is named: --names alone searches file names and
  // not contents, --names --content both.
  if (!content && !names && !dirs) content = true;
  s.inContent = content;
  s.inFileNames = names;
  s.inDirNames = dirs;
  if (wholeWord) {
    // As grep -w: the whole pattern, alternatives and all, is one group that no word character
    // may touch on either side. "\b" pairs would demand a word character inside the match at
    // each end, so "^$" or "-x" could never be a whole word (the desktop's check box puts its
    // "\b" pair around the text as it is).
    s.wordPrefix = CTextBuffer("(?<!\\w)(?:");
    s.wordSuffix = CTextBuffer(")(?!\\w)");
    s.wholeWord = 1;
    // Comes last because it works on the finished pattern, joined and escaped. The prefix is 10
    // characters long, and PrintPatternError in main takes that length off again: an error at
    // offset 14 is shown as 4 in the pattern the user wrote.
    s.ApplyWholeWord();
  }
  line.sync = !noSync;

  // The first that applies wins: -c, then -l, then --format, so "--format json -c" counts. The
  // default depends on searchOnly and so needs the -r decision made above.
  if (count) out.format = Format::Count;
  else if (filesWithMatches) out.format = Format::FilesWithMatches;
  else if (!format.empty()) ParseFormat(format, out.format);
  else out.format = s.searchOnly ? Format::Grep : Format::Report;
  // out.format has a value by now in every case, so this keeps apart what the user asked for from
  // the default; the --dry-run check needs that.
  out.formatGiven = count || filesWithMatches || !format.empty();
  // Numbers are shown unless -N stands alone. With both flags -n wins, whichever came first, since
  // two separate flags do not keep their order.
  out.lineNumbers = !noLineNumbers || lineNumbers;
  // -C sets both sides first and the narrower options then override one each: -C 3 -A 0 gives
  // three lines before and none after, in any order on the command line.
  if (context >= 0) out.before = out.after = context;
  if (after >= 0) out.after = after;
  if (before >= 0) out.before = before;
  // withFileName counts only when fileNameGiven is set; otherwise main decides by the paths. With
  // both flags given, --no-filename wins.
  out.fileNameGiven = withFileName || noFileName;
  out.withFileName = !noFileName;
  ParseColourWhen(colour, line.colour);
  // Waits until here because it needs the replacement, the kind of command and the format to be
  // settled. RunPattern silences the normal report in a dry run, so a format asked for could have
  // no effect and is refused.
  if (line.dryRun) {
    if (s.searchOnly || !TakesPattern(line.items)) {
      std::fputs("qmend: --dry-run shows what a replacement would change: give it one with -r TEXT\n", stderr);
      return 2;
    }
    if (out.formatGiven) {
      std::fputs("qmend: --dry-run prints a diff; it takes no --format, -c or -l\n", stderr);
      return 2;
    }
    line.yes = true;  // nothing is written, so nothing needs confirming
  }
  // 0 is a given limit too, hence >= 0. A dry run is not a search, so it is refused here as well:
  // its diff has to show every change the real run would make.
  if (out.maxCount >= 0 && !s.searchOnly) {
    std::fputs("qmend: --max-count limits what a search shows; a replacing run changes every occurrence\n"
               "qmend: it is given (answer f to skip the rest of a file)\n", stderr);
    return 2;
  }
  return -1;
}

}  // namespace qm::cli
