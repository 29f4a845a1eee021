/*
 * Exercises the item-list code in-process, from command-line options through path expansion to
 * listing, wiping and parameter files. Options are parsed into an ItemsOptions, which steers the
 * expansion of paths in a temporary tree, and the result is compared with fixed lists or with what
 * find prints. The listing and wiping tests first fill a CItemList with TakeInPaths and then hand
 * it on. Order matters in these checks: an entry has to come before the directory holding it, or a
 * wipe would reach a folder that still has contents.
 */
#include "items_cli.h"

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <set>

#include "support/frontend_script.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::cli::ItemsOptions;
using qm::test::MakeDir;
using qm::test::TempDir;
using qm::test::WriteFile;

// Runs the real option declarations over args and fills o. Returns 0 on success, otherwise the
// exit code carried by the parser's exception, so a test can check refusals without ending the
// process.
int Parse(std::vector<std::string> args, ItemsOptions& o) {
  CLI::App app("qmend");
  qm::cli::AddItemsOptions(app, o);
  // CLI11 takes argv[0] as the program name and does not parse it; without this entry the first
  // option would be swallowed.
  args.insert(args.begin(), "qmend");
  std::vector<const char*> argv;
  // The pointers refer into the strings of args, so args must not change or grow from here until
  // the parse is over.
  for (auto& a : args) argv.push_back(a.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    return e.get_exit_code();
  }
  return 0;
}

// Output of a shell command, one element per line without its newline. The result is empty when
// the pipe cannot be opened, and a line longer than 8191 bytes would arrive in several pieces.
std::vector<std::string> Lines(const std::string& command) {
  std::vector<std::string> out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[8192];
  while (std::fgets(buf, sizeof buf, p)) {
    std::string line(buf);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    out.push_back(line);
  }
  ::pclose(p);
  return out;
}

TEST(ItemsOptions, DefaultsAreThePagesAndSwitchesTurnThem) {
  ItemsOptions o;
  ASSERT_EQ(Parse({}, o), 0);
  // A default-constructed CExpandSettings is the reference, so the test follows a changed default
  // instead of repeating its value.
  CExpandSettings s = qm::cli::ExpandSettingsOf(o);
  CExpandSettings page;
  EXPECT_EQ(s.expandDepth, page.expandDepth);
  EXPECT_EQ(s.expandDirs, page.expandDirs);
  EXPECT_EQ(s.expandFiles, page.expandFiles);
  EXPECT_EQ(s.nameFilterIgnoreCase, page.nameFilterIgnoreCase);
  EXPECT_EQ(s.extFilterIgnoreCase, page.extFilterIgnoreCase);
  EXPECT_EQ(s.nameFilterWholeWord, page.nameFilterWholeWord);
  EXPECT_FALSE(o.list || o.wipe);

  ItemsOptions p;
  ASSERT_EQ(Parse({"--depth", "-1", "--collect", "files", "--name-filter", "main", "--name-whole-word",
                   "--name-match-case", "--ext-filter", "^h", "--ext-whole-word", "--list"},
                  p),
            0);
  s = qm::cli::ExpandSettingsOf(p);
  EXPECT_EQ(s.expandDepth, -1);
  EXPECT_EQ(s.expandDirs, 0);
  EXPECT_EQ(s.expandFiles, 1);
  // Whole-word matching is expressed by anchoring the pattern: main becomes ^main$. The extension
  // filter below already starts with ^, which is not doubled: ^h becomes ^h$.
  EXPECT_EQ(s.nameFilter, "^main$");
  EXPECT_EQ(s.nameFilterIgnoreCase, 0);
  EXPECT_EQ(s.extFilter, "^h$");
  // --name-match-case affects the name filter alone; the extension filter keeps ignoring case.
  EXPECT_EQ(s.extFilterIgnoreCase, 1);
  EXPECT_TRUE(p.list);

  // One bad value per case: an unknown word, a depth below -1, a depth above the upper limit, and
  // text where a number belongs.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--collect", "all"}, {"--depth", "-2"}, {"--depth", "1000001"}, {"--depth", "x"}}) {
    ItemsOptions q;
    EXPECT_NE(Parse(bad, q), 0) << bad[0] << " " << bad[1];
  }
}

