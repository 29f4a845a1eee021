// What qmend's users bring from the tools beside it: the same command on the same text gives what
// sd, rg or perl give, side by side where the peer is installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
using Json = nlohmann::json;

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
      {{"-y", "--format", "report", "-r", "bar", "foo", "sub"}, {"sub/a.txt", "  file replaced."}},
      {{"--undo", "--yes"}, {"  restored: sub/a.txt", "  restored: sub/json/y.txt"}},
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

// The objects of JSON lines of one type.
std::vector<Json> Events(const std::string& lines, const std::string& type) {
  std::vector<Json> events;
  size_t at = 0;
  for (size_t end; (end = lines.find('\n', at)) != std::string::npos; at = end + 1) {
    Json event = Json::parse(lines.substr(at, end - at), nullptr, false);
    if (!event.is_discarded() && event.value("type", "") == type) events.push_back(event);
  }
  return events;
}

// A content match names its line's text and every occurrence on it as rg --json does.
TEST(PeerHabits, JsonMatchesCarryTheLinesAndSubmatchesAsRg) {
  TempDir t;
  WriteFile(t / "f", "foo bar foo\nnothing\n  bar\nlast foo");
  auto o = RunQmend({"--format", "json", "fo+|bar", t / "f"});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<Json> ours = Events(o.out, "match");
  ASSERT_EQ(ours.size(), 5u) << o.out;
  EXPECT_EQ(ours[0]["lines"], "foo bar foo\n");
  EXPECT_EQ(ours[0]["submatches"], Json::parse(R"([{"match":{"text":"foo"},"start":0,"end":3},)"
                                               R"({"match":{"text":"bar"},"start":4,"end":7},)"
                                               R"({"match":{"text":"foo"},"start":8,"end":11}])"));
  // The line's other matches name it by its number only: its text is written once.
  EXPECT_FALSE(ours[1].contains("lines"));
  EXPECT_FALSE(ours[2].contains("submatches"));
  EXPECT_EQ(ours[4]["lines"], "last foo");
  EXPECT_FALSE(ours[0].contains("replacement"));
  if (!Installed("rg")) return;
  for (const Json& theirs : Events(Shell("rg --json 'fo+|bar' " + Quoted(t / "f")), "match")) {
    int matched = 0, withLines = 0;
    for (const Json& m : ours) {
      if (m["line"] != theirs["data"]["line_number"]) continue;
      ++matched;
      if (!m.contains("lines")) continue;
      ++withLines;
      EXPECT_EQ(m["lines"], theirs["data"]["lines"]["text"]);
      EXPECT_EQ(m["submatches"], theirs["data"]["submatches"]);
    }
    EXPECT_EQ(matched, static_cast<int>(theirs["data"]["submatches"].size()));
    EXPECT_EQ(withLines, 1);
  }
}

// The replacements of a dry run's JSON, put in place of their matches, give what perl's s///g
// gives; the files stay as they were, on one worker or several.
TEST(PeerHabits, DryRunJsonReplacementsRebuildPerlsResult) {
  struct Case {
    std::string pattern, replacement;
  };
  const std::vector<Case> cases = {
      {"(\\w+)@(\\w+)", "$2 at ${1}"},
      {"o", "0"},
      {"(?<w>[a-z]+)\\.", "\\U$+{w}\\E!"},
      {"^", "> "},
      {"\\n", "|"},
  };
  const std::vector<std::string> texts = {"mail bob@host now\nfoo.bar. x\n", "no match here\n", "o\no\no"};
  TempDir t;
  for (size_t k = 0; k < texts.size(); ++k) WriteFile(t / ("f" + std::to_string(k)), texts[k]);
  const bool perl = Installed("perl");
  for (const auto& c : cases) {
    const std::vector<std::string> args = {"--dry-run", "--format", "json", "-m", "-r", c.replacement, c.pattern, t.path()};
    std::vector<std::string> one = args, many = args;
    one.insert(one.begin(), {"-j", "1"});
    many.insert(many.begin(), {"-j", "4"});
    auto o = RunQmend(one);
    EXPECT_EQ(o.out, RunQmend(many).out) << c.pattern;
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string path = t / ("f" + std::to_string(k));
      EXPECT_EQ(qm::test::ReadFile(path), texts[k]);
      std::string rebuilt = texts[k];
      const std::vector<Json> matches = Events(o.out, "match");
      for (auto m = matches.rbegin(); m != matches.rend(); ++m) {
        if ((*m)["path"] != path) continue;
        ASSERT_TRUE(m->contains("replacement")) << *m;
        rebuilt.replace((*m)["offset"].get<size_t>(), (*m)["length"].get<size_t>(), (*m)["replacement"].get<std::string>());
      }
      if (!perl) continue;
      const std::string theirs = Shell("perl -0777 -e 'my ($p, $r) = @ARGV; my $s = <STDIN>; "
                                       "$s =~ s/$p/\"\\\"\" . $r . \"\\\"\"/mgee; print $s' " +
                                       Quoted(c.pattern) + " " + Quoted(c.replacement) + " < " + Quoted(path));
      EXPECT_EQ(rebuilt, theirs) << c.pattern << " / " << c.replacement << " in " << texts[k];
    }
  }
}

