// qmend's command line step by step, without running qmend: the words are read by the declared
// options, then derived into the line's settings and validated, each step called on its own.
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::cli::ColourWhen;
using qm::cli::CommandLine;
using qm::cli::Format;
using qm::cli::GivenOptions;
using Words = std::vector<std::string>;

std::string Joined(const Words& args) {
  std::string text = "qmend";
  for (const auto& a : args) text += " [" + a + "]";
  return text;
}

// argv for args, "qmend" first; the strings live in storage.
std::vector<char*> Argv(const Words& args, Words& storage) {
  storage = args;
  storage.insert(storage.begin(), "qmend");
  std::vector<char*> argv;
  for (auto& word : storage) argv.push_back(word.data());
  return argv;
}

// The read step: returns its status.
int Read(const Words& args, CommandLine& line, GivenOptions& given) {
  Words storage;
  std::vector<char*> argv = Argv(args, storage);
  return qm::cli::ReadCommandLine(static_cast<int>(argv.size()), argv.data(), line, given);
}

// The line that reading and deriving make of args, which must read without an error.
CommandLine Derived(const Words& args) {
  CommandLine line;
  GivenOptions given;
  EXPECT_EQ(Read(args, line, given), -1) << Joined(args);
  qm::cli::DeriveOptions(given, line);
  return line;
}

// What validation says of the derived line of args ("" when it may run).
std::string Refusal(const Words& args) {
  CommandLine line;
  GivenOptions given;
  EXPECT_EQ(Read(args, line, given), -1) << Joined(args);
  qm::cli::DeriveOptions(given, line);
  const char* refusal = qm::cli::RefusalOf(given, line);
  return refusal ? refusal : "";
}

TEST(CommandLineDerive, ThePatternAndThePathsComeFromTheWordsAndMinusE) {
  struct Case {
    Words args;
    std::string pattern;
    Words paths;
  } cases[] = {
      {{"foo", "a", "b"}, "foo", {"a", "b"}},
      // -e gives the pattern: the first free word is a path then.
      {{"-e", "foo", "bar", "a"}, "foo", {"bar", "a"}},
      {{"bar", "-e", "foo"}, "foo", {"bar"}},
      {{"-e", "a", "-e", "b|c"}, "(?:a)|(?:b|c)", {}},
      {{"-e", "-x", "a"}, "-x", {"a"}},
      // -F escapes every byte below 0x80 that is not a letter or a digit, and nothing else.
      {{"-F", "a.b(", "f"}, "a\\.b\\(", {"f"}},
      {{"-F", "\xc3\xa9_1"}, "\xc3\xa9\\_1", {}},
      {{"-F", "-e", "a.b", "-e", "c|d"}, "(?:a\\.b)|(?:c\\|d)", {}},
      // -w wraps the whole pattern, alternatives and all; (*UTF) stays in front.
      {{"-w", "foo"}, "(?<!\\w)(?:foo)(?!\\w)", {}},
      {{"-w", "-e", "a", "-e", "b"}, "(?<!\\w)(?:(?:a)|(?:b))(?!\\w)", {}},
      {{"-w", "(*UTF)abc"}, "(*UTF)(?<!\\w)(?:abc)(?!\\w)", {}},
      // --list and --wipe take no pattern: every word is a path.
      {{"--list", "x", "y"}, "", {"x", "y"}},
      {{"--wipe", "-i", "x"}, "", {"x"}},
      // After "--" every word is a path, in its order, options and "--replace=" too.
      {{"foo", "--", "-a", "b", "--replace=", "d"}, "foo", {"-a", "b", "--replace=", "d"}},
      {{"--", "-x", "a", "b"}, "-x", {"a", "b"}},
      {{"-e", "x", "--", "a", "b", "c"}, "x", {"a", "b", "c"}},
      {{"-i", "foo", "a", "--", "-i", "b"}, "foo", {"a", "-i", "b"}},
  };
  for (const auto& c : cases) {
    CommandLine line = Derived(c.args);
    EXPECT_EQ(line.search.pattern, c.pattern) << Joined(c.args);
    EXPECT_EQ(line.paths, c.paths) << Joined(c.args);
  }
}

TEST(CommandLineDerive, SaveParAloneAsksForNoPattern) {
  EXPECT_TRUE(Derived({"--save-par", "p.par"}).items.parametersOnly);
  EXPECT_TRUE(Derived({"--save-par", "p.par", "--buffer-size", "1024"}).items.parametersOnly);
  CommandLine withPattern = Derived({"--save-par", "p.par", "foo"});
  EXPECT_FALSE(withPattern.items.parametersOnly);
  EXPECT_EQ(withPattern.search.pattern, "foo");
  EXPECT_FALSE(Derived({"--save-par", "p.par", "-e", "foo"}).items.parametersOnly);
  EXPECT_FALSE(Derived({"foo"}).items.parametersOnly);
}

