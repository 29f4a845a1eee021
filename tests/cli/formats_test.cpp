// qmend's result formats and its filter mode, against the tools they follow: grep over the
// same tree, perl -0777 -pe over the same bytes, and Python's json module for the JSON lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::Quoted;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

// The lines of text in order: files come in whatever order each tool lists a folder, so the
// lines are compared as a sorted list.
std::vector<std::string> SortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

bool HaveGrep() { return std::system("grep -P x /dev/null >/dev/null 2>&1; test $? -eq 1") == 0; }

// A small tree with the lines grep has to get right: an empty line, a CRLF line, a last line
// without its end, a long line, lines that only context shows.
void MakeTree(const TempDir& dir) {
  MakeDir(dir / "t");
  MakeDir(dir / "t/sub");
  WriteFile(dir / "t/a.txt", "one cat\ntwo catalog\n\nthree dog\r\nhotdog cat dog\nx.y(z) $x\nlast cat");
  WriteFile(dir / "t/sub/b.txt", "x\ncat\ny\nz\nw\nv\nu\ncat cat\n" + std::string(300, 'q') + " cat\nend\n");
  WriteFile(dir / "t/sub/none.txt", "nothing here\n");
  std::string many;
  for (int i = 0; i < 400; ++i) many += "line " + std::to_string(i) + (i % 37 == 0 ? " cat\n" : "\n");
  WriteFile(dir / "t/many.txt", many);
}

TEST(QmendFormats, GrepFormatEqualsGrep) {
  if (!HaveGrep()) GTEST_SKIP() << "needs grep with -P";
  TempDir dir;
  MakeTree(dir);
  const std::string tree = dir / "t";
  struct Options {
    std::vector<std::string> ours;
    std::string grep;  // grep's options besides -r and the pattern's kind
  };
  const std::vector<Options> options = {
      {{}, "-n"},
      {{"-c"}, "-c"},
      {{"-l"}, "-l"},
      {{"-w"}, "-n -w"},
      {{"-i", "-N"}, "-i"},
      {{"-C", "2"}, "-n -C 2"},
      {{"-A", "1", "-B", "3"}, "-n -A 1 -B 3"},
      {{"--max-count", "2"}, "-n -m 2"},
  };
  // grep matches each line on its own; qmend the whole file, where ^ and $ need -m to mean a
  // line's start and end.
  const std::vector<std::pair<std::string, bool>> patterns = {
      {"cat", false}, {"c.t", false},     {"^t", true},  {"g$", true},       {"dog|cat", false},
      {"[0-9]+7", false}, {"x*", false}, {"\\bq+", false}, {"(?i)CAT", false}, {"^$", true}};
  for (const auto& o : options) {
    for (const auto& [pattern, multiline] : patterns) {
      // grep -w retries an empty match until it finds one between non-word characters; the
      // wrapped pattern takes the first word boundary, as a Perl pattern does.
      if (pattern == "x*" && o.grep == "-n -w") continue;
      int grepStatus = -1;
      std::string want = Shell("grep -r -P " + o.grep + " " + Quoted(pattern) + " " + Quoted(tree), &grepStatus);
      // In a walk -c counts only the files with an occurrence, as rg -c does: grep's other
      // lines, each PATH:0, are left out (a named file keeps its 0).
      if (o.grep == "-c") want = std::regex_replace(want, std::regex("[^\n]*:0\n"), "");
      for (const char* size : {"65536", "16"}) {
        std::vector<std::string> args = o.ours;
        if (multiline) args.push_back("-m");
        args.insert(args.end(), {"--buffer-size", size, "--overlap", "4", pattern, tree});
        auto r = RunQmend(args);
        EXPECT_EQ(SortedLines(r.out), SortedLines(want)) << pattern << " " << o.grep << " buffer " << size << "\n"
                                                         << r.out << "---- grep:\n" << want << r.err;
        EXPECT_EQ(r.status, grepStatus) << pattern << " " << o.grep;
      }
    }
  }
}

