// What qmend's users bring from the tools beside it: the same command on the same text gives what
// sd, rg or perl give, side by side where the peer is installed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Quoted;
using qm::test::RunQmend;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

bool Installed(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1 && echo yes") == "yes\n"; }

// The replacement forms that sd and rg users write ("${1}" before a name's characters, a named
// group as "${NAME}"), and -F as sd -s: a literal pattern and a literal replacement.
TEST(PeerHabits, ReplacementFormsAndLiteralTextAsSdGivesThem) {
  struct Case {
    std::vector<std::string> qmendArgs;  // before the pattern
    std::string sdArgs;                  // before the pattern
    std::string pattern, replacement, input, expected;
  };
  const std::vector<Case> cases = {
      {{}, "", "(\\w+)_t\\b", "${1}_type", "size_t n; off_t m\n", "size_type n; off_type m\n"},
      {{}, "", "(?P<word>\\w+)=(\\d+)", "${word}:${2}", "x=42\n", "x:42\n"},
      {{}, "", "(?P<a>\\w)(?P<b>\\w)", "${b}${a}", "ab cd\n", "ba dc\n"},
      {{"-F"}, "-s", "price", "C:\\temp", "price\n", "C:\\temp\n"},
      {{"-F"}, "-s", "price", "cost: $5", "a price\n", "a cost: $5\n"},
      {{"-F"}, "-s", "a.b", "$&\\1${1}", "a.b axb\n", "$&\\1${1} axb\n"},
  };
  const bool sd = Installed("sd");
  for (const auto& c : cases) {
    std::vector<std::string> args = c.qmendArgs;
    args.insert(args.end(), {"-r", c.replacement, c.pattern});
    auto o = RunQmend(args, c.input);
    EXPECT_EQ(o.status, 0) << c.replacement << "\n" << o.err;
    EXPECT_EQ(o.out, c.expected) << c.replacement;
    if (!sd) continue;
    std::string theirs = Shell("printf %s " + Quoted(c.input) + " | sd " + c.sdArgs + " -- " + Quoted(c.pattern) + " " +
                               Quoted(c.replacement));
    EXPECT_EQ(o.out, theirs) << "sd " << c.sdArgs << " " << c.pattern << " " << c.replacement;
  }
}

// --fixed-replacement: a regular expression, and a replacement taken as perl takes the value of
// a variable (s/PAT/$r/: no group, no escape is read in it).
TEST(PeerHabits, FixedReplacementIsPerlsVariableInTheReplacement) {
  const std::vector<std::string> replacements = {"$1\\t", "\\U$&", "${x}$+{y}", "\\", "50$"};
  for (const auto& r : replacements) {
    auto o = RunQmend({"--fixed-replacement", "-r", r, "(a)\\."}, "a.b a.c\n");
    EXPECT_EQ(o.status, 0) << r << "\n" << o.err;
    EXPECT_EQ(o.out, r + "b " + r + "c\n") << r;
    if (!Installed("perl")) continue;
    std::string theirs = Shell("printf 'a.b a.c\\n' | R=" + Quoted(r) + " perl -pe 's/(a)\\./$ENV{R}/g'");
    EXPECT_EQ(o.out, theirs) << r;
  }
  // Without it the same text is read as the replacement language.
  EXPECT_EQ(RunQmend({"-r", "$1\\t", "(a)\\."}, "a.b\n").out, "a\tb\n");
}

// qmend run in folder with the words args (each quoted), standard error after standard output;
// the journal kept under folder/.state.
std::string QmendIn(const std::string& folder, const std::vector<std::string>& args, int* status = nullptr) {
  std::string command = "cd " + Quoted(folder) + " && XDG_STATE_HOME=" + Quoted(folder + "/.state") + " " QMEND_PATH;
  for (const auto& a : args) command += " " + Quoted(a);
  return Shell(command + " 2>&1", status);
}

// A tree typed as a relative path: every line that names a path names it as typed, whatever
// prints it (grep lines, -l, the report, --list, --why, a dry run, JSON, the undo).
TEST(PeerHabits, EveryPathIsShownAsTyped) {
  TempDir t;
  qm::test::MakeDir(t / "sub");
  qm::test::MakeDir(t / "sub/json");
  WriteFile(t / "sub/a.txt", "foo\n");
  WriteFile(t / "sub/json/.gitignore", "*.py\n");
  WriteFile(t / "sub/json/x.py", "foo\n");
  WriteFile(t / "sub/json/y.txt", "foo\n");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // each shown somewhere in the output
  };
  const std::vector<Case> cases = {
      {{"foo", "sub"}, {"sub/a.txt:1:foo", "sub/json/y.txt:1:foo"}},
      {{"-l", "foo", "sub"}, {"sub/a.txt", "sub/json/y.txt"}},
      {{"--format", "report", "foo", "sub"}, {"sub/a.txt", "sub/json/y.txt", "sub/json", "sub"}},
      {{"--list", "--why", "sub"}, {"sub/a.txt", "sub/json", "left out (sub/json/.gitignore:1: *.py): sub/json/x.py"}},
      {{"--list", "--why", "./sub/json"}, {"left out (./sub/json/.gitignore:1: *.py): ./sub/json/x.py"}},
      {{"--dry-run", "-r", "bar", "foo", "sub"}, {"--- a/sub/a.txt", "+++ b/sub/json/y.txt"}},
      {{"--format", "json", "foo", "sub"}, {"{\"type\":\"begin\",\"path\":\"sub/a.txt\"}"}},
      {{"foo", "sub", "nothing-here"}, {"qmend: nothing-here: No such file or directory"}},
      {{"-y", "-r", "bar", "foo", "sub"}, {"sub/a.txt", "  file replaced."}},
      {{"--undo"}, {"  restored: sub/a.txt", "  restored: sub/json/y.txt"}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    const std::string out = QmendIn(t.path(), c.args);
    EXPECT_EQ(out.find(t.path()), std::string::npos) << shown << "\n" << out;
    for (const auto& line : c.lines) EXPECT_NE(out.find(line + "\n"), std::string::npos) << shown << line << "\n" << out;
  }
}

// --why names the rule as git check-ignore -v does: the ignore file by its path from where the
// command runs, its line and pattern (ours with a blank after the line's colon).
TEST(PeerHabits, WhyNamesTheIgnoreFileAsGitDoes) {
  if (!Installed("git")) GTEST_SKIP() << "git is not installed";
  TempDir t;
  const std::string repo = t / "repo";
  qm::test::MakeDir(repo);
  qm::test::MakeDir(repo + "/json");
  Shell("cd " + Quoted(repo) + " && git init -q .");
  WriteFile(repo + "/.gitignore", "*.log\n");
  WriteFile(repo + "/json/.gitignore", "# generated\n*.py\n");
  WriteFile(repo + "/json/x.py", "x\n");
  WriteFile(repo + "/json/y.log", "x\n");
  for (const std::string path : {"json/x.py", "json/y.log"}) {
    const std::string git = Shell("cd " + Quoted(repo) + " && git check-ignore -v " + path);
    ASSERT_NE(git.find('\t'), std::string::npos) << git;
    std::string rule = git.substr(0, git.find('\t'));
    rule.insert(rule.find(':', rule.find(':') + 1) + 1, " ");
    EXPECT_NE(QmendIn(repo, {"--list", "--why", "json"}).find("left out (" + rule + "): " + path + "\n"),
              std::string::npos)
        << rule;
  }
}

}  // namespace
