// The derive step: what the parser read becomes the settings of the line, with the terminal's
// defaults and what one option implies for another.
#include <cctype>
#include <string>
#include <vector>

#include "options.h"

namespace qm::cli {

namespace {

// A pattern that matches text byte for byte: every byte that could mean something is escaped
// (a backslash before a character that is not a letter or a digit always stands for it).
std::string Literal(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (!std::isalnum(c) && c < 0x80) out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

// The pattern of the run, from the PATTERN word and -e: a word that -e leaves without a pattern
// to be is the first path, and so is every word of --list and --wipe, which take no pattern.
// The line's search.pattern holds the PATTERN word as the parser read it.
void DerivePattern(const GivenOptions& given, CommandLine& line) {
  std::string& pattern = line.search.pattern;
  if (!given.expressions.empty()) {
    if (given.patternGiven) line.paths.insert(line.paths.begin(), pattern);
    std::vector<std::string> expressions = given.expressions;
    if (given.fixed)
      for (auto& e : expressions) e = Literal(e);
    pattern = expressions.front();
    if (expressions.size() > 1) {
      pattern = "(?:" + expressions.front() + ")";
      for (size_t k = 1; k < expressions.size(); ++k) pattern += "|(?:" + expressions[k] + ")";
    }
  } else if (given.fixed && given.patternGiven) {
    pattern = Literal(pattern);
  }
  const bool anyPattern = given.patternGiven || !given.expressions.empty();
  if (!TakesPattern(line.items)) {
    if (given.patternGiven && given.expressions.empty()) line.paths.insert(line.paths.begin(), pattern);
    pattern.clear();
  } else if (!anyPattern && !line.items.saveParFile.empty() && line.paths.empty()) {
    // qmend --save-par FILE alone writes the file and runs nothing.
    line.items.parametersOnly = true;
  }
}

// The pattern's modifiers, the replacement, where to search and the whole-word edit.
void DeriveSearch(const GivenOptions& given, CSearchOptions& s) {
  s.ignoreCase = given.ignoreCase;
  s.multiline = given.multiline;
  s.dotAll = given.dotAll;
  s.extended = given.extended;
  s.utf = given.utf;
  s.decodeUtf16 = given.encoding == "auto";
  if (given.replaceGiven) {
    s.searchOnly = 0;
    s.replacement = given.replacement;
  }
  // Contents unless only names are asked for.
  const bool content = given.content || (!given.names && !given.dirs);
  s.inContent = content;
  s.inFileNames = given.names;
  s.inDirNames = given.dirs;
  if (given.wholeWord) {
    // As grep -w: the whole pattern, alternatives and all, is one group that no word character
    // may touch on either side. "\b" pairs would demand a word character inside the match at
    // each end, so "^$" or "-x" could never be a whole word (the desktop's check box puts its
    // "\b" pair around the text as it is).
    s.wordPrefix = CTextBuffer("(?<!\\w)(?:");
    s.wordSuffix = CTextBuffer(")(?!\\w)");
    s.wholeWord = 1;
    s.ApplyWholeWord();
  }
}

// The format (-c before -l before --format; else grep for a search, the report for a
// replacing run), line numbers, context, paths on the lines and colour.
void DeriveOutput(const GivenOptions& given, CommandLine& line) {
  OutputOptions& out = line.output;
  if (given.count) out.format = Format::Count;
  else if (given.filesWithMatches) out.format = Format::FilesWithMatches;
  else if (!given.format.empty()) ParseFormat(given.format, out.format);
  else out.format = line.search.searchOnly ? Format::Grep : Format::Report;
  out.formatGiven = given.count || given.filesWithMatches || !given.format.empty();
  out.lineNumbers = !given.noLineNumbers || given.lineNumbers;
  if (given.context >= 0) out.before = out.after = given.context;
  if (given.after >= 0) out.after = given.after;
  if (given.before >= 0) out.before = given.before;
  out.fileNameGiven = given.withFileName || given.noFileName;
  out.withFileName = !given.noFileName;
  ParseColourWhen(given.colour, line.colour);
}

}  // namespace

void DeriveOptions(const GivenOptions& given, CommandLine& line) {
  // The terminal's conventions, not the desktop's defaults.
  line.search.ignoreCase = 0;
  line.search.searchOnly = 1;
  line.undo = given.undoGiven;
  line.redo = given.redoGiven;
  line.sync = !given.noSync;
  // They run nothing but the journal's command: the rest stays as it is.
  if (line.history || line.undo || line.redo) return;
  DerivePattern(given, line);
  DeriveSearch(given, line.search);
  DeriveOutput(given, line);
  // A dry run writes nothing, so nothing needs confirming.
  if (line.dryRun) line.yes = true;
}

}  // namespace qm::cli