TEST(ItemsCli, DotArgumentsNameTheirDirectory) {
  TempDir t;
  MakeDir(t / "a/b");
  // The working directory belongs to the whole process, so it is saved here and put back at the
  // end; later tests would otherwise start in a deleted folder.
  auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(t / "a/b");
  // Resolved, because the current directory is reported without symbolic links while the temporary
  // path may contain some.
  std::string real = std::filesystem::canonical(t.path()).string();
  EXPECT_EQ(qm::cli::ArgumentPath("."), real + "/a/b");
  EXPECT_EQ(qm::cli::ArgumentPath(".."), real + "/a");
  // Written once, as the drop writes it: "x/.." goes where x is a folder, and stays where x is
  // missing (the path names nothing).
  EXPECT_EQ(qm::cli::ArgumentPath("x/../y"), real + "/a/b/x/../y");
  MakeDir(t / "a/b/x");
  EXPECT_EQ(qm::cli::ArgumentPath("x/../y"), real + "/a/b/y");
  // The leading dot, the doubled slash and the trailing slash all go, although y does not exist.
  EXPECT_EQ(qm::cli::ArgumentPath("./y//z/"), real + "/a/b/y/z");
  EXPECT_EQ(qm::cli::ArgumentPath("/abs"), "/abs");
  std::filesystem::current_path(cwd);
}

// The expansion lists what find lists, each directory after everything inside it.
TEST(ItemsCli, ExpansionMatchesFindOnARandomTree) {
  TempDir t;
  // The fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
  std::mt19937 rng(3);
  std::vector<std::string> dirs = {t / "R"};
  MakeDir(dirs[0]);
  for (int k = 0; k < 300; ++k) {
    std::string parent = dirs[rng() % dirs.size()];
    std::string name = std::string(1, "aZ_.b-"[rng() % 6]) + std::to_string(rng() % 50) + (rng() % 4 ? ".txt" : "");
    std::string path = parent + "/" + name;
    // Names are drawn from a small set and can collide; writing over an existing entry could put a
    // file where a folder already is.
    if (qm::test::Exists(path)) continue;
    if (rng() % 4 == 0) {
      MakeDir(path);
      // New folders become possible parents, which is how the tree gains depth.
      dirs.push_back(path);
    } else {
      WriteFile(path, "x");
    }
  }
  // A link back to the root would make a walk that follows links go round in circles. Both links,
  // the dangling one included, are expected as plain entries, as find lists them.
  std::filesystem::create_symlink(t / "R", dirs.back() + "/loop");
  std::filesystem::create_symlink(t / "nowhere", t / "R/dangling");
  std::vector<std::string> problems;
  std::vector<std::string> items = qm::cli::ExpandPaths({t / "R"}, ItemsOptions{}, &problems);
  EXPECT_TRUE(problems.empty());
  std::vector<std::string> found = Lines("find '" + t / "R" + "'");
  EXPECT_EQ(std::set<std::string>(items.begin(), items.end()), std::set<std::string>(found.begin(), found.end()));
  // The sets ignore repeats, so the sizes are compared too: an entry listed twice shows up only
  // here.
  EXPECT_EQ(items.size(), found.size());
  for (size_t i = 0; i < items.size(); ++i) {
    for (size_t j = i + 1; j < items.size(); ++j) {
      // rfind from position 0 is a prefix test. The added slash keeps a1 from counting as the
      // parent of a10.
      ASSERT_NE(items[j].rfind(items[i] + "/", 0), 0u) << items[i] << " comes before its entry " << items[j];
    }
  }
  // Depth 0 keeps the list as given.
  ItemsOptions flat;
  flat.depth = 0;
  // The same path given twice is kept once.
  EXPECT_EQ(qm::cli::ExpandPaths({t / "R", t / "R"}, flat), std::vector<std::string>{t / "R"});
  // A missing path is reported and left out.
  problems.clear();
  EXPECT_TRUE(qm::cli::ExpandPaths({t / "missing"}, flat, &problems).empty());
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("missing: No such file or directory"), std::string::npos);
}

