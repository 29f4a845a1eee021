// The derive step: what the parser read becomes the settings of the line, with the terminal's
// defaults and what one option implies for another.
#include <algorithm>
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

// A replacement that gives text byte for byte: "$" and "\\" escaped, which the replacement
// language then reads as themselves (with or without the control-character escapes).
std::string LiteralReplacement(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '$' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The pattern of the run, from the PATTERN word and -e: a word that -e leaves without a pattern
// to be is the first path, and so is every word of --list and --wipe, which take no pattern.
// The line's search.pattern holds the PATTERN word as the parser read it.
void DerivePattern(const GivenOptions& given, CommandLine& line) {
  std::string& pattern = line.search.pattern;
  const bool fromFiles = !given.patternFiles.empty();
  if (!given.expressions.empty() || fromFiles) {
    if (given.patternGiven) line.paths.insert(line.paths.begin(), pattern);
    std::vector<std::string> expressions = given.expressions;
    expressions.insert(expressions.end(), given.patternLines.begin(), given.patternLines.end());
    if (given.fixed)
      for (auto& e : expressions) e = Literal(e);
    // -f with no line matches nothing (as grep -f /dev/null); an empty line, everything.
    if (expressions.empty()) expressions.push_back("(?!)");
    pattern = expressions.front();
    if (fromFiles && expressions.size() == 1) pattern = "(?:" + pattern + ")";
    if (expressions.size() > 1) {
      pattern = "(?:" + expressions.front() + ")";
      for (size_t k = 1; k < expressions.size(); ++k) pattern += "|(?:" + expressions[k] + ")";
    }
  } else if (given.fixed && given.patternGiven) {
    pattern = Literal(pattern);
  }
  const bool anyPattern = given.patternGiven || !given.expressions.empty() || fromFiles;
  if (!TakesPattern(line.items)) {
    if (given.patternGiven && given.expressions.empty() && !fromFiles) line.paths.insert(line.paths.begin(), pattern);
    pattern.clear();
  } else if (!anyPattern && !line.items.saveParFile.empty() && line.paths.empty()) {
    // qmend --save-par FILE alone writes the file and runs nothing.
    line.items.parametersOnly = true;
  }
}

// The pattern's modifiers, the replacement, where to search and the whole-word edit.
void DeriveSearch(const GivenOptions& given, CSearchOptions& s, bool smartIgnores) {
  s.ignoreCase = given.ignoreCase || smartIgnores;
  s.multiline = given.multiline;
  s.dotAll = given.dotAll;
  s.extended = given.extended;
  s.utf = given.utf;
  // As rg reads them: a file with a UTF-16 mark is its text in either mode.
  s.decodeUtf16 = given.encoding == "auto" ? CSearchOptions::kUtf16Always : CSearchOptions::kUtf16Never;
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

// -S: the patterns as the user wrote them, before -F, -w and -e made one of them.
bool SmartCaseIgnores(const GivenOptions& given, const std::string& word) {
  if (!given.smartCase || given.ignoreCase) return false;
  std::vector<std::string> written = given.expressions;
  written.insert(written.end(), given.patternLines.begin(), given.patternLines.end());
  if (given.expressions.empty() && given.patternFiles.empty()) written.push_back(word);
  for (const std::string& p : written)
    if (HasUpperCase(p, given.fixed)) return false;
  return true;
}

// grep's and rg's options: -q before --count-matches before the format of DeriveOutput; -o
// shows no context (grep's lines around an occurrence are not its); --include and --exclude are
// -g's globs after the -g ones.
void DeriveHabits(const GivenOptions& given, CommandLine& line) {
  OutputOptions& out = line.output;
  out.onlyMatching = given.onlyMatching;
  out.invert = given.invert;
  out.countMatches = given.countMatches;
  out.quiet = given.quiet;
  if (given.quiet) {
    out.format = Format::FilesWithMatches;
    out.formatGiven = true;
  } else if (out.countMatches) {
    out.format = Format::Count;
    out.formatGiven = true;
  }
  if (given.onlyMatching) out.before = out.after = 0;
  for (const std::string& glob : given.includes) line.items.globs.push_back(glob);
  for (const std::string& glob : given.excludes) line.items.globs.push_back("!" + glob);
}

// The format (-c before -l before --format; else grep for a search, the report for a
// replacing run), line numbers, context, paths on the lines and colour.
void DeriveOutput(const GivenOptions& given, CommandLine& line) {
  OutputOptions& out = line.output;
  if (given.count) out.format = Format::Count;
  else if (given.filesWithMatches) out.format = Format::FilesWithMatches;
  else if (!given.format.empty()) ParseFormat(given.format, out.format);
  else out.format = line.search.searchOnly ? Format::Grep : Format::Changes;
  out.formatGiven = given.count || given.filesWithMatches || !given.format.empty();
  out.lineNumbers = !given.noLineNumbers || given.lineNumbers;
  if (given.context >= 0) out.before = out.after = given.context;
  if (given.after >= 0) out.after = given.after;
  if (given.before >= 0) out.before = given.before;
  out.fileNameGiven = given.withFileName || given.noFileName;
  out.withFileName = !given.noFileName;
  ParseColourWhen(given.colour, line.colour);
  DeriveHabits(given, line);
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
  const bool smartIgnores = SmartCaseIgnores(given, line.search.pattern);
  DerivePattern(given, line);
  DeriveSearch(given, line.search, smartIgnores);
  // -F makes the whole run literal, as sd -s does; --fixed-replacement only the replacement.
  if (given.replaceGiven && (given.fixed || given.fixedReplacement))
    line.search.replacement = LiteralReplacement(given.replacement);
  DeriveOutput(given, line);
  // A dry run writes nothing, so nothing needs confirming.
  if (line.dryRun) line.yes = true;
}

}  // namespace qm::cli

namespace qm::cli {

bool HasUpperCase(const std::string& pattern, bool literal) {
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (literal) return std::any_of(pattern.begin(), pattern.end(), upper);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      // An escape is no letter of the text: \W, \S, \p{Lu}, \k<Name>, \x{41}, \N{U+41}.
      ++i;
      if (i + 1 < pattern.size() && (pattern[i + 1] == '{' || pattern[i + 1] == '<')) {
        const size_t close = pattern.find(pattern[i + 1] == '{' ? '}' : '>', i + 1);
        if (close != std::string::npos) i = close;
      } else if (pattern[i] == 'p' || pattern[i] == 'P' || pattern[i] == 'c') {
        ++i;  // \pL, \PL, \cX: the letter names a class or a control character
      } else if (pattern[i] == 'Q') {
        // \Q...\E is text, letter for letter.
        const size_t end = pattern.find("\\E", i);
        const size_t stop = end == std::string::npos ? pattern.size() : end;
        if (std::any_of(pattern.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                        pattern.begin() + static_cast<std::ptrdiff_t>(stop), upper))
          return true;
        i = end == std::string::npos ? stop : end + 1;
      }
      continue;
    }
    // A group's name, (?<Name>, (?P<Name>, (?'Name', (?P=Name) or (?&Name), is no text either;
    // nor is a verb such as (*UTF).
    if (c == '(' && i + 1 < pattern.size() && (pattern[i + 1] == '?' || pattern[i + 1] == '*')) {
      size_t j = i + 2;
      if (pattern[i + 1] == '*') {
        const size_t close = pattern.find(')', j);
        if (close != std::string::npos) i = close;
        continue;
      }
      if (j < pattern.size() && pattern[j] == 'P') ++j;
      if (j < pattern.size() && (pattern[j] == '<' || pattern[j] == '\'' || pattern[j] == '=' || pattern[j] == '&') &&
          !(pattern[j] == '<' && j + 1 < pattern.size() && (pattern[j + 1] == '=' || pattern[j + 1] == '!'))) {
        size_t k = j + 1;
        while (k < pattern.size() && (std::isalnum(static_cast<unsigned char>(pattern[k])) || pattern[k] == '_')) ++k;
        i = k - 1;
      } else {
        // Flags, (?i) or (?J-x:: letters of no text.
        size_t k = j;
        while (k < pattern.size() && (std::isalpha(static_cast<unsigned char>(pattern[k])) || pattern[k] == '-' ||
                                      pattern[k] == '^'))
          ++k;
        if (k < pattern.size() && (pattern[k] == ':' || pattern[k] == ')')) i = k;
      }
      continue;
    }
    if (upper(c)) return true;
  }
  return false;
}

}  // namespace qm::cli
