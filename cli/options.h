// qmend's command line, read in three steps that can each be tried alone: declare (every option
// in one place, which also writes the help text: options_declare.cpp), derive (the defaults and
// what one option implies for others: options_derive.cpp) and validate (the combinations that
// are refused, with what to change: options_validate.cpp).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "colour.h"
#include "items_cli.h"
#include "results.h"
#include "journal/store.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace CLI {
class App;
}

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
  bool redo = false;  // --redo [ID]
  std::string redoId;
  bool noUndo = false;
  journal::CRetention retention;
  // Standard input held the patterns (-f -): it is no text to search.
  bool stdinTaken = false;
};

// What the parser read that has no field of its own in CommandLine: the switches the derive step
// turns into the line's settings, and whether an option was given at all.
struct GivenOptions {
  bool patternGiven = false;  // a PATTERN word (the line's search.pattern holds it)
  std::vector<std::string> expressions;  // -e, in their order
  bool fixed = false;
  bool replaceGiven = false;
  std::string replacement;
  bool ignoreCase = false, multiline = false, dotAll = false, extended = false, wholeWord = false, utf = false;
  std::string encoding = "auto";
  bool content = false, names = false, dirs = false;
  bool noSync = false;
  std::string format;  // --format; empty when not given
  std::string colour = "auto";
  bool lineNumbers = false, noLineNumbers = false, filesWithMatches = false, count = false;
  bool withFileName = false, noFileName = false;
  int context = -1, after = -1, before = -1;  // -1: not given
  bool undoGiven = false;  // --undo, with or without its ID
  // --fixed-replacement: the replacement is a plain text (as -F makes it too).
  bool fixedReplacement = false;
  // What grep's and rg's users type: -o, -q, -v, -S, --count-matches; -f FILE (the patterns
  // are read into patternLines before the derive step: ReadPatternFiles); --include and
  // --exclude (globs of the walk, as -g).
  bool onlyMatching = false, quiet = false, invert = false, smartCase = false, countMatches = false;
  std::vector<std::string> patternFiles;
  std::vector<std::string> patternLines;
  std::vector<std::string> includes, excludes;
  bool redoGiven = false;  // --redo, with or without its ID
};

// Thrown by the parse when -h is given: the summary is printed instead of running.
struct ShortHelpAsked {};

// "qmend VERSION", the PCRE2 library and whether it compiles just in time.
std::string VersionText();

// -f: the lines of each FILE (standard input for "-"), in order, appended to given.patternLines.
// Returns -1, or 2 after the cause was printed to err.
int ReadPatternFiles(GivenOptions& given, CommandLine& line, FILE* err);

// -S: whether the pattern as the user wrote it holds an upper-case letter of its own (not one of
// an escape such as \W or \p{Lu}, nor of a group's name); literal: -F, every byte its own.
bool HasUpperCase(const std::string& pattern, bool literal);

// Declare: the description, every option in the order of the help text, and the footer. A value
// goes to line where line has a field that takes it as given, else to given.
void DeclareOptions(CLI::App& app, CommandLine& line, GivenOptions& given);
// After a parse of app: which of the options whose presence counts were given.
void NoteGivenOptions(const CLI::App& app, GivenOptions& given);

// Declares and parses the arguments into line and given. Returns -1 to go on, or the exit status
// to end with at once (0 after --help or --version, 2 after a parse error, which has then been
// printed).
int ReadCommandLine(int argc, char** argv, CommandLine& line, GivenOptions& given);

// Derive: the line's settings from what was given, with the terminal's defaults (a search,
// case-sensitive, in contents), the pattern that -e, -F and -w make, and what one option implies
// for another (a dry run answers yes). --history and --undo derive only the journal's settings.
void DeriveOptions(const GivenOptions& given, CommandLine& line);

// Validate: the first combination of the derived line that is refused, as the whole message for
// standard error (each line "qmend: ...\n"), or nullptr when the line can run.
const char* RefusalOf(const GivenOptions& given, const CommandLine& line);

// The three steps: fills line from the arguments. Returns -1 to go on, or the exit status to end
// with at once (0 after --help, 2 after an error, which has then been printed).
int ParseCommandLine(int argc, char** argv, CommandLine& line);

}  // namespace qm::cli
