// The declare step: qmend's options, in the order the help text lists them, and the help text's
// description and footer.
#include <CLI/CLI.hpp>

#include <string>

#include "help.h"
#include "options.h"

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
    "rewritten only through a complete new copy beside it that then takes its place.\n"
    "\n"
    "Each occurrence asked is named by its PATH:LINE; ? explains the keys. f and q leave the\n"
    "whole file as it was: the occurrences already taken in it are not replaced either (after\n"
    "q the files changed before it keep their changes). A replacing run prints, unless\n"
    "--format says otherwise, \"PATH: N replaced\" for each file it changed, \"OLD \u2192 NEW\" for\n"
    "each rename, its failures on standard error, and a closing line with the counts (\"N files\n"
    "changed, N occurrences, N errors; qmend --undo takes it back\"); --format report gives the\n"
    "report.";

// The leading line feed sets the footer off from the options above it. Backslashes meant for the
// reader are doubled: a single one before U or u would start a universal character name and fail
// to compile, and one before n or t would turn into a control character in the help.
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
    "Unicode's full case mapping, as perl does (ß gives SS; \\u the title case, Ss).\n"
    "${N} is group N whatever follows (as $1_x is $1 and then _x); ${NAME} and $+{NAME} the\n"
    "group named NAME (of several with that name, the leftmost that took part in the match).\n"
    "A broken replacement is refused with its offset and what is wrong.\n"
    "\n"
    "No PATH with standard input on a terminal is the current folder (.), its paths shown\n"
    "from there, for a search and for a replacement (which asks as always, or takes --yes).\n"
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
    "8 KiB) are searched and counted but not rewritten; a search prints one line for such a\n"
    "file, \"PATH: binary file matches (N occurrences)\", never its bytes (-l and -c add\n"
    "\" (binary file)\" on a terminal, JSON \"binary\":true). Hidden entries are kept. Paths named\n"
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
    "A search whose reader goes away (| head) ends at once and silently, with the status of\n"
    "what it found so far; a replacing run's closed pipe is an error (2), as above.\n"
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
    "A file is as the run left it when its bytes are the ones the run wrote (their SHA-256 is\n"
    "recorded), whatever inode an undo gave it since; so each --undo takes back one run more,\n"
    "newest first, and --redo brings them back in turn, until a new run starts a new history.\n"
    "\n"
    "Links: a link named on the command line gives its target's content (the link stays a\n"
    "link; \"L/\" is the link L too). A link found in a folder is an entry of its own: names\n"
    "and --wipe act on the link, and its content is not followed, unless -L/--follow.\n"
    "A link to a folder named on the command line or in --files-from is walked like its\n"
    "target (links found inside stay entries unless -L); --wipe removes the link itself.";

// The pattern, the paths and what the pattern means.
void DeclarePatternOptions(CLI::App& app, CommandLine& line, GivenOptions& given) {
  // A name without dashes makes a positional, and CLI11 fills positionals in the order they are
  // declared, so PATTERN has to come before PATH. With "qmend foo a b" the pattern is foo and the
  // paths are a and b. With "qmend -e foo a b" the parser still puts a in search.pattern and just
  // b in paths; patternGiven lets the derive step see that such a word was there.
  app.add_option("PATTERN", line.search.pattern, "Perl 5 regular expression (not with --list, --wipe)");
  // A vector positional takes any number of words, so it has to stay the last positional: one
  // declared after it would get nothing. With no word it stays empty, which is how a run without a
  // PATH looks to the later steps.
  app.add_option("PATH", line.paths, "Files and folders to work on");
  // The modifiers land in given, not in line.search, because another option can still change what
  // they mean: -i, for instance, has to be weighed against -S, which depends on the finished
  // pattern.
  app.add_flag("-i,--ignore-case", given.ignoreCase,
               "Letters match without regard to case (A-Z, a-z; with --utf every letter)");
  app.add_flag("-m,--multiline", given.multiline, "^ and $ also match at the start and end of each line");
  app.add_flag("-s,--dotall", given.dotAll, "The dot also matches a line feed");
  app.add_flag("-x,--extended", given.extended, "Whitespace in the pattern is ignored; # starts a comment");
  // The inner group keeps an alternation together. For cat|dog the result is
  // (?<!\w)(?:cat|dog)(?!\w); without the group it would split into (?<!\w)cat or dog(?!\w), and
  // each word would be tested on one side alone. The backslashes are doubled for the C++ literal,
  // so the help shows one.
  app.add_flag("-w,--word", given.wholeWord,
               "Whole word, as grep -w: no letter, digit or _ just before or after the match\n"
               "(the pattern becomes (?<!\\w)(?:PATTERN)(?!\\w))");
  app.add_flag("--utf", given.utf,
               "UTF-8 mode: the pattern and the files are characters, not bytes (also on for a\n"
               "pattern that begins with (*UTF)); invalid bytes in a file never match");
  // The check runs on a typed value alone. Without the option the field keeps its initial "auto",
  // so that initial value has to stay one of the two words listed here.
  app.add_option("--encoding", given.encoding,
                 "auto (default) searches a file that begins with a UTF-16 byte order mark as its\n"
                 "text (in UTF-8 mode and in byte mode, as rg does) and writes it back as UTF-16;\n"
                 "none treats every file as bytes")
      ->check(CLI::IsMember({"auto", "none"}))
      ->option_text("auto|none");
  app.add_option("-r,--replace", given.replacement, "Replace every confirmed occurrence by TEXT")->option_text("TEXT");
  // "The default" is not visible in the field: content stays false until --content is typed. That
  // lets the derive step tell "--names" (names alone) from "--names --content" (both), and no flag
  // at all from either of them.
  app.add_flag("--content", given.content, "Search file contents (the default)");
  app.add_flag("--names", given.names, "Search file names");
  app.add_flag("--dirs", given.dirs, "Search directory names");
}

