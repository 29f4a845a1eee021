// Reading the command line: the words as the parser is given them, then the three steps in order.
#include "options.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/version_info.h"
#include "help.h"
#include "regex/pcre2_info.h"

namespace qm::cli {

namespace {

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

// The words for the parser, the last word first (as it takes them). "--replace=" gives the empty
// replacement; the parser would take the next word as its value instead. It becomes "--replace"
// followed by an empty word.
std::vector<std::string> ParserWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = argc - 1; i >= 1; --i) words.emplace_back(argv[i]);
  for (size_t k = words.size(); k-- > 0;) {
    if (words[k] == "--") break;
    if (words[k] == "--replace=") {
      words[k] = "--replace";
      words.insert(words.begin() + static_cast<std::ptrdiff_t>(k), std::string());
    }
  }
  return words;
}

}  // namespace

// The text of --version, in two lines: the program's version, then PCRE2's and whether its JIT is
// there. ParseCommandLine builds it at each start, since the parser wants the finished text when
// the flag is declared.
std::string VersionText() {
  return std::string("qmend ") + QM_VERSION + "\nPCRE2 " + Pcre2Version() + ", JIT " + (Pcre2HasJit() ? "on" : "off");
}

int ReadPatternFiles(GivenOptions& given, CommandLine& line, FILE* err) {
  for (const std::string& name : given.patternFiles) {
    const bool standardInput = name == "-";
    FILE* in = standardInput ? stdin : std::fopen(name.c_str(), "rb");
    if (!in) {
      std::fprintf(err, "qmend: %s: cannot read the patterns: %s\n", name.c_str(), std::strerror(errno));
      return 2;
    }
    line.stdinTaken = line.stdinTaken || standardInput;
    std::string text;
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, in)) > 0) text.append(block, n);
    const bool failed = std::ferror(in);
    const int cause = errno;
    if (!standardInput) std::fclose(in);
    if (failed) {
      std::fprintf(err, "qmend: %s: cannot read the patterns: %s\n", name.c_str(), std::strerror(cause ? cause : EIO));
      return 2;
    }
    // One pattern a line, as grep reads them; the last line needs no line end.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      given.patternLines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
  }
  return -1;
}

int ReadCommandLine(int argc, char** argv, CommandLine& line, GivenOptions& given) {
  CLI::App app{"", "qmend"};
  DeclareOptions(app, line, given);
  std::vector<std::string> words = ParserWords(argc, argv);
  try {
    if (!ParsedUpToTheRest(app, words, line.search.pattern, line.paths)) app.parse(std::move(words));
  } catch (const ShortHelpAsked&) {
    std::fputs(ShortHelp().c_str(), stdout);
    return 0;
  } catch (const CLI::Success& e) {
    return app.exit(e) == 0 ? 0 : 2;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "qmend: %s\nqmend: run qmend --help for the options.\n", e.what());
    return 2;
  }
  NoteGivenOptions(app, given);
  return -1;
}

int ParseCommandLine(int argc, char** argv, CommandLine& line) {
  GivenOptions given;
  if (int status = ReadCommandLine(argc, argv, line, given); status >= 0) return status;
  if (int status = ReadPatternFiles(given, line, stderr); status >= 0) return status;
  DeriveOptions(given, line);
  if (const char* refusal = RefusalOf(given, line)) {
    std::fputs(refusal, stderr);
    return 2;
  }
  return -1;
}

}  // namespace qm::cli