TEST(CommandLineDerive, TheSearchIsCaseSensitiveInContentsUnlessTold) {
  struct Case {
    Words args;
    int searchOnly;
    std::string replacement;  // when searchOnly is 0
    // decodeUtf16: 2 (every file with a UTF-16 mark, in either mode) unless --encoding none.
    int ignoreCase, multiline, dotAll, extended, utf, decodeUtf16;
    int inContent, inFileNames, inDirNames;
  } cases[] = {
      {{"p"}, 1, "", 0, 0, 0, 0, 0, 2, 1, 0, 0},
      {{"-i", "-m", "-s", "-x", "--utf", "p"}, 1, "", 1, 1, 1, 1, 1, 2, 1, 0, 0},
      {{"-imsx", "p"}, 1, "", 1, 1, 1, 1, 0, 2, 1, 0, 0},
      {{"--utf", "--encoding", "none", "p"}, 1, "", 0, 0, 0, 0, 1, 0, 1, 0, 0},
      {{"--encoding", "none", "p"}, 1, "", 0, 0, 0, 0, 0, 0, 1, 0, 0},
      {{"-r", "X", "p"}, 0, "X", 0, 0, 0, 0, 0, 2, 1, 0, 0},
      // An empty replacement is a replacement: the run deletes what it finds.
      {{"-r", "", "p"}, 0, "", 0, 0, 0, 0, 0, 2, 1, 0, 0},
      {{"--replace=", "p"}, 0, "", 0, 0, 0, 0, 0, 2, 1, 0, 0},
      {{"--replace=$1", "p"}, 0, "$1", 0, 0, 0, 0, 0, 2, 1, 0, 0},
      {{"--names", "p"}, 1, "", 0, 0, 0, 0, 0, 2, 0, 1, 0},
      {{"--dirs", "p"}, 1, "", 0, 0, 0, 0, 0, 2, 0, 0, 1},
      {{"--names", "--dirs", "--content", "p"}, 1, "", 0, 0, 0, 0, 0, 2, 1, 1, 1},
  };
  for (const auto& c : cases) {
    const CSearchOptions s = Derived(c.args).search;
    EXPECT_EQ(s.searchOnly, c.searchOnly) << Joined(c.args);
    if (!c.searchOnly) {
      EXPECT_EQ(s.replacement, c.replacement) << Joined(c.args);
    }
    EXPECT_EQ(s.ignoreCase, c.ignoreCase) << Joined(c.args);
    EXPECT_EQ(s.multiline, c.multiline) << Joined(c.args);
    EXPECT_EQ(s.dotAll, c.dotAll) << Joined(c.args);
    EXPECT_EQ(s.extended, c.extended) << Joined(c.args);
    EXPECT_EQ(s.utf, c.utf) << Joined(c.args);
    EXPECT_EQ(s.decodeUtf16, c.decodeUtf16) << Joined(c.args);
    EXPECT_EQ(s.inContent, c.inContent) << Joined(c.args);
    EXPECT_EQ(s.inFileNames, c.inFileNames) << Joined(c.args);
    EXPECT_EQ(s.inDirNames, c.inDirNames) << Joined(c.args);
  }
}

