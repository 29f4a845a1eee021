// What grep's and rg's users type, run through qmend and, where the peer is installed, through
// the peer on the same files: the same lines, the same exit status, the same silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Quoted;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendReportTo;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

bool Installed(const std::string& tool) { return !Shell("command -v " + tool + " 2>/dev/null").empty(); }

// A command's standard output, standard error and exit status, run in dir (its standard error
// kept outside dir, where a walk would find it).
struct Ran {
  std::string out, err;
  int status = -1;
};
Ran RunIn(const TempDir& dir, const std::string& command) {
  static TempDir scratch;
  Ran r;
  r.out = Shell("cd " + Quoted(dir.path()) + " && { " + command + "; } 2>" + Quoted(scratch / "err"), &r.status);
  r.err = ReadFile(scratch / "err");
  return r;
}

std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}
std::string Qmend() { return Quoted(QMEND_PATH); }

TEST(SearchHabits, AReaderThatGoesAwayEndsASearchSilently) {
  TempDir dir;
  std::string lines;
  for (int i = 0; i < 40000; ++i) lines += "a line of text " + std::to_string(i) + "\n";
  WriteFile(dir / "big", lines);
  // head takes one line and goes: the rest of the output meets a pipe nobody reads.
  std::vector<std::string> tools = {Qmend()};
  if (Installed("rg")) tools.push_back("rg");
  // (rg's status after a closed pipe is its own: 1 in 13.0, which found 40000 lines.)
  for (const std::string& tool : tools) {
    RunIn(dir, "{ " + tool + " -N line big 2>.tool-err; echo $? >.status; } | head -n 1 >.out");
    EXPECT_EQ(ReadFile(dir / ".out"), "a line of text 0\n") << tool;
    EXPECT_EQ(ReadFile(dir / ".tool-err"), "") << tool;
  }
  RunIn(dir, "{ " + Qmend() + " line big; echo $? >.status; } | head -n 1 >/dev/null");
  EXPECT_EQ(ReadFile(dir / ".status"), "0\n");
  // A reader gone before anything was written: the status is what the search found.
  auto found = RunQmendReportTo({"line", dir / "big"}, "");
  EXPECT_EQ(found.signal, 0);
  EXPECT_EQ(found.status, 0);
  EXPECT_EQ(found.err, "");
  auto nothing = RunQmendReportTo({"no such text", dir / "big"}, "");
  EXPECT_EQ(nothing.status, 1);
  EXPECT_EQ(nothing.err, "");
  auto files = RunQmendReportTo({"--files", dir.path()}, "");
  EXPECT_EQ(files.status, 0);
  EXPECT_EQ(files.err, "");
  // A full disk is no reader's wish: still an error.
  auto full = RunQmendReportTo({"line", dir / "big"}, "/dev/full");
  EXPECT_EQ(full.status, 2);
  EXPECT_EQ(full.err, "qmend: report: No space left on device\n");
}

}  // namespace