TEST(QmendFormats, FixedStringsAndSeveralPatternsEqualGrep) {
  if (!HaveGrep()) GTEST_SKIP() << "needs grep with -P";
  TempDir dir;
  MakeTree(dir);
  const std::string tree = dir / "t";
  struct C {
    std::vector<std::string> ours;
    std::string grep;
  };
  const std::vector<C> table = {
      {{"-F", "x.y(z) $x"}, "-n -F " + Quoted("x.y(z) $x")},
      {{"-F", "."}, "-n -F ."},
      {{"-F", "\\Q"}, "-n -F " + Quoted("\\Q")},
      {{"-e", "-dog", "-e", "two"}, "-n -E -e -dog -e two"},
      {{"-w", "-e", "cat", "-e", "dog"}, "-n -E -w -e cat -e dog"},
      {{"-F", "-w", "-e", "cat", "-e", "x.y"}, "-n -F -w -e cat -e x.y"},
  };
  for (const auto& c : table) {
    auto args = c.ours;
    args.push_back(tree);
    auto r = RunQmend(args);
    const std::string want = Shell("grep -r " + c.grep + " " + Quoted(tree));
    EXPECT_EQ(SortedLines(r.out), SortedLines(want)) << c.grep << "\n" << r.out << r.err;
  }
}

// Files named in order are searched in that order by both tools, so the lines compare as they
// stand: a group of context lines is set apart by "--" inside a file and from the groups of the
// files before it, however many files without one lie between, on one thread and on several.
TEST(QmendFormats, ContextGroupsAreSetApartWithinAndAcrossFilesAsGrepDoes) {
  if (!HaveGrep()) GTEST_SKIP() << "needs grep with -P";
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> files = {
      {"x1", "cat\nb\n"},           {"x2", "no\n"},  {"x3", "a\nb\nc\nd\ncat\ne\nf\ng\nh\ncat\ncat\n"},
      {"x4", "no\nno\n"},            {"x5", "cat"},    {"x6", "a\ncat\nb\nc\ncat\nd\n"}};
  std::string named;
  for (const auto& [name, text] : files) {
    WriteFile(dir / name, text);
    named += " " + Quoted(dir / name);
  }
  struct C {
    std::vector<std::string> ours;
    std::string grep;
  };
  const std::vector<C> table = {
      {{"-C", "1"}, "-C 1"},
      {{"-A", "1"}, "-A 1"},
      {{"-B", "2"}, "-B 2"},
      {{"--max-count", "1", "-A", "2"}, "-m 1 -A 2"},
  };
  for (const auto& c : table) {
    const std::string want = Shell("grep -n -P " + c.grep + " cat" + named);
    for (const char* jobs : {"-j1", "-j8"}) {
      std::vector<std::string> args = c.ours;
      args.insert(args.end(), {jobs, "cat"});
      for (const auto& [name, text] : files) args.push_back(dir / name);
      auto r = RunQmend(args);
      EXPECT_EQ(r.out, want) << c.grep << " " << jobs << "\n" << r.err;
    }
  }
}

TEST(QmendFormats, OneFileShowsNoPathAndNamesShowOnOneLine) {
  TempDir dir;
  WriteFile(dir / "old_old.txt", "a\nold\n");
  auto one = RunQmend({"old", dir / "old_old.txt"});
  EXPECT_EQ(one.out, "2:old\n");
  EXPECT_EQ(RunQmend({"-H", "old", dir / "old_old.txt"}).out, dir / "old_old.txt" + ":2:old\n");
  // The column of a line's first occurrence, in bytes from 1; context lines have none.
  WriteFile(dir / "c", "\xc3\xa9 x x\nz\n");
  EXPECT_EQ(RunQmend({"--column", "-A", "1", "x", dir / "c"}).out, "1:4:\xc3\xa9 x x\n2-z\n");
  EXPECT_EQ(RunQmend({"--column", "-N", "x", dir / "c"}).out, "4:\xc3\xa9 x x\n");
  EXPECT_EQ(RunQmend({"--content", "--names", "old", dir / "old_old.txt"}).out, "2:old\n" + dir / "old_old.txt" + ": old_old.txt\n");
  // A search asks nothing on a terminal and prints what it found.
  auto t = RunQmendOnTerminal({"--color", "never", "old", dir / "old_old.txt"}, "");
  EXPECT_EQ(t.status, 0);
  EXPECT_EQ(t.screen.find("[y/n]"), std::string::npos) << t.screen;
  EXPECT_NE(t.screen.find("2:old"), std::string::npos) << t.screen;
}