// A dry run's JSON names the renames the run would make, and makes none.
TEST(PeerHabits, DryRunJsonNamesTheRenamesAndMakesNone) {
  TempDir t;
  WriteFile(t / "old_a.txt", "x\n");
  WriteFile(t / "old_b.txt", "x\n");
  auto dry = RunQmend({"--dry-run", "--format", "json", "--names", "-r", "new", "old", t.path()});
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_TRUE(qm::test::Exists(t / "old_a.txt"));
  EXPECT_FALSE(qm::test::Exists(t / "new_a.txt"));
  auto real = RunQmend({"--yes", "--no-undo", "--format", "json", "--names", "-r", "new", "old", t.path()});
  EXPECT_TRUE(qm::test::Exists(t / "new_a.txt"));
  EXPECT_EQ(Events(dry.out, "renamed"), Events(real.out, "renamed"));
  EXPECT_EQ(Events(dry.out, "renamed").size(), 2u);
  EXPECT_EQ(Events(dry.out, "match"), Events(real.out, "match"));
  // Any other format of a dry run is still refused: its output is the diff.
  EXPECT_EQ(RunQmend({"--dry-run", "--format", "count", "-r", "new", "old", t.path()}).status, 2);
}

// UTF-16 with a mark is read as its text without --utf, as rg reads it: found, and written back
// as UTF-16 in its own byte order; --encoding none searches its bytes. A replacement that would
// cut a character in two cannot be written as UTF-16: the file stays as it was.
TEST(PeerHabits, Utf16WithAMarkIsItsTextInByteModeToo) {
  struct Case {
    std::string name, bytes, replaced;  // replaced: the file after -r Welt 'W.rld' (ö is two bytes)
  };
  const std::vector<Case> cases = {
      {"le", std::string("\xff\xfeW\0\xf6\0r\0l\0d\0\n\0", 14), std::string("\xff\xfeW\0e\0l\0t\0\n\0", 12)},
      {"be", std::string("\xfe\xff\0W\0\xf6\0r\0l\0d\0\n", 14), std::string("\xfe\xff\0W\0e\0l\0t\0\n", 12)},
  };
  TempDir t;
  for (const auto& c : cases) {
    const std::string path = t / c.name;
    WriteFile(path, c.bytes);
    auto found = RunQmend({"-N", "Wörld", path});
    EXPECT_EQ(found.status, 0) << c.name << found.err;
    EXPECT_EQ(found.out, "Wörld\n") << c.name;
    if (Installed("rg")) {
      EXPECT_EQ(found.out, Shell("rg -N Wörld " + Quoted(path))) << c.name;
    }
    EXPECT_EQ(RunQmend({"--encoding", "none", "Wörld", path}).status, 1) << c.name;
    // The first byte of ö alone: its second would be left without it.
    auto cut = RunQmend({"-y", "--no-undo", "-r", "X", "\\xc3", path});
    EXPECT_EQ(cut.status, 2) << c.name;
    EXPECT_EQ(qm::test::ReadFile(path), c.bytes) << c.name;
    auto replaced = RunQmend({"-y", "--no-undo", "-r", "Welt", "W..rld", path});
    EXPECT_EQ(replaced.status, 0) << c.name << replaced.err;
    EXPECT_EQ(qm::test::ReadFile(path), c.replaced) << c.name;
  }
  // A rewrite that cannot be written whole (the file size limit) leaves the UTF-16 file as it was.
  std::string large("\xff\xfe", 2);
  for (int k = 0; k < 60000; ++k) large += std::string("a\0", 2);
  WriteFile(t / "large", large);
  auto limited = RunQmend({"-y", "--no-undo", "--format", "report", "-r", "b", "a", t / "large"}, "", 65536);
  EXPECT_EQ(limited.status, 2) << limited.out;
  EXPECT_NE(limited.out.find("  file write error\n"), std::string::npos) << limited.out;
  EXPECT_EQ(qm::test::ReadFile(t / "large"), large);
  EXPECT_FALSE(qm::test::Exists(t / "quillmendtmp.vek"));
}

// The mark is told by the file's first bytes at every buffer size, down to a window of one byte
// that cannot hold it: the decoded text is searched, never the raw bytes ("a.b" would match
// "a\0b"), and a mark with nothing or half a character after it is what it was.
TEST(PeerHabits, Utf16MarkIsToldAtEveryBufferSize) {
  struct Case {
    const char* name;
    std::string bytes, pattern, out;
    int status;
  };
  const std::vector<Case> cases = {
      {"le", std::string("\xff\xfeW\0o\0r\0l\0d\0\n\0", 14), "World", "World\n", 0},
      {"be", std::string("\xfe\xff\0W\0o\0r\0l\0d\0\n", 14), "World", "World\n", 0},
      {"raw", std::string("\xff\xfe" "a\0b\0\n\0", 8), "a.b", "", 1},
      {"mark", std::string("\xff\xfe", 2), "World", "", 1},
      {"ff", std::string("\xff", 1), "World", "", 1},
      {"odd", std::string("\xff\xfeW", 3), "World", "", 2},
  };
  TempDir t;
  for (const auto& c : cases) {
    const std::string path = t / c.name;
    WriteFile(path, c.bytes);
    for (const char* size : {"1", "2", "3", "65536"}) {
      auto o = RunQmend({"--overlap", "0", "--buffer-size", size, "-N", c.pattern, path});
      EXPECT_EQ(o.status, c.status) << c.name << " " << size << o.err;
      EXPECT_EQ(o.out, c.out) << c.name << " " << size;
    }
  }
}

}  // namespace