// The walk's rules belong to what the list is for: a run walks with them but searches binary
// files, --list leaves those out too, and a wipe (or the list of what it destroys) walks
// everything, whatever the options say.
TEST(ItemsCli, EachPurposeWalksWithItsOwnRules) {
  TempDir t;
  const std::string root = t / "R";
  MakeDir(root + "/.git");
  WriteFile(root + "/.git/HEAD", "ref: refs/heads/main\n");
  WriteFile(root + "/.gitignore", "ignored.txt\n");
  WriteFile(root + "/ignored.txt", "i");
  // The length is given because construction from a plain literal would stop at the zero byte and
  // leave just "b", a text file.
  WriteFile(root + "/bin", std::string("b\0n", 3));
  WriteFile(root + "/main.c", "c");
  const std::vector<std::string> everything = {".git/HEAD", ".git", ".gitignore", "bin", "ignored.txt", "main.c", ""};
  ItemsOptions defaults, binary, restricted;
  binary.binary = true;
  // For a list these restrictions leave only main.c and the root; the wipe cases pass the same
  // options and still expect all seven entries.
  restricted.skipHidden = true;
  restricted.globs = {"*.c"};
  restricted.excludeDirs = {".git"};
  using qm::Purpose;
  struct Case {
    Purpose purpose;
    const ItemsOptions* options;
    std::vector<std::string> expected;  // below root, "" for root
  };
  const std::vector<Case> cases = {
      {Purpose::Search, &defaults, {".gitignore", "bin", "main.c", ""}},
      {Purpose::Replace, &defaults, {".gitignore", "bin", "main.c", ""}},
      {Purpose::DryRun, &defaults, {".gitignore", "bin", "main.c", ""}},
      {Purpose::List, &defaults, {".gitignore", "main.c", ""}},
      {Purpose::List, &binary, {".gitignore", "bin", "main.c", ""}},
      {Purpose::List, &restricted, {"main.c", ""}},
      {Purpose::Wipe, &defaults, everything},
      {Purpose::Wipe, &restricted, everything},
      {Purpose::ListWipe, &defaults, everything},
      {Purpose::ListWipe, &restricted, everything},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.purpose));
    qm::cli::CItemList list;
    std::vector<std::string> problems;
    qm::cli::TakeInPaths(list, {root}, *c.options, c.purpose, &problems);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
    std::vector<std::string> expected;
    for (const std::string& below : c.expected) expected.push_back(below.empty() ? root : root + "/" + below);
    // Compared as vectors, so the order counts as well: .git/HEAD before .git, and the root last.
    EXPECT_EQ(list.Items(), expected);
  }
  ItemsOptions wipe = restricted, listWipe = restricted;
  wipe.wipe = listWipe.wipe = listWipe.list = true;
  // With neither list nor wipe set the purpose is List; wipe alone gives Wipe, and both together
  // give ListWipe.
  EXPECT_EQ(qm::cli::ItemsPurpose(restricted), Purpose::List);
  EXPECT_EQ(qm::cli::ItemsPurpose(wipe), Purpose::Wipe);
  EXPECT_EQ(qm::cli::ItemsPurpose(listWipe), Purpose::ListWipe);
}