// The buffer, the questions, the workers and the flush.
void DeclareRunOptions(CLI::App& app, CommandLine& line, GivenOptions& given) {
  // The size is bound straight to the settings, so without the option the initial value of
  // CBufferSettings stands. The number in the help is written by hand, here and in the two options
  // below, and does not follow a change of that initial value.
  app.add_option("--buffer-size", line.buffer.bufferSize, "Read buffer size in bytes (default 65536)")
      ->option_text("BYTES");
  app.add_option("--overlap", line.buffer.overlap,
                 "Overlap in bytes (default 512): how far $' reaches past a match's start")
      ->option_text("BYTES");
  // The accepted range is 1 to 2^40 bytes (1,099,511,627,776, or 1 TiB). The casts are needed:
  // Range wants both bounds of one type, and 1 << 40 on a 32-bit int would shift past its width. A
  // value outside the range ends the parse with an error before the field is written.
  app.add_option("--max-buffer-size", line.buffer.maxBufferSize,
                 "How far the buffer may grow while one match (or a look-ahead) does not fit in it\n"
                 "(default 268435456, 256 MiB); a file with a longer one is left unchanged and\n"
                 "reported as \"match too long for the buffer\"")
      ->check(CLI::Range(static_cast<uint64_t>(1), static_cast<uint64_t>(1) << 40))
      ->option_text("BYTES");
  // After the derive step line.yes no longer means that -y was typed, since a dry run sets it as
  // well. Code that has to know about a dry run must look at line.dryRun.
  app.add_flag("-y,--yes", line.yes, "Answer every question with yes and process every occurrence");
  // Both names belong to one option and set the same field, so nothing later can tell which of
  // them was typed. The last literal is joined to the one before it, so the sentence runs on at
  // the semicolon.
  app.add_flag("--dry-run,--diff", line.dryRun,
               "Change nothing: print what the replacement would do with --yes, as a unified diff\n"
               "of each file it would change (git apply takes it) and a line \"rename OLD \u2192 NEW\"\n"
               "for each rename; the exit status is the one the run would have"
               "; with --format json,\nits match (with the replacement) and rename events instead");
  // The lower bound of 1 keeps 0 out of the user's reach, since 0 in line.jobs stands for "not
  // given: one per processor". Allowing 0 here would make "-j 0" the same as leaving the option
  // out.
  app.add_option("-j,--jobs", line.jobs,
                 "Files searched at once when every occurrence is processed unasked (--yes, a search\n"
                 "in a result format, --dry-run), and the parts of a large file that is only\n"
                 "searched; default: the number of processors, of which at most 8 take whole\n"
                 "files. The output, the counts and the files are the same for every N")
      ->check(CLI::Range(1, 1024))
      ->option_text("N");
  // A flag can just set its field to true, while line.sync is true from the start and has to be
  // turned off. The flag therefore goes to noSync, and the derive step makes line.sync from it.
  app.add_flag("--no-fsync", given.noSync,
               "Do not flush rewritten files to the disk before they replace the originals\n"
               "(faster, but a power loss right then can lose the file; for benchmarks)");
}

