/*
 * Runs the engine over the names of files and folders and checks both the report and what lies on
 * the disk afterwards. Most tests go through NameRun, which searches names only: Add creates an
 * entry and lists it as an item, the test scripts its decisions if it needs some, and Body() is
 * compared after the run. A body opens with the item's path and closes with the total and "Done.",
 * so index 1 is the count and index 2 the outcome. The last two tests use ScriptedRun directly,
 * with content searched too, to check how content and name follow each other.
 */
#include <gtest/gtest.h>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Act;
using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

struct NameRun {
  TempDir dir;
  ScriptedRun r;
  NameRun(const char* pattern, const char* replacement) {
    r.options.inContent = 0;
    r.options.inFileNames = 1;
    r.options.inDirNames = 1;
    r.options.pattern = pattern;
    r.options.replacement = replacement;
  }
  // Writes the original name into the file, so that a test can tell after a rename which file it
  // finds under a name. Items are listed in the order they are added.
  std::string Add(const std::string& name, bool directory = false) {
    std::string p = dir / name;
    if (directory) MakeDir(p); else WriteFile(p, "content of " + name);
    r.items.paths.push_back(p);
    return p;
  }
};

TEST(NameEngine, RenamesInPlaceAndReports) {
  NameRun n("old", "new");
  std::string item = n.Add("old_report.txt");
  ASSERT_TRUE(n.r.Run());
  EXPECT_EQ(n.r.Body(), (std::vector<std::string>{item, "found in filename: 1", "  renamed.", "Total found: 1", "Done."}));
  EXPECT_FALSE(Exists(item));
  // The text still says "old": with content search off, only the name changes.
  EXPECT_EQ(ReadFile(n.dir / "new_report.txt"), "content of old_report.txt");
}

TEST(NameEngine, DecisionsPerOccurrence) {
  struct D {
    const char* name;
    const char* pattern;
    const char* replacement;
    // One answer for each occurrence, in order. The rows with an empty list show that occurrences
    // without a scripted answer are accepted.
    std::deque<Act> acts;
    const char* result;  // the name afterwards
    std::vector<std::string> lines;
  };
  // Skipping each occurrence still reports "renamed.", with the name as it was, while SkipFile
  // also drops the replacement accepted before it. Cancel stops at the first occurrence, so the
  // count is 1. The pattern x* matches the empty text at positions 0 to 3 of "abc", hence four
  // dashes. Of "a/b/new.txt" only the part after the last slash becomes the name.
  const std::vector<D> table = {
      {"ab_ab", "ab", "X", {Act::Skip, Act::Accept}, "ab_X", {"found in filename: 2", "  renamed."}},
      {"ab_ab", "ab", "X", {Act::All}, "X_X", {"found in filename: 2", "  renamed."}},
      {"ab_ab", "ab", "X", {Act::Skip, Act::Skip}, "ab_ab", {"found in filename: 2", "  renamed."}},
      {"ab_ab", "ab", "X", {Act::Accept, Act::SkipFile}, "ab_ab", {"found in filename: 2", "  skipped"}},
      {"ab_ab", "ab", "X", {Act::Cancel}, "ab_ab", {"found in filename: 1", "  skipped"}},
      {"report.txt", "txt$", "md", {}, "report.md", {"found in filename: 1", "  renamed."}},
      {"abc", "x*", "-", {}, "-a-b-c-", {"found in filename: 4", "  renamed."}},
      {"old.txt", "old", "a/b/new", {}, "new.txt", {"found in filename: 1", "  renamed."}},
      {"hello", "(l+)", "\\U$1", {}, "heLLo", {"found in filename: 1", "  renamed."}},
  };
  for (const auto& d : table) {
    NameRun n(d.pattern, d.replacement);
    std::string item = n.Add(d.name);
    n.r.acts = d.acts;
    ASSERT_TRUE(n.r.Run());
    std::vector<std::string> body = {item};
    body.insert(body.end(), d.lines.begin(), d.lines.end());
    std::vector<std::string> got = n.r.Body();
    ASSERT_GE(got.size(), 2u);
    got.resize(got.size() - 2);
    EXPECT_EQ(got, body) << d.name << " " << d.pattern;
    EXPECT_TRUE(Exists(n.dir / d.result)) << d.name << " -> " << d.result;
  }
}