// A binary file (a NUL among its first bytes) with occurrences: one line names it, whatever
// thread formats it; none of its bytes reach the output.
TEST(SearchHabits, ABinaryFileIsNamedNeverPrinted) {
  TempDir dir;
  WriteFile(dir / "bin.dat", std::string("abc\0def foo\nbar foo\x01\x1b[31m\n", 27));
  WriteFile(dir / "a.txt", "foo text\n");
  WriteFile(dir / "one.bin", std::string("\0foo", 4));
  const std::string files = " bin.dat a.txt one.bin";
  struct Case {
    std::string options, out;
  };
  const std::vector<Case> cases = {
      {"-N", "bin.dat: binary file matches (2 occurrences)\na.txt:foo text\none.bin: binary file matches (1 occurrence)\n"},
      {"-C 3", "bin.dat: binary file matches (2 occurrences)\na.txt:1:foo text\none.bin: binary file matches (1 occurrence)\n"},
      {"-c", "bin.dat:2\na.txt:1\none.bin:1\n"},
      {"-l", "bin.dat\na.txt\none.bin\n"},
      // --binary: its lines, each control byte escaped.
      {"--binary -N", "bin.dat:abc\\x00def foo\nbin.dat:bar foo\\x01\\x1b[31m\na.txt:foo text\none.bin:\\x00foo\n"},
  };
  for (const char* jobs : {" -j1", " -j4"}) {
    for (const Case& c : cases) {
      Ran r = RunIn(dir, Qmend() + jobs + " " + c.options + " foo" + files);
      EXPECT_EQ(r.out, c.out) << c.options << jobs;
      EXPECT_EQ(r.status, 0) << c.options << jobs;
    }
    Ran json = RunIn(dir, Qmend() + jobs + " --format json foo" + files);
    size_t marked = 0;
    for (size_t p = 0; (p = json.out.find("\"binary\":true", p)) != std::string::npos; ++p) ++marked;
    EXPECT_EQ(marked, 3u) << json.out;
    EXPECT_NE(json.out.find("\"path\":\"a.txt\",\"where\":\"content\",\"line\":1,\"column\":1,\"offset\":0,"
                            "\"length\":3,\"text\":\"foo\",\"lines\""),
              std::string::npos)
        << json.out;
  }
  // rg names a binary file it was given the same way (its parenthesis says where the NUL is).
  if (Installed("rg")) {
    Ran rg = RunIn(dir, "rg -j1 -N foo" + files);
    Ran ours = RunIn(dir, Qmend() + " -N foo" + files);
    auto cut = [](const std::string& text) {
      std::string out;
      for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        size_t paren = line.find(" (");
        out += (line.find("binary file matches") != std::string::npos ? line.substr(0, paren) : line) + "\n";
        at = end + 1;
      }
      return out;
    };
    EXPECT_EQ(cut(ours.out), cut(rg.out));
  }
  // On a terminal -c and -l say which files are binary.
  auto counted = qm::test::RunQmendOnTerminal({"-c", "--color", "never", "foo", dir / "bin.dat", dir / "a.txt"}, "");
  EXPECT_NE(counted.screen.find("bin.dat:2 (binary file)\r\n"), std::string::npos) << counted.screen;
  EXPECT_NE(counted.screen.find("a.txt:1\r\n"), std::string::npos) << counted.screen;
  auto listed = qm::test::RunQmendOnTerminal({"-l", "--color", "never", "foo", dir / "bin.dat", dir / "a.txt"}, "");
  EXPECT_NE(listed.screen.find("bin.dat (binary file)\r\n"), std::string::npos) << listed.screen;
  EXPECT_EQ(listed.screen.find("a.txt (binary"), std::string::npos) << listed.screen;
}

// No PATH, and standard input is the terminal: the current folder, its paths shown from there,
// as rg and grep -r show them.
TEST(SearchHabits, NoPathOnATerminalIsTheCurrentFolder) {
  TempDir dir;
  qm::test::MakeDir(dir / "src");
  WriteFile(dir / "src/a.c", "int foo;\n");
  WriteFile(dir / "b.txt", "foo\n");
  auto here = [&](const std::string& command, const std::string& keys) {
    return qm::test::RunOnTerminal({"sh", "-c", "cd " + Quoted(dir.path()) + " && " + command}, keys);
  };
  auto sortedLines = [](const std::string& screen) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < screen.size();) {
      size_t end = screen.find("\r\n", at);
      if (end == std::string::npos) end = screen.size();
      if (end > at) lines.push_back(screen.substr(at, end - at));
      at = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  auto ours = here(Qmend() + " --color never -N foo", "");
  EXPECT_EQ(ours.status, 0);
  const std::vector<std::string> expected = {"b.txt:foo", "src/a.c:int foo;"};
  EXPECT_EQ(sortedLines(ours.screen), expected) << ours.screen;
  if (Installed("rg")) {
    EXPECT_EQ(sortedLines(here("rg --color never --no-heading -N foo", "").screen), expected);
  }
  if (Installed("grep")) {
    EXPECT_EQ(sortedLines(here("grep -r foo", "").screen), expected);
  }
  EXPECT_EQ(here(Qmend() + " --color never nothing-like-it", "").status, 1);

  // A replacement there asks its two questions, then at each occurrence as anywhere: one
  // taken, one skipped.
  auto asked = here(Qmend() + " --no-undo -r bar foo", "yyyn");
  EXPECT_EQ(asked.status, 0) << asked.screen;
  const std::string both = ReadFile(dir / "b.txt") + ReadFile(dir / "src/a.c");
  EXPECT_TRUE(both == "bar\nint foo;\n" || both == "foo\nint bar;\n") << both;
  // An empty --files-from list names nothing: it is not the folder.
  TempDir lists;
  WriteFile(lists / "empty", "");
  auto none = here(Qmend() + " --no-undo --yes --files-from " + Quoted(lists / "empty") + " -r bar foo", "");
  EXPECT_EQ(none.status, 2) << none.screen;
  EXPECT_EQ(ReadFile(dir / "b.txt") + ReadFile(dir / "src/a.c"), both);
  auto told = here(Qmend() + " --no-undo --yes -r bar foo", "");
  EXPECT_EQ(told.status, 0) << told.screen;
  EXPECT_EQ(ReadFile(dir / "b.txt"), "bar\n");
  EXPECT_EQ(ReadFile(dir / "src/a.c"), "int bar;\n");
}