// Patterns given by option (they follow the run's options in the help).
void DeclareExpressionOptions(CLI::App& app, GivenOptions& given) {
  // CLI11 lets a vector option swallow the plain words that follow it. allow_extra_args(false)
  // limits each -e to one value: "-e foo -e bar src" gives the expressions foo and bar and leaves
  // src as a positional. Without it src would become a third pattern and the run would have no
  // PATH.
  app.add_option("-e,--regexp", given.expressions,
                 "A pattern (repeatable: any of them matches); every PATH-like word is then a PATH,\n"
                 "and a pattern may begin with a dash")
      ->option_text("PATTERN")
      ->allow_extra_args(false);
  // This one flag speaks for the pattern and the replacement alike, while --fixed-replacement
  // covers the replacement and leaves the pattern a regular expression. They are separate fields
  // because "-F" and "--fixed-replacement" must not be mistaken for each other when the pattern is
  // built.
  app.add_flag("-F,--fixed-strings", given.fixed,
               "The pattern is a plain text, matched byte for byte"
               "; so is the replacement\n(-r 'C:\\temp' writes C:\\temp, '$5' writes $5)");
}

// A replacement taken as it is written.
void DeclareReplacementTextOptions(CLI::App& app, GivenOptions& given) {
  app.add_flag("--fixed-replacement", given.fixedReplacement,
               "The replacement is a plain text ($ and \\ stand for themselves), the pattern\n"
               "a regular expression");
}