// Each path is shown as it was given, whatever the order the items come in: relative, with "./",
// absolute, given twice, and a folder's entries under the folder as given (with its slash or
// without), which puts items between the named ones.
TEST(QmendFormats, PathsAreShownAsGivenInAnyOrder) {
  TempDir dir;
  MakeDir(dir / "d");
  MakeDir(dir / "e");
  for (const char* name : {"a", "b", "c", "d/x", "d/y", "e/z"}) WriteFile(dir / name, "hit\n");
  const std::string abs = dir / "c";
  struct Case {
    std::vector<std::string> given;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{"a", "./b", abs}, "a:1\n./b:1\n" + abs + ":1\n"},
      {{"b", "d/", "a", "e"}, "b:1\nd/x:1\nd/y:1\na:1\ne/z:1\n"},
      {{"./d", "a", "a", "c"}, "./d/x:1\n./d/y:1\na:1\nc:1\n"},
      {{"c", "b", "a"}, "c:1\nb:1\na:1\n"},
  };
  for (const Case& c : cases) {
    std::string words;
    for (const std::string& g : c.given) words += " " + Quoted(g);
    const std::string out = Shell("cd " + Quoted(dir.path()) + " && " + Quoted(QMEND_PATH) + " -j1 -c hit" + words);
    EXPECT_EQ(out, c.shown) << words;
  }
}

// Colour comes from the terminal's description; NO_COLOR and TERM=dumb turn the automatic one off.
TEST(QmendFormats, ColourFollowsTheTerminalAndTheEnvironment) {
  TempDir dir;
  WriteFile(dir / "f", "a cat\n");
  const char* savedTerm = std::getenv("TERM");
  const std::string term = savedTerm ? savedTerm : "";
  struct C {
    const char* term;  // nullptr: unset
    const char* noColour;
    const char* when;
    bool onTerminal;
    bool coloured;
  };
  const std::vector<C> table = {
      {"xterm", nullptr, "auto", true, true},   {"xterm", "1", "auto", true, false},
      {"dumb", nullptr, "auto", true, false},   {"xterm", nullptr, "never", true, false},
      {"xterm", nullptr, "auto", false, false}, {"xterm", "1", "always", false, true},
      {nullptr, nullptr, "auto", true, false},
  };
  for (const auto& c : table) {
    if (c.term) ::setenv("TERM", c.term, 1);
    else ::unsetenv("TERM");
    if (c.noColour) ::setenv("NO_COLOR", c.noColour, 1);
    else ::unsetenv("NO_COLOR");
    std::string shown = c.onTerminal ? RunQmendOnTerminal({"--color", c.when, "cat", dir / "f"}, "").screen
                                     : RunQmend({"--color", c.when, "cat", dir / "f"}).out;
    const bool escapes = shown.find('\x1b') != std::string::npos;
    EXPECT_EQ(escapes, c.coloured) << (c.term ? c.term : "(unset)") << " NO_COLOR=" << (c.noColour ? c.noColour : "")
                                   << " " << c.when << "\n" << shown;
    if (c.coloured) {
      EXPECT_NE(shown.find("cat"), std::string::npos);
    }
  }
  ::unsetenv("NO_COLOR");
  if (savedTerm) ::setenv("TERM", term.c_str(), 1);
  else ::unsetenv("TERM");
}