TEST(ItemsCli, ListPrintsItemsAndCounts) {
  TempDir t;
  MakeDir(t / "D");
  WriteFile(t / "D/a", "a");
  qm::cli::CItemList list;
  qm::cli::TakeInPaths(list, {t / "D"}, ItemsOptions{});
  std::string outPath = t / "out", errPath = t / "err";
  FILE* out = std::fopen(outPath.c_str(), "w");
  FILE* err = std::fopen(errPath.c_str(), "w");
  qm::cli::PrintItemList(list, out, err);
  // Closing flushes the buffered output, which must reach the files before they are read back.
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(qm::test::ReadFile(outPath), t / "D/a" + "\n" + t / "D" + "\n");
  EXPECT_EQ(qm::test::ReadFile(errPath), "Files: 1  Dirs: 1  N of dropped: 2\n");
}

TEST(ItemsCli, WipeAsksTwiceAndLeavesNothingOfTheTree) {
  TempDir t;
  MakeDir(t / "D/S");
  WriteFile(t / "D/S/x", "x");
  WriteFile(t / "D/y", "y");
  WriteFile(t / "outside", "o");
  // Not passed to WipeItems, yet its answers decide the outcome and its boxes receive the
  // messages, so it has to live as long as the wipes below.
  qm::test::ScriptedFrontEnd fe;
  qm::cli::CItemList list;
  qm::cli::TakeInPaths(list, {t / "D"}, ItemsOptions{});
  fe.answers = {qm::Answer::Yes, qm::Answer::No};
  // A Yes followed by a No returns 1 and leaves the tree alone; the same list then serves for the
  // second attempt.
  EXPECT_EQ(qm::cli::WipeItems(list), 1);
  EXPECT_TRUE(qm::test::Exists(t / "D/S/x"));
  fe.answers = {qm::Answer::Yes, qm::Answer::Yes};
  EXPECT_EQ(qm::cli::WipeItems(list), 0);
  // The four are D/S/x, D/S, D/y and D itself.
  EXPECT_EQ(fe.boxes.back().text, "4 of 4 wiped.");
  EXPECT_FALSE(qm::test::Exists(t / "D"));
  EXPECT_EQ(qm::test::ReadFile(t / "outside"), "o");
}

TEST(ItemsCli, ParameterFilesSaveAndLoadWithTheCheck) {
  TempDir t;
  CBufferSettings defaults;
  ASSERT_EQ(qm::cli::SaveParameters(t / "d.par", defaults, stderr), 0);
  // A record count of 4 bytes and two records of 13 bytes: 4 + 2 * 13 = 30.
  EXPECT_EQ(qm::test::ReadFile(t / "d.par").size(), 30u);
  // An overlap of 200 exceeds the buffer size of 100. Saving accepts the pair; the check happens
  // on loading, which returns 2.
  CBufferSettings bad{100, 200};
  ASSERT_EQ(qm::cli::SaveParameters(t / "bad.par", bad, stderr), 0);
  // Values that differ from both files, so that a refused load which still changed s would be
  // noticed.
  CBufferSettings s{4096, 16};
  std::string errPath = t / "err";
  FILE* err = std::fopen(errPath.c_str(), "w");
  EXPECT_EQ(qm::cli::LoadParameters(t / "bad.par", s, err), 2);
  EXPECT_EQ(qm::cli::LoadParameters(t / "missing.par", s, err), 2);
  EXPECT_EQ(qm::cli::SaveParameters(t / "no/such/dir.par", s, err), 2);
  std::fclose(err);
  EXPECT_EQ(s.bufferSize, 4096u);
  EXPECT_EQ(s.overlap, 16u);
  EXPECT_NE(qm::test::ReadFile(errPath).find("Buffer size must be greater than overlap!"), std::string::npos);
  // A good load replaces both values, here with the defaults saved at the start.
  EXPECT_EQ(qm::cli::LoadParameters(t / "d.par", s, stderr), 0);
  EXPECT_EQ(s.bufferSize, 65536u);
  EXPECT_EQ(s.overlap, 512u);
}

}  // namespace