TEST(CommandLineDerive, TheOutputFollowsGrepAndTheRunsPurpose) {
  struct Case {
    Words args;
    Format format;
    bool formatGiven;
    bool lineNumbers;
    int before, after;
    bool withFileName, fileNameGiven;
    ColourWhen colour;
  } cases[] = {
      {{"p"}, Format::Grep, false, true, 0, 0, true, false, ColourWhen::Auto},
      // A replacing run's own default: a line per change and the counts (--format report: the report).
      {{"-r", "X", "p"}, Format::Changes, false, true, 0, 0, true, false, ColourWhen::Auto},
      {{"-r", "X", "--format", "grep", "p"}, Format::Grep, true, true, 0, 0, true, false, ColourWhen::Auto},
      {{"--format", "json", "p"}, Format::Json, true, true, 0, 0, true, false, ColourWhen::Auto},
      // -c wins over -l, and both over --format, whatever their order.
      {{"--format", "json", "-l", "-c", "p"}, Format::Count, true, true, 0, 0, true, false, ColourWhen::Auto},
      {{"-l", "--format", "report", "p"}, Format::FilesWithMatches, true, true, 0, 0, true, false, ColourWhen::Auto},
      {{"-N", "p"}, Format::Grep, false, false, 0, 0, true, false, ColourWhen::Auto},
      {{"-N", "-n", "p"}, Format::Grep, false, true, 0, 0, true, false, ColourWhen::Auto},
      // -A and -B win over -C, whatever their order.
      {{"-C", "3", "-A", "1", "p"}, Format::Grep, false, true, 3, 1, true, false, ColourWhen::Auto},
      {{"-B", "2", "-C", "5", "p"}, Format::Grep, false, true, 2, 5, true, false, ColourWhen::Auto},
      {{"-H", "p"}, Format::Grep, false, true, 0, 0, true, true, ColourWhen::Auto},
      {{"--no-filename", "p"}, Format::Grep, false, true, 0, 0, false, true, ColourWhen::Auto},
      {{"-H", "--no-filename", "p"}, Format::Grep, false, true, 0, 0, false, true, ColourWhen::Auto},
      {{"--color", "never", "p"}, Format::Grep, false, true, 0, 0, true, false, ColourWhen::Never},
      {{"--colour=always", "p"}, Format::Grep, false, true, 0, 0, true, false, ColourWhen::Always},
  };
  for (const auto& c : cases) {
    const CommandLine line = Derived(c.args);
    EXPECT_EQ(line.output.format, c.format) << Joined(c.args);
    EXPECT_EQ(line.output.formatGiven, c.formatGiven) << Joined(c.args);
    EXPECT_EQ(line.output.lineNumbers, c.lineNumbers) << Joined(c.args);
    EXPECT_EQ(line.output.before, c.before) << Joined(c.args);
    EXPECT_EQ(line.output.after, c.after) << Joined(c.args);
    EXPECT_EQ(line.output.withFileName, c.withFileName) << Joined(c.args);
    EXPECT_EQ(line.output.fileNameGiven, c.fileNameGiven) << Joined(c.args);
    EXPECT_EQ(line.colour, c.colour) << Joined(c.args);
  }
}

TEST(CommandLineDerive, ImpliedAnswersFlushAndTheJournalsCommands) {
  struct Case {
    Words args;
    bool yes, sync, history, undo;
    std::string undoId;
  } cases[] = {
      {{"p"}, false, true, false, false, ""},
      {{"-y", "-r", "X", "p"}, true, true, false, false, ""},
      // Nothing is written, so nothing needs confirming.
      {{"--dry-run", "-r", "X", "p"}, true, true, false, false, ""},
      {{"--diff", "-r", "X", "p"}, true, true, false, false, ""},
      {{"--no-fsync", "p"}, false, false, false, false, ""},
      {{"--history"}, false, true, true, false, ""},
      {{"--history", "--no-fsync"}, false, false, true, false, ""},
      {{"--undo"}, false, true, false, true, ""},
      {{"--undo", "20270104-232400-00"}, false, true, false, true, "20270104-232400-00"},
      {{"--undo=ID"}, false, true, false, true, "ID"},
  };
  for (const auto& c : cases) {
    const CommandLine line = Derived(c.args);
    EXPECT_EQ(line.yes, c.yes) << Joined(c.args);
    EXPECT_EQ(line.sync, c.sync) << Joined(c.args);
    EXPECT_EQ(line.history, c.history) << Joined(c.args);
    EXPECT_EQ(line.undo, c.undo) << Joined(c.args);
    EXPECT_EQ(line.undoId, c.undoId) << Joined(c.args);
  }
  // The journal's commands search nothing: -i and --names leave the search as a search.
  const CSearchOptions s = Derived({"--history", "-i", "--names"}).search;
  EXPECT_EQ(s.ignoreCase, 0);
  EXPECT_EQ(s.searchOnly, 1);
}

TEST(CommandLineValidate, RefusedCombinationsSayWhatToChangeFirstThingFirst) {
  const std::string alone = "qmend: --history and --undo go alone\n";
  const std::string noPattern = "qmend: --history and --undo take no pattern, path or replacement\n";
  const std::string required = "qmend: PATTERN is required\nqmend: run qmend --help for the options.\n";
  const std::string dryNeedsReplacement =
      "qmend: --dry-run shows what a replacement would change: give it one with -r TEXT\n";
  const std::string dryNoFormat = "qmend: --dry-run prints a diff; it takes no --format, -c or -l\n";
  const std::string maxCount =
      "qmend: --max-count limits what a search shows; a replacing run changes every occurrence\n"
      "qmend: it is given (answer f to skip the rest of a file)\n";
  struct Case {
    Words args;
    std::string refusal;
  } cases[] = {
      {{"p"}, ""},
      {{"--history"}, ""},
      {{"--undo", "ID"}, ""},
      {{"--history", "--undo"}, alone},
      {{"--history", "--undo", "ID", "p"}, alone},
      {{"--history", "p"}, noPattern},
      {{"--undo", "ID", "a"}, noPattern},
      {{"--undo", "-e", "x"}, noPattern},
      {{"--history", "-r", "X"}, noPattern},
      {{"--history", "--replace="}, noPattern},
      {{"--history", "--", "a"}, noPattern},
      // The journal's commands are judged alone: what they ignore is not refused.
      {{"--history", "--dry-run"}, ""},
      {{"--undo", "--max-count", "1"}, ""},
      {{}, required},
      {{"-i", "--names"}, required},
      {{"--save-par", "p.par"}, ""},
      {{"--list"}, ""},
      {{"--dry-run", "p"}, dryNeedsReplacement},
      {{"--dry-run", "--max-count", "1", "p"}, dryNeedsReplacement},
      {{"--dry-run", "-r", "X", "--list", "."}, dryNeedsReplacement},
      {{"--dry-run", "-r", "X", "--wipe", "."}, dryNeedsReplacement},
      {{"--dry-run", "-r", "X", "-c", "p"}, dryNoFormat},
      {{"--dry-run", "-r", "X", "-l", "p"}, dryNoFormat},
      {{"--dry-run", "-r", "X", "--format", "report", "p"}, dryNoFormat},
      {{"--dry-run", "-r", "X", "-y", "p"}, ""},
      {{"--max-count", "1", "p"}, ""},
      {{"--max-count", "0", "-c", "p"}, ""},
      {{"--max-count", "1", "-r", "X", "p"}, maxCount},
      {{"--dry-run", "-r", "X", "--max-count", "1", "p"}, maxCount},
  };
  for (const auto& c : cases) EXPECT_EQ(Refusal(c.args), c.refusal) << Joined(c.args);
}