// Where a switch stands for a value of its own, such as --column or --max-count, it is bound to
// line.output. Switches that have to be weighed against others, such as -n with -N, -H with
// --no-filename, or -l and -c with --format, are noted in given, each in its own field, so that
// the later steps can see when both of a pair were typed.
void DeclareOutputOptions(CLI::App& app, CommandLine& line, GivenOptions& given) {
  // CLI11 gathers options under one heading by comparing this text. DeclareHabitOptions repeats it
  // for -o, -q, -v and --count-matches, so the two strings must stay identical; a change to one of
  // them would split the output options over two headings.
  const std::string outputGroup = "Output (grep is the default of a search, report of a replacing run)";
  OutputOptions& out = line.output;
  // The accepted names come from FormatNames(), so a format added there passes this check at once,
  // but its description in the text here has to be added by hand. Without the option given.format
  // stays empty, which leaves the choice between a search's and a replacing run's default to the
  // derive step.
  app.add_option("--format", given.format,
                 "report: the run's report; grep: PATH:LINE:TEXT for each line with an occurrence;\n"
                 "count: PATH:LINES; json: one JSON object a line"
                 " (a match with its lines, submatches\nand, with -r, its replacement); default: grep for a search,"
                 " for a replacing run\na line per change and the counts")
      ->check(CLI::IsMember(FormatNames()))
      ->option_text("FORMAT")
      ->group(outputGroup);
  app.add_flag("-n,--line-number", given.lineNumbers, "Show each line's number (the default)")->group(outputGroup);
  app.add_flag("-N,--no-line-number", given.noLineNumbers, "Do not show line numbers")->group(outputGroup);
  app.add_flag("--column", out.column, "Show the column (in bytes, from 1) of a line's first occurrence")
      ->group(outputGroup);
  // Refusing negative numbers here and for -A and -B keeps -1 free to mean "not given". For "-C 2
  // -A 0" the fields are context 2, after 0 and before -1, so an explicit 0 for one side can be
  // told from a side that was not mentioned.
  app.add_option("-C,--context", given.context, "Show NUM lines before and after each line with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_option("-A,--after-context", given.after, "Show NUM lines after each line with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_option("-B,--before-context", given.before, "Show NUM lines before each line with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_flag("-l,--files-with-matches", given.filesWithMatches, "Show only the path of each item with an occurrence")
      ->group(outputGroup);
  app.add_flag("-c,--count", given.count,
               "Show the number of lines with an occurrence for each file (--format count);\n"
               "of a walked folder only the files with one, as rg -c")
      ->group(outputGroup);
  // There is no short name because -m is taken by --multiline; declaring -m a second time would
  // make CLI11 throw while the options are being set up. 0 passes the check like any other
  // non-negative number.
  app.add_option("--max-count", out.maxCount, "Stop searching a file after NUM lines with an occurrence")
      ->check(CLI::NonNegativeNumber)
      ->option_text("NUM")
      ->group(outputGroup);
  app.add_flag("-H,--with-filename", given.withFileName,
               "Show the path on every line (the default unless the only\nPATH is one file)")
      ->group(outputGroup);
  app.add_flag("--no-filename", given.noFileName, "Do not show paths on the lines")->group(outputGroup);
  // Both spellings name one option and fill one string. The words accepted here have to agree with
  // the ones the derive step turns into a ColourWhen, and the field's initial "auto" has to remain
  // among them.
  app.add_option("--color,--colour", given.colour,
                 "auto: colour on a terminal unless NO_COLOR is set or TERM is dumb;\nalways; never")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->option_text("WHEN")
      ->group(outputGroup);
}

// The options write straight to line, and this function takes no GivenOptions. Whether --undo or
// --redo was typed without an ID cannot be seen from line alone; NoteGivenOptions picks that up
// after the parse.
void DeclareJournalOptions(CLI::App& app, CommandLine& line) {
  const std::string undoGroup = "Undo journal";
  app.add_flag("--history", line.history, "List the runs the undo journal holds, oldest first")->group(undoGroup);
  // expected(0, 1) makes the ID optional. A bare --undo leaves undoId empty but still counts as
  // given, which is what undoGiven records. A plain word right after it is taken as the ID, not as
  // a PATTERN or PATH: "qmend --undo 7" sets undoId to 7.
  app.add_option("--undo", line.undoId,
                 "Take back the last run (or run ID of --history): each file that is still as the\n"
                 "run left it gets its old content, renames are reversed; exit 0 when all of it\n"
                 "was undone, 2 when something changed since and was left alone\n"
                 "Each further --undo goes one run further back, as an editor's undo does (an undo\n"
                 "is not undone by it: --redo is); a partly finished undo is finished. On a\n"
                 "terminal it shows the run and asks first (--yes does not ask); without one it\n"
                 "needs --yes. Exit 2 also when a record of the journal cannot be read")
      ->expected(0, 1)
      ->option_text("[ID]")
      ->group(undoGroup);
  // It is read in the same way as --undo: a bare --redo leaves redoId empty and shows up through
  // redoGiven, and a plain word that follows becomes the ID.
  app.add_option("--redo", line.redoId,
                 "Bring back the run the last --undo took back (or the run ID of --history), one\n"
                 "more with each further --redo, until a new run that changes files starts a new\n"
                 "history; it asks as --undo does")
      ->expected(0, 1)
      ->option_text("[ID]")
      ->group(undoGroup);
  app.add_flag("--no-undo", line.noUndo, "Change files without keeping an undo journal")->group(undoGroup);
  // The smallest count is 1, so a journal that keeps nothing cannot be asked for here; running
  // without one is what --no-undo is for. The default named in the help is text and has to be kept
  // in step with the initial value in CRetention.
  app.add_option("--journal-runs", line.retention.runs, "How many runs the journal keeps (default 20)")
      ->check(CLI::Range(1, 100000))
      ->option_text("N")
      ->group(undoGroup);
  app.add_option("--journal-size", line.retention.bytes,
                 "Old contents the journal keeps, in bytes, beside the newest run (default\n"
                 "1073741824, 1 GiB); the oldest runs go first")
      ->option_text("BYTES")
      ->group(undoGroup);
}

// -h the summary, --help everything (CLI11's own help flag, with the formatter of help.h).
void DeclareHelpOptions(CLI::App& app) {
  // CLI11 starts with a help flag called -h,--help. Replacing it by --help alone frees the short
  // name, so this line has to come before the -h flag below, which would otherwise be refused as
  // already declared.
  app.set_help_flag("--help", "Show every option and rule, wrapped to the terminal's width");
  // trigger_on_parse runs the callback as soon as -h is met, not after the whole line has been
  // read, so a mistake later in the arguments does not hide the summary. ShortHelpAsked is not
  // derived from CLI11's error types, so a handler for those does not catch it; whoever runs the
  // parse needs a handler of its own for it.
  app.add_flag_callback("-h", [] { throw ShortHelpAsked(); }, "Show a short summary, examples first")
      ->trigger_on_parse();
}

// The options grep's and rg's users type, each at the end of its group in the help.
void DeclareHabitOptions(CLI::App& app, CommandLine& line, GivenOptions& given) {
  // Kept beside ignoreCase and not merged with it, since the answer depends on the pattern: with
  // -S, "foo" ignores case and "Foo" does not. It can be settled only once the patterns of -e and
  // -f are known too.
  app.add_flag("-S,--smart-case", given.smartCase,
               "Ignore case unless the pattern holds an upper-case letter\n(as rg -S; -i wins)");
  // The parse stores file names alone; ReadPatternFiles opens them afterwards and has to run
  // before the derive step, which needs the lines. As with -e, each -f takes one value, so in "-f
  // list src" the word src stays a positional. TakeAll keeps every file of a repeated -f, in the
  // order typed.
  app.add_option("-f,--file", given.patternFiles,
                 "Read patterns from FILE, one a line (- standard input; repeatable):\n"
                 "any of them matches, as with -e; an empty line matches every line,\n"
                 "an empty file nothing")
      ->option_text("FILE")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  // This must match the string in DeclareOutputOptions character for character, so that these
  // options join that group and do not open a second one.
  const std::string outputGroup = "Output (grep is the default of a search, report of a replacing run)";
  app.add_flag("-o,--only-matching", given.onlyMatching,
               "Show each occurrence alone on a line of its own (PATH:LINE:MATCH),\nnot its line")
      ->group(outputGroup);
  app.add_flag("-q,--quiet", given.quiet,
               "Print nothing on standard output; a search ends at its first\noccurrence (exit 0)")
      ->group(outputGroup);
  app.add_flag("-v,--invert-match", given.invert,
               "A search shows (counts, lists) the lines without an occurrence;\nexit 0 when there is one")
      ->group(outputGroup);
  app.add_flag("--count-matches", given.countMatches,
               "As -c, with the number of occurrences instead of lines")
      ->group(outputGroup);
  // The same rule holds for this name and for "Items" below: the options join an existing heading
  // only if its text is exactly the same.
  const char* rules = "Rules of the walk";
  // One glob for each --include, or the words after it would be taken as globs: in "--include
  // '*.c' foo src" foo has to remain the pattern and src the path. Repeated options add up in the
  // order typed, and --exclude follows the same rule.
  app.add_option("--include", given.includes, "As grep: only files whose name matches GLOB (-g GLOB)")
      ->option_text("GLOB")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group(rules);
  app.add_option("--exclude", given.excludes, "As grep: no file or folder whose name matches GLOB (-g '!GLOB')")
      ->option_text("GLOB")
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
      ->group(rules);
  // It writes to the same ItemsOptions that AddItemsOptions fills, though it is declared here so
  // that it comes last in its group.
  app.add_flag("--files", line.items.files,
               "List the files a search would read, paths as given (as rg --files),\nand search nothing")
      ->group("Items");
}

}  // namespace

// Nothing is read yet: CLI11 keeps references to the fields of line and given and writes to them
// during the parse. Both objects therefore have to outlive app's parse and stay at the same
// address, and a copy made before the parse would not receive the values.
void DeclareOptions(CLI::App& app, CommandLine& line, GivenOptions& given) {
  // The std::string is needed for the join, since two C strings cannot be added with +.
  app.description(std::string(kDescription) + "\n");
  app.footer(kFooter);
  app.formatter(HelpFormatter(HelpWidth()));
  DeclareHelpOptions(app);
  // The help lists the options in the order they are declared here.
  DeclarePatternOptions(app, line, given);
  DeclareRunOptions(app, line, given);
  DeclareExpressionOptions(app, given);
  DeclareReplacementTextOptions(app, given);
  DeclareOutputOptions(app, line, given);
  DeclareJournalOptions(app, line);
  // VersionText() is called on each declaration, whether or not --version is typed, because the
  // flag is handed the finished text.
  app.set_version_flag("--version", VersionText());
  AddItemsOptions(app, line.items);
  // This stays last: an option is listed after those already declared in its group, so calling it
  // earlier would put these options ahead of their groups' main ones.
  DeclareHabitOptions(app, line, given);
}

// It has to run after the parse, since before it each count is 0. The names must be ones declared
// above, because get_option throws for a name it does not know; renaming an option there means
// changing it here too.
void NoteGivenOptions(const CLI::App& app, GivenOptions& given) {
  given.patternGiven = app.get_option("PATTERN")->count() > 0;
  // The count, not the text, decides whether the run replaces: "-r ''" gives an empty replacement,
  // which deletes each match, and the string alone would look the same as no -r. Looking up
  // --replace counts -r as well, because both are names of one option.
  given.replaceGiven = app.get_option("--replace")->count() > 0;
  given.undoGiven = app.get_option("--undo")->count() > 0;
  given.redoGiven = app.get_option("--redo")->count() > 0;
}

}  // namespace qm::cli