// Every JSON line parses, and the text of each match gives back the file's own bytes at the
// offset it names, invalid UTF-8 and all.
TEST(QmendFormats, JsonLinesParseAndGiveBackTheBytes) {
  if (std::system("python3 -c 1") != 0) GTEST_SKIP() << "needs python3";
  TempDir dir;
  const std::string content =
      std::string("caf\xc3\xa9 \xff\xfe cat\n\xed\xa0\x80 \"q\" \\ \t\x01 cat\xc3\n") + '\0' + "cat\n";
  WriteFile(dir / "f\xe9.txt", content);
  WriteFile(dir / "g.txt", "no\n");
  TempDir work;
  for (const char* pattern : {"(?s).+", "cat|\\xff|\\xc3", "\\n"}) {
    auto r = RunQmend({"--format", "json", pattern, dir.path()});
    ASSERT_EQ(r.status, 0) << r.err;
    WriteFile(work / "out.json", r.out);
    const std::string check =
        "import json, os, sys\n"
        "mine = 0\n"
        "data = open(sys.argv[1], 'rb').read()\n"
        "kinds = []\n"
        "for line in open(sys.argv[2], encoding='utf-8', errors='strict'):\n"
        "    o = json.loads(line)\n"
        "    kinds.append(o['type'])\n"
        "    if o['type'] == 'match' and o['path'].encode('utf-8', 'surrogateescape') == os.fsencode(sys.argv[1]):\n"
        "        mine += 1\n"
        "        got = o['text'].encode('utf-8', 'surrogateescape')\n"
        "        assert got == data[o['offset']:o['offset'] + o['length']], o\n"
        "        assert o['line'] == data[:o['offset']].count(b'\\n') + 1, o\n"
        "        start = data.rfind(b'\\n', 0, o['offset']) + 1\n"
        "        assert o['column'] == o['offset'] - start + 1, o\n"
        "assert kinds[-1] == 'end' and kinds.count('begin') == 3, kinds\n"
        "assert mine > 0\n"
        "print('ok', mine)\n";
    WriteFile(work / "check.py", check);
    const std::string said =
        Shell("python3 " + Quoted(work / "check.py") + " " + Quoted(dir / "f\xe9.txt") + " " + Quoted(work / "out.json") + " 2>&1");
    EXPECT_EQ(said.substr(0, 3), "ok ") << pattern << "\n" << said << r.out;
  }
  // The end line sums the run up; a replacing run names what it changed (the file holds a NUL
  // byte, so it is binary: --binary rewrites it).
  auto r = RunQmend({"--format", "json", "--binary", "-y", "-r", "dog", "cat", dir / "g.txt", dir / "f\xe9.txt"});
  EXPECT_NE(r.out.find("{\"type\":\"replaced\",\"path\":" ), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("{\"type\":\"end\",\"found\":3,\"items_with_matches\":1,\"replaced\":1,\"renamed\":0,\"errors\":0,"
                       "\"cancelled\":false}\n"),
            std::string::npos)
      << r.out;
  auto e = RunQmend({"--format", "json", "x", "/proc/self/mem"});
  EXPECT_EQ(e.status, 2);
  EXPECT_NE(e.out.find("{\"type\":\"error\",\"path\":\"/proc/self/mem\",\"cause\":\"Input/output error\"}\n"), std::string::npos)
      << e.out;
}

std::vector<fs::path> CorpusFiles() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/perl/5.36", ec))
    if (e.is_regular_file() && e.path().extension() == ".pm" && e.file_size() < 60000) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.size() > 6) files.resize(6);
  return files;
}

// As a filter, qmend -r gives standard input's bytes changed as perl -0777 -pe changes them.
TEST(QmendFormats, FilterModeEqualsPerl) {
  const auto files = CorpusFiles();
  if (files.size() < 3 || std::system("perl -e 1") != 0) GTEST_SKIP() << "needs perl and its library";
  struct C {
    const char* pattern;
    const char* replacement;
    const char* flags;
  };
  const C cases[] = {{"sub", "SUB", ""}, {"(\\w+)::(\\w+)", "$2::$1", ""}, {"^\\s*#.*\\n", "", "m"},
                     {"perl", "\\U$&\\E!", "i"}, {"x*", "-", ""}, {"\\n(\\n)+", "\\n$1", ""}};
  TempDir dir;
  for (const auto& file : files) {
    const std::string input = ReadFile(file.string());
    for (const auto& c : cases) {
      const std::string code = std::string("s/") + c.pattern + "/" + c.replacement + "/g" + c.flags;
      const std::string want = Shell("perl -0777 -pe " + Quoted(code) + " < " + Quoted(file.string()));
      for (const char* size : {"65536", "100"}) {
        std::vector<std::string> args = {"--buffer-size", size, "--overlap", "50", "-r", c.replacement};
        if (*c.flags) args.push_back(std::string("-") + c.flags);
        args.push_back(c.pattern);
        auto r = RunQmend(args, input);
        EXPECT_EQ(r.out == want, true) << file << " " << code << " buffer " << size << "\n" << r.err;
        if (want != input) {
          EXPECT_EQ(r.status, 0) << code;
        }
      }
      // "-" names standard input too.
      auto dash = RunQmend({"-r", c.replacement, std::string("-") + (*c.flags ? c.flags : "y"), c.pattern, "-"}, input);
      EXPECT_TRUE(dash.out == want) << code;
    }
  }
  // The bytes pass unchanged where nothing matches: NUL, CR and invalid UTF-8 too.
  const std::string binary("a\0b\r\n\xff\xfe", 8);
  auto same = RunQmend({"-r", "x", "zzz"}, binary);
  EXPECT_EQ(same.out, binary);
  EXPECT_EQ(same.status, 1);
  // A search of standard input prints as grep does.
  auto search = RunQmend({"b"}, "a\nb\nc b\n");
  EXPECT_EQ(search.out, "2:b\n3:c b\n");
  EXPECT_EQ(RunQmend({"-H", "b"}, "b\n").out, "(standard input):1:b\n");
}

