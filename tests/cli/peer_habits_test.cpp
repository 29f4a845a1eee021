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

}  // namespace