// The three steps together: an option's value that the parser refuses ends the read with
// status 2, its cause and the hint; a refused combination is printed once; --help and --version
// print the declared texts and end at 0.
TEST(CommandLineParse, StatusAndWhatTheProgramSays) {
  const std::string hint = "qmend: run qmend --help for the options.\n";
  struct Case {
    Words args;
    int status;
    std::string errorStart;  // standard error's first words; all of it when there is no hint
    bool endsWithHint;
    std::string outputStart;
  } cases[] = {
      {{"p"}, -1, "", false, ""},
      {{"--help"}, 0, "", false, "qmend - find and replace Perl regular expressions in file contents"},
      {{"--version"}, 0, "", false, "qmend "},
      {{"-j", "0", "p"}, 2, "qmend: --jobs: ", true, ""},
      {{"-j", "1025", "p"}, 2, "qmend: --jobs: ", true, ""},
      {{"-j", "abc", "p"}, 2, "qmend: ", true, ""},
      {{"-C", "-1", "p"}, 2, "qmend: --context: ", true, ""},
      {{"--max-count", "-1", "p"}, 2, "qmend: --max-count: ", true, ""},
      {{"--buffer-size", "abc", "p"}, 2, "qmend: ", true, ""},
      {{"--max-buffer-size", "0", "p"}, 2, "qmend: --max-buffer-size: ", true, ""},
      {{"--journal-runs", "0", "--history"}, 2, "qmend: --journal-runs: ", true, ""},
      {{"--encoding", "latin1", "p"}, 2, "qmend: --encoding: ", true, ""},
      {{"--format", "xml", "p"}, 2, "qmend: --format: ", true, ""},
      {{"--color", "sometimes", "p"}, 2, "qmend: --color: ", true, ""},
      {{"-r", "X", "-r", "Y", "p"}, 2, "qmend: --replace: ", true, ""},
      {{"-e"}, 2, "qmend: --regexp: ", true, ""},
      {{"--bogus"}, 2, "qmend: ", true, ""},
      {{}, 2, "qmend: PATTERN is required\n", true, ""},
      {{"--dry-run", "p"}, 2, "qmend: --dry-run shows what a replacement would change: give it one with -r TEXT\n",
       false, ""},
      {{"--history", "--undo"}, 2, "qmend: --history and --undo go alone\n", false, ""},
  };
  for (const auto& c : cases) {
    Words storage;
    std::vector<char*> argv = Argv(c.args, storage);
    CommandLine line;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = qm::cli::ParseCommandLine(static_cast<int>(argv.size()), argv.data(), line);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, c.status) << Joined(c.args);
    EXPECT_EQ(out.substr(0, c.outputStart.size()), c.outputStart) << Joined(c.args);
    if (c.outputStart.empty()) {
      EXPECT_EQ(out, "") << Joined(c.args);
    }
    if (c.endsWithHint) {
      EXPECT_EQ(err.substr(0, c.errorStart.size()), c.errorStart) << Joined(c.args) << ": " << err;
      // One cause, then the hint.
      ASSERT_GT(err.size(), hint.size()) << Joined(c.args);
      EXPECT_EQ(err.substr(err.size() - hint.size()), hint) << Joined(c.args);
      EXPECT_EQ(err.find('\n'), err.size() - hint.size() - 1) << Joined(c.args) << ": " << err;
    } else {
      EXPECT_EQ(err, c.errorStart) << Joined(c.args);
    }
  }
}

}  // namespace