// grep's and rg's options beside the peer whose meaning they take, on the same files: the same
// lines (in any order: each tool lists a folder in its own) and the same exit status.
TEST(SearchHabits, GrepAndRgOptionsMeanWhatThePeersMean) {
  TempDir dir;
  qm::test::MakeDir(dir / "sub");
  WriteFile(dir / "a.txt", "one cat\ntwo Cat\n\nthree dog\nhotdog cat dog\nlast cat");
  WriteFile(dir / "sub/b.c", "cat cat\nnothing\n");
  WriteFile(dir / "none.txt", "nothing here\n");
  WriteFile(dir / "pats", "dog\nc.t\n");
  WriteFile(dir / "empty-line", "\n");
  const std::string named = " a.txt sub/b.c none.txt";
  struct Case {
    std::string ours, peer;  // qmend's options and words; the peer's whole command
  };
  const std::vector<Case> cases = {
      {"-N -o cat" + named, "grep -o cat" + named},
      {"-N -o 'c?at|d'" + named, "grep -o -P 'c?at|d'" + named},
      {"-o --column cat a.txt", "rg -o --column cat a.txt"},
      {"-N -v cat" + named, "grep -v cat" + named},
      {"-v -c cat" + named, "grep -v -c cat" + named},
      {"-v -l cat" + named, "grep -v -l cat" + named},
      {"-N -v -C 1 dog a.txt", "grep -v -C 1 dog a.txt"},
      {"-v -c 'a|o|h'" + named, "grep -v -c -P 'a|o|h'" + named},
      {"-q cat" + named, "grep -q cat" + named},
      {"-q nowhere" + named, "grep -q nowhere" + named},
      {"-q -v 'o|a'" + named, "grep -q -v 'o\\|a'" + named},
      {"-q -v 'o|a' a.txt", "grep -q -v 'o\\|a' a.txt"},
      {"-N -f pats" + named, "grep -f pats" + named},
      {"-N -F -f pats" + named, "grep -F -f pats" + named},
      {"-N -f pats -e one" + named, "grep -f pats -e one" + named},
      {"-N -f empty-line a.txt", "grep -f empty-line a.txt"},
      {"-N -f /dev/null" + named, "grep -f /dev/null" + named},
      {"-N --include '*.c' cat .", "grep -r --include '*.c' cat ."},
      {"-N --exclude '*.c' --exclude pats cat .", "grep -r --exclude '*.c' --exclude pats cat ."},
      // Named files keep grep's PATH:0; a walk shows only the files with an occurrence, as rg.
      {"-c cat" + named, "grep -c cat" + named},
      {"-c cat .", "rg -c cat ."},
      {"-N -S cat a.txt", "rg -N -S cat a.txt"},
      {"-N -S Cat a.txt", "rg -N -S Cat a.txt"},
      {"-N -S '\\w+ \\Wat'" + named, "rg -N -S '\\w+ \\Wat'" + named},
      {"--count-matches cat" + named, "rg --count-matches cat" + named},
      {"--files", "rg --files"},
      {"--files sub none.txt", "rg --files sub none.txt"},
  };
  for (const Case& c : cases) {
    Ran ours = RunIn(dir, Qmend() + " " + c.ours);
    const std::string tool = c.peer.substr(0, c.peer.find(' '));
    if (!Installed(tool)) continue;
    Ran peer = RunIn(dir, c.peer);
    EXPECT_EQ(SortedLines(ours.out), SortedLines(peer.out)) << c.ours << "\n" << ours.out << "---- " << c.peer << "\n"
                                                            << peer.out << ours.err;
    EXPECT_EQ(ours.status, peer.status) << c.ours;
  }
}

