// What a replacing run prints by default: a line for each file it changed (PATH: N replaced) and
// each rename (OLD → NEW), its failures on standard error only, and one closing line with the
// counts; beside sd, which changes the same bytes and prints nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::MakeDir;
using qm::test::Quoted;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

const std::string kArrow = " \u2192 ";

TEST(ReplaceOutput, ALinePerChangeAndTheCounts) {
  TempDir dir;
  MakeDir(dir / "t");
  WriteFile(dir / "t/one", "foo\n");
  WriteFile(dir / "t/two", "foo foo\nbar\n");
  WriteFile(dir / "t/none", "bar\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string t = dir / "t";
  const std::vector<Case> cases = {
      {{"--no-undo", "-r", "X", "foo", t + "/one"}, t + "/one: 1 replaced\n1 file changed, 1 occurrence, 0 errors\n"},
      {{"-r", "Y", "X", t + "/one", t + "/none"},
       t + "/one: 1 replaced\n1 file changed, 1 occurrence, 0 errors; qmend --undo takes it back\n"},
      {{"-r", "Z", "foo", t + "/two", t + "/none"},
       t + "/two: 2 replaced\n1 file changed, 2 occurrences, 0 errors; qmend --undo takes it back\n"},
      // Nothing found: nothing to take back.
      {{"-r", "Z", "nowhere", t}, "0 files changed, 0 occurrences, 0 errors\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--yes", "--no-fsync"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = RunQmend(args);
    EXPECT_EQ(o.out, c.out) << c.args[c.args.size() - 2];
    // The closing line says how to take the run back: standard error has nothing to add.
    EXPECT_EQ(o.err, "") << c.args[c.args.size() - 2];
  }
  EXPECT_EQ(ReadFile(dir / "t/one"), "Y\n");
  EXPECT_EQ(ReadFile(dir / "t/two"), "Z Z\nbar\n");

  // Renames, and a file both rewritten and renamed: its content line, then its new name.
  WriteFile(dir / "t/foo_c", "foo\n");
  auto renamed = RunQmend({"--yes", "--no-undo", "--names", "--content", "-r", "bar", "foo", t + "/foo_c"});
  EXPECT_EQ(renamed.out, t + "/foo_c: 1 replaced\n" + t + "/foo_c" + kArrow + t +
                             "/bar_c\n1 file changed, 1 renamed, 2 occurrences, 0 errors\n");
  EXPECT_EQ(ReadFile(dir / "t/bar_c"), "bar\n");
  // --format report is the report, as before.
  auto report = RunQmend({"--yes", "--no-undo", "--format", "report", "-r", "b", "bar", t + "/bar_c"});
  EXPECT_NE(report.out.find("  file replaced.\nTotal found: 1\nDone.\n"), std::string::npos) << report.out;
}

TEST(ReplaceOutput, FailuresGoToStandardErrorAndCount) {
  TempDir dir;
  WriteFile(dir / "old.txt", "1");
  WriteFile(dir / "new.txt", "2");
  WriteFile(dir / "old_b.txt", "3");
  auto o = RunQmend({"--yes", "--no-undo", "--names", "-r", "new", "old", dir / "old.txt", dir / "old_b.txt"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.out, dir / "old_b.txt" + kArrow + dir / "new_b.txt" + "\n0 files changed, 1 renamed, 1 occurrence, 1 error\n");
  EXPECT_EQ(o.err, "qmend: " + dir / "old.txt" + ": the new name new.txt is taken\n");
  EXPECT_EQ(ReadFile(dir / "old.txt"), "1");
  EXPECT_EQ(ReadFile(dir / "new.txt"), "2");
}

// Only the occurrences the user took count, and only in a file that was changed.
TEST(ReplaceOutput, TheCountsAreWhatWasAnswered) {
  TempDir dir;
  WriteFile(dir / "f", "a a a\n");
  WriteFile(dir / "g", "a\n");
  // The two questions, then y n y for f and f (skip the file) for g.
  auto o = RunQmendOnTerminal({"--no-undo", "--color", "never", "-r", "X", "a", dir / "f", dir / "g"}, "yyynyf");
  EXPECT_EQ(ReadFile(dir / "f"), "X a X\n");
  EXPECT_EQ(ReadFile(dir / "g"), "a\n");
  EXPECT_NE(o.screen.find(dir / "f" + ": 2 replaced\r\n"), std::string::npos) << o.screen;
  EXPECT_EQ(o.screen.find(dir / "g" + ": "), std::string::npos) << o.screen;
  EXPECT_NE(o.screen.find("1 file changed, 2 occurrences, 0 errors\r\n"), std::string::npos) << o.screen;
}

// sd changes the same bytes and says nothing; qmend names exactly the files that changed, each
// with the number of occurrences perl counts in it.
TEST(ReplaceOutput, NamesWhatSdChanges) {
  TempDir dir;
  MakeDir(dir / "ours");
  const std::vector<std::pair<std::string, std::string>> files = {
      {"a.py", "import os\nos.path.join(a, b)\n"}, {"b.py", "x = 1\n"}, {"c.py", "os os os\n"}};
  for (const auto& [name, text] : files) WriteFile(dir / ("ours/" + name), text);
  fs::copy(dir / "ours", dir / "sd", fs::copy_options::recursive);
  auto o = RunQmend({"--yes", "--no-undo", "-j", "1", "-r", "OS", "\\bos\\b", dir / "ours"});
  EXPECT_EQ(o.status, 0) << o.err;
  std::string expected;
  int changed = 0, occurrences = 0;
  for (const auto& [name, text] : files) {
    const int n = std::stoi(Shell("printf %s " + Quoted(text) + " | perl -ne '$n += () = /\\bos\\b/g; END { print $n + 0 }'"));
    if (n == 0) continue;
    ++changed;
    occurrences += n;
    expected += dir / ("ours/" + name) + ": " + std::to_string(n) + " replaced\n";
  }
  expected += std::to_string(changed) + " files changed, " + std::to_string(occurrences) + " occurrences, 0 errors\n";
  EXPECT_EQ(o.out, expected);
  if (Shell("command -v sd 2>/dev/null").empty()) return;
  int status = -1;
  const std::string sdOut = Shell("cd " + Quoted(dir / "sd") + " && sd '\\bos\\b' OS a.py b.py c.py", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(sdOut, "");
  for (const auto& [name, text] : files) EXPECT_EQ(ReadFile(dir / ("ours/" + name)), ReadFile(dir / ("sd/" + name))) << name;
}

}  // namespace

namespace {

// The PATH:LINE lines a screen shows above the occurrences, in order.
std::vector<std::string> PlacesShown(const std::string& screen, const std::string& path) {
  std::vector<std::string> places;
  for (size_t at = 0; (at = screen.find("\r\n" + path + ":", at)) != std::string::npos;) {
    at += 2;
    places.push_back(screen.substr(at, screen.find("\r\n", at) - at));
  }
  return places;
}

// Each occurrence asked is named by its PATH:LINE, the line grep -n gives it, wherever the read
// buffer's edges fall; f and q leave the whole file as it was, what y took in it too.
TEST(ReplaceOutput, ThePromptNamesThePlaceAndTheKeysTheirEffect) {
  TempDir dir;
  std::string text;
  for (int i = 1; i <= 40; ++i) text += (i % 13 == 0 ? "a foo line " : "a line ") + std::to_string(i) + "\n";
  WriteFile(dir / "f", text);
  const std::string grep = Shell("grep -n foo " + Quoted(dir / "f") + " | cut -d: -f1");
  std::vector<std::string> expected;
  for (size_t at = 0; at < grep.size(); at = grep.find('\n', at) + 1)
    expected.push_back(dir / "f" + ":" + grep.substr(at, grep.find('\n', at) - at));
  ASSERT_EQ(expected.size(), 3u);
  for (const char* size : {"65536", "16"}) {
    // y for the first, f at the second: nothing of the file is replaced.
    auto o = RunQmendOnTerminal({"--no-undo", "--color", "never", "--buffer-size", size, "--overlap", "4", "-r", "X",
                                 "foo", dir / "f"},
                                "yyyf");
    EXPECT_EQ(ReadFile(dir / "f"), text) << size;
    EXPECT_EQ(PlacesShown(o.screen, dir / "f"), std::vector<std::string>(expected.begin(), expected.begin() + 2))
        << size << "\n" << o.screen;
    EXPECT_NE(o.screen.find("f leave the rest of this file and the whole file as it was"), std::string::npos);
    EXPECT_NE(o.screen.find("q cancel the run: this file too stays as it was"), std::string::npos);
  }
  // All three asked, the last one quit: the file is as it was, the one before it changed.
  WriteFile(dir / "e", "foo\n");
  auto quit = RunQmendOnTerminal({"--no-undo", "--color", "never", "-r", "X", "foo", dir / "e", dir / "f"}, "yyyyyq");
  EXPECT_EQ(ReadFile(dir / "e"), "X\n");
  EXPECT_EQ(ReadFile(dir / "f"), text);
  EXPECT_EQ(PlacesShown(quit.screen, dir / "f"), expected) << quit.screen;
  EXPECT_NE(quit.screen.find("\r\n" + dir / "e:1\r\n"), std::string::npos) << quit.screen;
}

}  // namespace