TEST(NameEngine, NeverReplacesAnExistingEntry) {
  NameRun n("old", "new");
  std::string item = n.Add("old.txt");
  // Lies in the folder without being an item, so the run meets it only as a name already taken.
  WriteFile(n.dir / "new.txt", "precious");
  ASSERT_TRUE(n.r.Run());
  EXPECT_EQ(n.r.Body()[2], "  renamimg error");
  EXPECT_EQ(ReadFile(n.dir / "new.txt"), "precious");
  EXPECT_EQ(ReadFile(item), "content of old.txt");
}

TEST(NameEngine, EmptyNewNameLeavesTheItem) {
  // The pattern takes in the whole name and leaves nothing of it, and an entry cannot have an
  // empty name.
  NameRun n(".*", "");
  std::string item = n.Add("whole");
  ASSERT_TRUE(n.r.Run());
  EXPECT_EQ(n.r.Body()[2], "  renamimg error");
  EXPECT_TRUE(Exists(item));
}

TEST(NameEngine, DirectoriesAndSearchOnly) {
  NameRun n("old", "new");
  std::string d = n.Add("old_dir", true);
  n.r.items.paths.back() += "/";  // a dropped folder may carry its separator
  // Matches the pattern but is not listed as an item, so it keeps its name and only moves along
  // with its folder.
  WriteFile(d + "/old_inside", "x");
  ASSERT_TRUE(n.r.Run());
  EXPECT_EQ(n.r.Body()[1], "found in filename: 1");
  EXPECT_EQ(n.r.Body()[2], "  renamed.");
  EXPECT_TRUE(Exists(n.dir / "new_dir/old_inside"));

  NameRun s("old", "new");
  std::string f = s.Add("old.txt");
  s.r.options.searchOnly = 1;
  ASSERT_TRUE(s.r.Run());
  EXPECT_EQ(s.r.Body(), (std::vector<std::string>{f, "found in filename: 1", "Total found: 1", "Done."}));
  EXPECT_TRUE(Exists(f));
}

TEST(NameEngine, ContentThenNameThenDirectory) {
  TempDir dir;
  ScriptedRun r;
  r.options.inFileNames = 1;
  r.options.inDirNames = 1;
  r.options.pattern = "ab";
  r.options.replacement = "X";
  r.settings.acceptAllAtStart = true;
  std::string file = dir / "ab.txt";
  WriteFile(file, "ab ab");
  std::string sub = dir / "ab";
  MakeDir(sub);
  // Lives in a folder renamed earlier in the run: it went with the folder, so it gives its path
  // line and nothing else, and is no failure.
  std::string vanished = sub + "/inner";
  WriteFile(vanished, "");
  // The order matters: by the time the third item's turn comes, "ab" has become "X" and the path
  // "ab/inner" no longer exists. The total of 4 is two occurrences in the content, one in the
  // file's name and one in the folder's.
  r.items.paths = {file, sub, vanished};
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(r.Body(), (std::vector<std::string>{file, "  found in content: 2", "  file replaced.",
                                               "found in filename: 1", "  renamed.", sub, "found in filename: 1",
                                               "  renamed.", vanished, "Total found: 4", "Done."}));
  EXPECT_TRUE(r.run.Failures().empty());
  EXPECT_EQ(ReadFile(dir / "X.txt"), "X X");
  EXPECT_TRUE(Exists(dir / "X/inner"));
}

TEST(NameEngine, CancelDuringContentLeavesNameUnsearched) {
  TempDir dir;
  ScriptedRun r;
  r.options.inFileNames = 1;
  r.options.pattern = "a";
  r.options.replacement = "b";
  std::string file = dir / "a.txt";
  WriteFile(file, "a");
  r.items.paths = {file};
  r.acts = {Act::Cancel};
  ASSERT_TRUE(r.Run());
  // The name "a.txt" does contain the pattern, but after the cancel it is reported as not found
  // and adds nothing to the total.
  EXPECT_EQ(r.Body(), (std::vector<std::string>{file, "  found in content: 1", "  file skipped.",
                                               "  pattern not found in filename", "Total found: 1", "Done."}));
}

}  // namespace