// What qmend itself says of the options, peers or no peers.
TEST(SearchHabits, GrepAndRgOptionsOnTheirOwn) {
  TempDir dir;
  WriteFile(dir / "a.txt", "one cat\ntwo Cat\n");
  struct Case {
    std::string args;
    int status;
    std::string out, err;
  };
  const std::vector<Case> cases = {
      {"-o -N 'o.' a.txt", 0, "on\no \n", ""},
      {"-v -N one a.txt", 0, "two Cat\n", ""},
      {"-v -N . a.txt", 1, "", ""},
      {"-S -N cat a.txt", 0, "one cat\ntwo Cat\n", ""},
      // -i wins over -S, as one asked for it outright.
      {"-S -i -N CAT a.txt", 0, "one cat\ntwo Cat\n", ""},
      {"-S -N 'C(?i)AT' a.txt", 0, "two Cat\n", ""},
      {"-S -N '(?<Name>cat)' a.txt", 0, "one cat\ntwo Cat\n", ""},
      {"-S -N -F 'c\\W' a.txt", 1, "", ""},
      {"-q -r X cat a.txt --yes --no-undo", 0, "", ""},
      {"-f missing a.txt", 2, "", "qmend: missing: cannot read the patterns: No such file or directory\n"},
      {"-v -r X cat a.txt", 2, "", "qmend: -v shows the lines without an occurrence: a search's; it takes no -r or --dry-run\n"},
      {"-o -r X cat a.txt", 2, "", "qmend: -o shows a search's occurrences; a replacing run takes no -o\n"},
      {"--count-matches -r X cat a.txt", 2, "", "qmend: --count-matches counts a search's occurrences; a replacing run takes none\n"},
      {"-v --count-matches cat a.txt", 2, "",
       "qmend: --count-matches counts occurrences and -v shows lines without one: give one of them\n"},
      {"-v --format json cat a.txt", 2, "", "qmend: -v goes with grep's lines, -c, -l or -q; not with --format json or report\n"},
      {"--files -r X a.txt", 2, "", "qmend: --files lists the files a search would read; it takes no -r or --dry-run\n"},
      {"--files nothing-here", 2, "", "qmend: nothing-here: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    Ran r = RunIn(dir, Qmend() + " " + c.args + " </dev/null");
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.args;
    EXPECT_EQ(r.err, c.err) << c.args;
  }
  // -q ended the replacing run's output, not its work.
  EXPECT_EQ(ReadFile(dir / "a.txt"), "one X\ntwo Cat\n");
  // -f - takes the patterns from standard input, which is then no text: no PATH is the folder.
  Ran piped = RunIn(dir, "echo two | " + Qmend() + " -N -f -");
  EXPECT_EQ(piped.out, "a.txt:two Cat\n");
  EXPECT_EQ(piped.status, 0);
}

// -o and -v over random lines at every buffer size, beside perl reading the same lines: -o is each
// match in turn, -v each line with none, and -c with and without -v adds up to every line.
TEST(SearchHabits, OnlyMatchingAndInvertedLinesEqualPerlOnRandomText) {
  TempDir dir;
  std::mt19937 random(29);
  std::string text;
  for (int line = 0; line < 300; ++line) {
    const int length = static_cast<int>(random() % 12);
    for (int i = 0; i < length; ++i) text += "aabc  "[random() % 6];
    text += '\n';
  }
  WriteFile(dir / "r.txt", text);
  int lines = 0;
  for (char c : text) lines += c == '\n';
  for (const char* pattern : {"a", "ab", "b+", "a|c", "(?:ab)+", "c a"}) {
    const std::string perlOnly = Shell("perl -ne 'print \"$&\\n\" while /" + std::string(pattern) + "/g' " + Quoted(dir / "r.txt"));
    const std::string perlInverted = Shell("perl -ne 'print unless /" + std::string(pattern) + "/' " + Quoted(dir / "r.txt"));
    for (const char* size : {"65536", "16"}) {
      const std::string options = std::string(" -N --buffer-size ") + size + " --overlap 4 " + Quoted(pattern) + " r.txt";
      Ran only = RunIn(dir, Qmend() + " -o" + options);
      EXPECT_EQ(only.out, perlOnly) << pattern << " " << size;
      Ran inverted = RunIn(dir, Qmend() + " -v" + options);
      EXPECT_EQ(inverted.out, perlInverted) << pattern << " " << size;
      const int counted = std::stoi("0" + RunIn(dir, Qmend() + " -c" + options).out);
      const int countedInverted = std::stoi("0" + RunIn(dir, Qmend() + " -v -c" + options).out);
      EXPECT_EQ(counted + countedInverted, lines) << pattern << " " << size;
    }
  }
}