TEST(QmendFormats, VersionAndRefusedOptions) {
  auto v = RunQmend({"--version"});
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.substr(0, 6), "qmend ");
  EXPECT_NE(v.out.find("PCRE2 10."), std::string::npos) << v.out;
  EXPECT_NE(v.out.find(", JIT o"), std::string::npos) << v.out;
  TempDir dir;
  WriteFile(dir / "f", "a\n");
  auto m = RunQmend({"-y", "--max-count", "1", "-r", "b", "a", dir / "f"});
  EXPECT_EQ(m.status, 2);
  EXPECT_NE(m.err.find("--max-count"), std::string::npos);
  EXPECT_EQ(RunQmend({"--format", "xml", "a", dir / "f"}).status, 2);
  EXPECT_EQ(RunQmend({"--color", "sometimes", "a", dir / "f"}).status, 2);
  auto twice = RunQmend({"a", "-", dir / "f"});
  EXPECT_EQ(twice.status, 2);
  EXPECT_NE(twice.err.find("must be the only PATH"), std::string::npos);
  EXPECT_EQ(ReadFile(dir / "f"), "a\n");
}

}  // namespace

namespace {

// The count format counts matching lines without assembling any; the grep format assembles each
// line it shows. On random texts, patterns whose matches span lines, end on a line end or are
// empty, and buffers from tiny to the default, both must name the same number of lines.
TEST(QmendFormats, CountEqualsTheLinesTheGrepFormatShows) {
  const std::vector<std::vector<std::string>> patterns = {
      {"a"}, {"a\\nb"}, {"b\\n"}, {"\\n"}, {"a*"}, {"-m", "^"}, {"-m", "$"}, {"-s", "a.{0,5}b"}, {"x|\\na"}};
  const std::vector<std::vector<std::string>> buffers = {{"--buffer-size", "16", "--overlap", "4"}, {}};
  std::mt19937 random(20261222);
  TempDir dir;
  for (int round = 0; round < 6; ++round) {
    std::string text;
    const int size = static_cast<int>(random() % 300);
    for (int i = 0; i < size; ++i) text += "ab\nx"[random() % 4];
    const std::string file = dir / ("f" + std::to_string(round));
    WriteFile(file, text);
    for (const auto& pattern : patterns) {
      for (const auto& buffer : buffers) {
        for (const char* limit : {"", "2"}) {
          std::vector<std::string> common = buffer;
          if (*limit) common.insert(common.end(), {"--max-count", limit});
          common.insert(common.end(), pattern.begin(), pattern.end() - 1);
          common.push_back("--");
          common.push_back(pattern.back());
          common.push_back(file);
          std::vector<std::string> count = {"-c"};
          count.insert(count.end(), common.begin(), common.end());
          std::vector<std::string> grep = {"-n"};
          grep.insert(grep.end(), common.begin(), common.end());
          const auto counted = RunQmend(count);
          const auto shown = RunQmend(grep);
          const size_t lines = static_cast<size_t>(std::count(shown.out.begin(), shown.out.end(), '\n'));
          EXPECT_EQ(counted.out, std::to_string(lines) + "\n")
              << "pattern " << pattern.back() << " limit " << limit << " buffer " << buffer.size() << " text "
              << testing::PrintToString(text);
        }
      }
    }
  }
}

}  // namespace
