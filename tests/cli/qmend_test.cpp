#include <sys/stat.h>

#include <gtest/gtest.h>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::TempDir;
using qm::test::WriteFile;

const std::string kHeader =
    "------------------------------------------------------------------   Report   "
    "------------------------------------------------------------------\n";

std::string Report(const std::vector<std::string>& body) {
  std::string r = kHeader + "Process started...\n";
  for (const auto& line : body) r += line + "\n";
  return r + "Done.\n";
}

TEST(Qmend, HelpStatesTheConventions) {
  auto o = RunQmend({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("case-sensitive unless -i"), std::string::npos);
  EXPECT_NE(o.out.find("Exit status: 0 when something was found, 1 when nothing was, 2 on an error."),
            std::string::npos);
}

TEST(Qmend, ExitStatusAndErrors) {
  TempDir dir;
  WriteFile(dir / "f", "qmend is cool\n");
  struct C {
    std::vector<std::string> args;
    int status;
    std::string err;  // expected in standard error
  };
  const std::vector<C> table = {
      {{"qmend", dir / "f"}, 0, ""},
      {{"nothing", dir / "f"}, 1, ""},
      {{"QMEND", dir / "f"}, 1, ""},  // case-sensitive by default
      {{"-i", "QMEND", dir / "f"}, 0, ""},
      {{"a(", dir / "f"}, 2, "Regexp error!\n"},
      {{"--buffer-size", "512", "--overlap", "512", "x", dir / "f"}, 2, "Buffer size must be greater than overlap!\n"},
      {{"--buffer-size", "many", "x", dir / "f"}, 2, "qmend: "},
      {{"--frobnicate", "x", dir / "f"}, 2, "qmend: "},
      {{}, 2, "qmend: "},
      {{"x"}, 2, "No file choosen!\n"},
      {{"", dir / "f"}, 2, "No phrase choosen!\n"},
      {{"qmend", dir / "f", dir / "missing"}, 2, "qmend: " + dir / "missing" + ": No such file or directory\n"},
      {{"-y", "-r", "$5", "qmend", dir / "f"}, 2, "Error in the replacement text!\n"},
  };
  for (const auto& c : table) {
    auto o = RunQmend(c.args);
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    EXPECT_EQ(o.status, c.status) << shown;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << shown << "\nstderr: " << o.err;
  }
  EXPECT_EQ(ReadFile(dir / "f"), "qmend is cool\n");
}

TEST(Qmend, SearchReportOnStandardOutput) {
  TempDir dir;
  WriteFile(dir / "a.txt", "qmend is cool, qmend  is  cool\n");
  WriteFile(dir / "b.txt", "nothing here\n");
  MakeDir(dir / "sub");
  // Relative paths become absolute; a path given twice is taken once.
  auto o = RunQmend({"qmend +is +cool", dir / "a.txt", dir / "b.txt", dir / "a.txt", dir / "sub", dir / "sub/"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Report({dir / "a.txt", "  found in content: 2", dir / "b.txt", "  pattern not found in content",
                           dir / "sub", dir / "sub/", "Total found: 2"}));
  EXPECT_EQ(o.err, "");
}

TEST(Qmend, ReplacingNeedsSomeoneToConfirm) {
  TempDir dir;
  WriteFile(dir / "f", "a a\n");
  auto refused = RunQmend({"-r", "b", "a", dir / "f"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(ReadFile(dir / "f"), "a a\n");

  auto yes = RunQmend({"--yes", "-r", "b", "a", dir / "f"});
  EXPECT_EQ(yes.status, 0);
  EXPECT_EQ(yes.out, Report({dir / "f", "  found in content: 2", "  file replaced.", "Total found: 2"}));
  EXPECT_EQ(ReadFile(dir / "f"), "b b\n");
}

TEST(Qmend, NamesAndDirectories) {
  TempDir dir;
  MakeDir(dir / "old_dir");
  WriteFile(dir / "old_file.txt", "old content");
  auto o = RunQmend({"-y", "--names", "--dirs", "-r", "new", "old", dir / "old_file.txt", dir / "old_dir"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, Report({dir / "old_file.txt", "found in filename: 1", "  renamed.", dir / "old_dir",
                           "found in filename: 1", "  renamed.", "Total found: 2"}));
  EXPECT_EQ(ReadFile(dir / "new_file.txt"), "old content");  // --names alone leaves the content
  EXPECT_TRUE(Exists(dir / "new_dir"));
}

TEST(Qmend, OptionsReachThePattern) {
  TempDir dir;
  struct C {
    std::vector<std::string> flags;
    std::string content, expected;
  };
  const std::vector<C> table = {
      {{"-w"}, "cat concat cat", "X concat X"},
      {{"-i"}, "Cat CAT", "X X"},
      {{"-m"}, "cat\ncat", "X\nX"},
      {{"-s"}, "c\nt", "X"},
      {{"-x"}, "cat", "X"},
  };
  for (const auto& c : table) {
    WriteFile(dir / "f", c.content);
    std::string pattern = c.flags[0] == "-m" ? "^cat" : c.flags[0] == "-s" ? "c.t" : c.flags[0] == "-x" ? "c a t # x" : "cat";
    std::vector<std::string> args = c.flags;
    args.insert(args.end(), {"-y", "-r", "X", pattern, dir / "f"});
    auto o = RunQmend(args);
    EXPECT_EQ(o.status, 0) << c.flags[0] << o.err;
    EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.flags[0];
  }
}

TEST(Qmend, FileSizeLimitIsAWriteError) {
  TempDir dir;
  std::string content(300000, 'a');
  WriteFile(dir / "f", content);
  auto o = RunQmend({"-y", "-r", "b", "a", dir / "f"}, "", 65536);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.out.find("  file write error\n"), std::string::npos) << o.out << o.err;
  EXPECT_EQ(ReadFile(dir / "f"), content);
  EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
}

// --- on a terminal ---

TEST(QmendTerminal, EachKeyDecidesItsOccurrence) {
  struct C {
    std::string keys;  // the two questions, then one per occurrence
    std::string expected;
    std::string lastLine;
  };
  const std::vector<C> table = {
      {"yyyny", "X a X\n", "Total found: 3"},
      {"yyya", "X X X\n", "Total found: 3"},
      {"yynnn", "a a a\n", "Total found: 3"},
      {"yyyf", "a a a\n", "Total found: 2"},
      {"yyq", "a a a\n", "Total found: 1"},
      {"n", "a a a\n", ""},
      {"yn", "a a a\n", ""},
  };
  for (const auto& c : table) {
    TempDir dir;
    WriteFile(dir / "f", "a a a\n");
    auto o = RunQmendOnTerminal({"-r", "X", "a", dir / "f"}, c.keys);
    EXPECT_EQ(ReadFile(dir / "f"), c.expected) << c.keys << "\n" << o.screen;
    EXPECT_TRUE(o.restored) << c.keys;
    if (!c.lastLine.empty()) {
      EXPECT_NE(o.screen.find(c.lastLine), std::string::npos) << c.keys << "\n" << o.screen;
      EXPECT_EQ(o.status, 0);
    } else {
      EXPECT_EQ(o.status, 1) << c.keys;  // declined: nothing found
    }
    EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
  }
}

TEST(QmendTerminal, ShowsTheOccurrenceHighlighted) {
  TempDir dir;
  WriteFile(dir / "f", "before qmend is cool after\n");
  auto o = RunQmendOnTerminal({"-i", "QMEND IS COOL", dir / "f"}, "yy");
  EXPECT_EQ(o.status, 0);
  // A search asks only whether to start.
  EXPECT_EQ(o.screen.find("Warning!"), std::string::npos);
  EXPECT_NE(o.screen.find("Start search/replace? [y/n] "), std::string::npos);
  EXPECT_NE(o.screen.find("before \x1b[7mqmend is cool\x1b[0m after"), std::string::npos) << o.screen;
  EXPECT_NE(o.screen.find("-- y go on"), std::string::npos);
  EXPECT_NE(o.screen.find("  found in content: 1"), std::string::npos);
}

TEST(QmendTerminal, SkipFileGoesOnWithTheNextFile) {
  TempDir dir;
  WriteFile(dir / "f1", "a a\n");
  WriteFile(dir / "f2", "a\n");
  auto o = RunQmendOnTerminal({"-r", "X", "a", dir / "f1", dir / "f2"}, "yyfy");
  EXPECT_EQ(ReadFile(dir / "f1"), "a a\n");
  EXPECT_EQ(ReadFile(dir / "f2"), "X\n");
  EXPECT_NE(o.screen.find("  file skipped."), std::string::npos);
  EXPECT_NE(o.screen.find("  file replaced."), std::string::npos);
}

TEST(QmendTerminal, NamesAreConfirmedToo) {
  TempDir dir;
  WriteFile(dir / "old_a.txt", "old");
  WriteFile(dir / "old_b.txt", "old");
  auto o = RunQmendOnTerminal({"--names", "-r", "new", "old", dir / "old_a.txt", dir / "old_b.txt"}, "yyyn");
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(Exists(dir / "new_a.txt"));
  EXPECT_TRUE(Exists(dir / "old_b.txt"));  // skipped: keeps its own name
  EXPECT_EQ(ReadFile(dir / "new_a.txt"), "old");
  EXPECT_NE(o.screen.find("Replace this occurence?"), std::string::npos);
}

TEST(QmendTerminal, ProgressOnStandardErrorWithoutQuestions) {
  TempDir dir;
  WriteFile(dir / "f", "a");
  auto o = RunQmendOnTerminal({"--yes", "a", dir / "f"}, "");
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.screen.find("1 of 1 items"), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find("[y/n]"), std::string::npos);
  EXPECT_NE(o.screen.find("  found in content: 1"), std::string::npos);
}

TEST(QmendTerminal, CtrlCCancelsTheRunCleanly) {
  TempDir dir;
  WriteFile(dir / "f", "a a\n");
  WriteFile(dir / "g", "a\n");
  auto o = RunQmendOnTerminal({"-r", "X", "a", dir / "f", dir / "g"}, "yy\x03");
  EXPECT_EQ(o.status, 130);
  EXPECT_TRUE(o.restored);
  EXPECT_EQ(ReadFile(dir / "f"), "a a\n");
  EXPECT_EQ(ReadFile(dir / "g"), "a\n");
  EXPECT_NE(o.screen.find("  file skipped."), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find(dir / "g"), std::string::npos);  // the run ended with the first file
  EXPECT_FALSE(Exists(dir / "quillmendtmp.vek"));
}

}  // namespace
