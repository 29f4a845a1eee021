// The walk's rules against git itself: what the expansion keeps is what git lists as not
// ignored, the rule it names is the one git check-ignore names, and a glob leaves out what the
// same line in an exclude file would.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <sstream>

#include "foundation/binary_probe.h"
#include "items/file_collector.h"
#include "items/walk_rules.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::MakeDir;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.insert(line);
  return lines;
}

bool HaveGit() {
  int status = 0;
  Shell("git --version >/dev/null 2>&1", &status);
  return status == 0;
}

// A private HOME, so that neither the user's configuration nor their global excludes file
// takes part; the global excludes file is HOME's own.
class WalkRulesTest : public ::testing::Test {
 protected:
  TempDir home;
  std::string saved;
  void SetUp() override {
    if (!HaveGit()) GTEST_SKIP() << "git is not installed";
    if (const char* h = std::getenv("HOME")) saved = h;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    MakeDir(home / ".config");
    MakeDir(home / ".config/git");
    WriteFile(home / ".config/git/ignore", "*.bak\n");
  }
  void TearDown() override {
    if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  }
  std::string Git(const std::string& repo, const std::string& args, int* status = nullptr) {
    return Shell("cd '" + repo + "' && git " + args + " 2>/dev/null", status);
  }
};

struct CExpansion {
  std::set<std::string> kept;                     // files, relative to the root
  std::vector<std::pair<std::string, std::string>> leftOut;  // relative path, rule
};

CExpansion ExpandWith(const std::string& root, const qm::CWalkRules& rules) {
  CFileCollector c;
  c.rules = &rules;
  c.recordLeftOut = true;
  c.CollectDropped({root}, true, nullptr);
  CExpandSettings filesOnly;
  filesOnly.expandDirs = 0;
  c.Expand(filesOnly);
  CExpansion e;
  for (auto* p = c.result.first; p; p = p->next) e.kept.insert(p->element.str().substr(root.size() + 1));
  for (const auto& [path, why] : c.leftOut) e.leftOut.emplace_back(path.substr(root.size() + 1), why);
  EXPECT_TRUE(c.ruleProblems.empty()) << c.ruleProblems.front();
  EXPECT_TRUE(c.unlistedDirs.empty());
  return e;
}

void Files(const std::string& root, const std::vector<std::string>& files) {
  for (const std::string& f : files) {
    for (size_t slash = f.find('/'); slash != std::string::npos; slash = f.find('/', slash + 1))
      ::mkdir((root + "/" + f.substr(0, slash)).c_str(), 0755);
    WriteFile(root + "/" + f, "x\n");
  }
}

const std::vector<std::string> kTree = {
    "top.txt",        "sub/top.txt",      "a.log",          "keep.log",          "sub/b.log",
    "build/x.c",      "sub/build/y.c",    "sub/out",        "out/o.c",           "docs/draft.md",
    "docs/a/b/draft.md", "docs/a/final.md", "sub/x.tmp",    "sub/important.tmp", "x.tmp",
    "secret.txt",     "z.bak",            "sub/deep/z.bak", "sub/only-here.txt", "src/main.c"};

TEST_F(WalkRulesTest, KeepsWhatGitListsAndNamesTheRuleGitNames) {
  TempDir t;
  const std::string repo = t / "repo";
  MakeDir(repo);
  Git(repo, "init -q .");
  Files(repo, kTree);
  WriteFile(repo + "/.gitignore", "*.log\n!keep.log\nbuild/\n/top.txt\ndocs/**/draft.md\nout/\n");
  WriteFile(repo + "/sub/.gitignore", "# nested\n*.tmp\n!important.tmp\n");
  WriteFile(repo + "/.git/info/exclude", "secret.txt\n");
  WriteFile(repo + "/sub/.ignore", "only-here.txt\n");

  qm::CWalkRules rules;
  rules.skipVcs = true;
  rules.readIgnoreFiles = true;
  CExpansion e = ExpandWith(repo, rules);

  std::set<std::string> expected = Lines(Git(repo, "ls-files -co --exclude-standard"));
  ASSERT_FALSE(expected.empty());
  // git does not know the tool's own ignore file.
  ASSERT_EQ(expected.erase("sub/only-here.txt"), 1u);
  EXPECT_EQ(e.kept, expected);

  std::set<std::string> vcs;
  // An ignore file is named by its whole path, below the root as the system resolves it.
  char resolved[PATH_MAX];
  ASSERT_NE(::realpath(repo.c_str(), resolved), nullptr);
  const std::string top = std::string(resolved) + "/";
  for (const auto& [path, why] : e.leftOut) {
    if (why == "vcs") {
      vcs.insert(path);
      continue;
    }
    if (path == "sub/only-here.txt") {
      EXPECT_EQ(why, top + "sub/.ignore:1: only-here.txt");
      continue;
    }
    // "SOURCE:LINE:PATTERN<TAB>PATH" from git; ours reads "SOURCE:LINE: PATTERN".
    int status = 0;
    std::string verbose = Git(repo, "check-ignore -v '" + path + "'", &status);
    ASSERT_EQ(status, 0) << path << " is left out (" << why << ") but git does not ignore it";
    std::string gitRule = verbose.substr(0, verbose.find('\t'));
    // git names a file of the work tree from its top, one outside it whole.
    std::string ours = why.compare(0, top.size(), top) == 0 ? why.substr(top.size()) : why;
    size_t colon = ours.find(": ");
    ASSERT_NE(colon, std::string::npos) << why;
    ours.erase(colon + 1, 1);
    EXPECT_EQ(ours, gitRule) << path;
  }
  EXPECT_EQ(vcs, std::set<std::string>{".git"});
}

// libgit2 is asked only about entries some ignore file can reach; each case puts the only rules
// where that decision must see them: git's own files, a folder above the walked one, a folder
// deep below it, or nowhere.
TEST_F(WalkRulesTest, RulesFromEverySourceReachWhatGitSaysTheyReach) {
  const struct {
    const char* name;
    const char* file;  // below the repository, or "~" for the global excludes file
    const char* text;
    const char* root;  // the folder walked, below the repository
  } cases[] = {
      {"global excludes file", "~", "*.tmp\nlib/\n", ""},
      {"info/exclude", ".git/info/exclude", "*.tmp\n/sub/a.txt\n", ""},
      {"a .gitignore above the walked folder", ".gitignore", "*.tmp\n/sub/deep/\n", "sub"},
      {"a .gitignore deep below", "sub/deep/.gitignore", "*.tmp\n", ""},
      {"comments and blank lines only", ".gitignore", "# *.tmp\n\n", ""},
      {"an .ignore above the walked folder", "sub/.ignore", "*.tmp\n", "sub/deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const std::string repo = t / "repo";
    MakeDir(repo);
    Git(repo, "init -q .");
    Files(repo, {"a.txt", "b.tmp", "sub/a.txt", "sub/b.tmp", "sub/deep/c.tmp", "sub/deep/d.txt", "lib/e.txt",
                 "sub/lib/f.txt"});
    std::string file = std::string(c.file) == "~" ? home / ".config/git/ignore" : repo + "/" + c.file;
    WriteFile(file, c.text);
    const std::string root = repo + (*c.root ? std::string("/") + c.root : std::string());
    qm::CWalkRules rules;
    rules.skipVcs = true;
    rules.readIgnoreFiles = true;
    std::set<std::string> expected = Lines(Git(root, "ls-files -co --exclude-standard"));
    ASSERT_FALSE(expected.empty());
    // git does not know the tool's own ignore file.
    if (std::string(c.file).find(".ignore") != std::string::npos) std::erase_if(expected, [](const std::string& p) {
      return p.size() > 4 && p.compare(p.size() - 4, 4, ".tmp") == 0;
    });
    std::set<std::string> kept = ExpandWith(root, rules).kept;
    kept.erase(".ignore");
    EXPECT_EQ(kept, expected);
    WriteFile(home / ".config/git/ignore", "*.bak\n");
  }
}

// Between .gitignore files the deeper one decides where it has a say; libgit2 reads each
// file's lines whatever they hold. Each case is checked with the files held in memory against
// libgit2 reading them from the disk, and against git where libgit2 reads as git does: libgit2
// honours a "!" line only against the lines above it in its own file.
// The held ignore files decide as git does, also where libgit2 reading the same files from the
// disk does not (a deeper "!" taking back what a file above leaves out): diskAsGit marks the
// cases where both readings agree.
TEST_F(WalkRulesTest, NestedIgnoreFilesDecideAsGitDoes) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below the repository: text
    const char* root;                                        // the folder walked
    bool diskAsGit;
  } cases[] = {
      {"a \"!\" takes back a line above it, over a file above",
       {{".gitignore", "*.log\n*.tmp\n"}, {"sub/.gitignore", "*.tmp\n!x.tmp\n"}}, "", true},
      {"a deeper line leaves out what a file above takes back",
       {{".gitignore", "*.tmp\n!x.tmp\n"}, {"sub/.gitignore", "x.tmp\n"}}, "", true},
      {"a deeper \"!\" alone", {{".gitignore", "*.log\nbuild/\n"}, {"sub/.gitignore", "!keep.log\n!build/\n"}}, "", false},
      {"a deeper \"!\" under info/exclude", {{".git/info/exclude", "*.txt\n"}, {"sub/.gitignore", "!a.txt\n"}}, "", false},
      {"nothing comes back from inside a left-out folder", {{".gitignore", "out/\n!out/keep.c\n!keep.c\n"}}, "", true},
      {"lines anchored at their own folder", {{"sub/.gitignore", "/x.tmp\ndeep/*.txt\n**/c.log\n"}}, "", true},
      {"a folder whose name is a glob", {{"[x]/.gitignore", "*.txt\n"}, {".gitignore", "b.*\n"}}, "", true},
      {"carriage returns, trailing spaces and escapes",
       {{".gitignore", "*.tmp\r\nbuild/  \n\\!bang\n"}, {"sub/.gitignore", "\\#hash\nkeep.log \n"}}, "", true},
      {"a byte order mark", {{".gitignore", "\xEF\xBB\xBF*.log\n"}, {"sub/.gitignore", "\xEF\xBB\xBF*.tmp\n"}}, "", true},
      {"git's own files under a .gitignore", {{".git/info/exclude", "*.txt\n"}, {"sub/.gitignore", "*.tmp\n"}}, "", true},
      {"a walked folder below .gitignore files", {{".gitignore", "*.log\n"}, {"sub/.gitignore", "x.tmp\n/deep/d.txt\n"}}, "sub/deep", true},
      {"a walked folder inside a left-out one", {{".gitignore", "sub/deep/\n"}}, "sub/deep", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir t;
    const std::string repo = t / "repo";
    MakeDir(repo);
    Git(repo, "init -q .");
    Files(repo, {"a.txt", "a.log", "keep.log", "x.tmp", "!bang", "build/y.c", "out/keep.c", "sub/a.txt",
                 "sub/keep.log", "sub/a.log", "sub/x.tmp", "sub/build/y.c", "sub/#hash", "sub/deep/c.log",
                 "sub/deep/d.txt", "sub/deep/keep.log", "sub/deep/x.tmp", "[x]/a.txt", "[x]/b.c", "x/a.txt"});
    for (const auto& [file, text] : c.files) WriteFile(repo + "/" + file, text);
    const std::string root = repo + (*c.root ? std::string("/") + c.root : std::string());
    qm::CWalkRules rules;
    rules.skipVcs = true;
    rules.readIgnoreFiles = true;
    CExpansion held = ExpandWith(root, rules);
    rules.ignoreFilesInMemory = false;
    CExpansion read = ExpandWith(root, rules);
    EXPECT_EQ(held.kept, Lines(Git(root, "ls-files -co --exclude-standard")));
    if (c.diskAsGit) {
      EXPECT_EQ(held.kept, read.kept);
      EXPECT_EQ(held.leftOut, read.leftOut);
    }
  }
}

// More ignore files reach the deepest folder than a thread holds at once: each is read again
// when asked, and every level's rule still counts.
TEST_F(WalkRulesTest, AChainLongerThanAThreadHoldsDecidesAsGit) {
  TempDir t;
  const std::string repo = t / "repo";
  MakeDir(repo);
  Git(repo, "init -q .");
  std::string dir = repo;
  for (int level = 0; level < 70; ++level) {
    dir += "/d";
    MakeDir(dir);
    std::string n = std::to_string(level);
    WriteFile(dir + "/.gitignore", "x" + n + ".txt\n");
    for (const std::string& f : {"x" + n + ".txt", "y" + n + ".txt", "keep" + n + ".txt"}) WriteFile(dir + "/" + f, "x\n");
  }
  WriteFile(repo + "/.gitignore", "y*.txt\n");
  qm::CWalkRules rules;
  rules.skipVcs = true;
  rules.readIgnoreFiles = true;
  CExpansion held = ExpandWith(repo, rules);
  rules.ignoreFilesInMemory = false;
  EXPECT_EQ(held.kept, ExpandWith(repo, rules).kept);
  EXPECT_EQ(held.kept, Lines(Git(repo, "ls-files -co --exclude-standard")));
}

// Random trees under random ignore files that mix the forms the sieve in front of libgit2 reads
// with those it leaves to libgit2: what the walk keeps is what git lists, with the sieve and
// without it, and what the walk leaves out, it leaves out for the same rule.
TEST_F(WalkRulesTest, RandomTreesAndRulesDecideAsGitWithTheSieveAndWithout) {
  const std::vector<std::string> names = {"a", "b", "ab", "a.c", "b.o", "x.tmp", "build", "#a#", "a-b", "keep.c"};
  const std::vector<std::string> folders = {"d", "build", "a", "x.tmp", "e"};
  auto pick = [](std::mt19937& rng, const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(rng)];
  };
  auto rule = [&](std::mt19937& rng) {
    const std::string n = pick(rng, names), f = pick(rng, folders);
    const std::vector<std::string> forms = {
        n, n, "*.c", "*.o", "*.tmp", n + "*", f + "/", "/" + n, "/" + f + "/", f + "/" + n, "/" + f + "/" + n,
        "!" + n, "!*.c", "!" + f + "/", "!/" + f + "/" + n, "*" + n, "a*/", "[ab]*", "?.c", "**/" + n,
        f + "/**", f + "/*/" + n, "\\#a#", "*.[co]", "*-*", "#" + n, "/*.c", "x.*", "*" + n + "*"};
    return pick(rng, forms);
  };
  for (unsigned seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir t;
    const std::string repo = t / "repo";
    MakeDir(repo);
    Git(repo, "init -q .");
    std::vector<std::string> files, dirs = {""};
    for (int i = 0; i < 24; ++i) {
      std::string dir;
      for (int depth = std::uniform_int_distribution<int>(0, 3)(rng); depth > 0; --depth)
        dir += pick(rng, folders) + "/";
      files.push_back(dir + pick(rng, names));
      if (!dir.empty()) dirs.push_back(dir);
    }
    Files(repo, files);
    std::string rules;
    for (int i = 0; i < 3; ++i) {
      const std::string dir = pick(rng, dirs);
      std::string text;
      for (int lines = std::uniform_int_distribution<int>(1, 5)(rng); lines > 0; --lines) text += rule(rng) + "\n";
      WriteFile(repo + "/" + dir + ".gitignore", text);
      rules += dir + ".gitignore: " + text;
    }
    // git's own files are held, and sieved, as a .gitignore at the top is.
    std::string exclude;
    for (int lines = std::uniform_int_distribution<int>(0, 2)(rng); lines > 0; --lines) exclude += rule(rng) + "\n";
    WriteFile(repo + "/.git/info/exclude", exclude);
    rules += "info/exclude: " + exclude;
    SCOPED_TRACE(rules);
    qm::CWalkRules walk;
    walk.skipVcs = true;
    walk.readIgnoreFiles = true;
    const CExpansion sieved = ExpandWith(repo, walk);
    walk.sieveIgnoreFiles = false;
    const CExpansion asked = ExpandWith(repo, walk);
    EXPECT_EQ(sieved.kept, Lines(Git(repo, "ls-files -co --exclude-standard")));
    EXPECT_EQ(sieved.kept, asked.kept);
    EXPECT_EQ(sieved.leftOut, asked.leftOut);
  }
}

TEST_F(WalkRulesTest, OutsideARepositoryTheFolderIsTheTop) {
  TempDir t;
  Files(t.path(), {"a.log", "sub/b.log", "sub/keep.txt", "sub/c.o", "d.bak"});
  WriteFile(t / ".gitignore", "*.log\n");
  WriteFile(t / "sub/.quillmendignore", "*.o\n");
  qm::CWalkRules rules;
  rules.readIgnoreFiles = true;
  CExpansion e = ExpandWith(t.path(), rules);
  EXPECT_EQ(e.kept, (std::set<std::string>{".gitignore", "sub/.quillmendignore", "sub/keep.txt"}));
}

// Each glob with "!" leaves out what the same line in .git/info/exclude makes git leave out.
TEST_F(WalkRulesTest, ExcludingGlobsMatchGitExcludeLines) {
  TempDir t;
  const std::string repo = t / "repo";
  MakeDir(repo);
  Git(repo, "init -q .");
  Files(repo, {"a.c", "src/b.c", "src/gen/c.c", "gen/d.txt", "top.txt", "sub/top.txt", "docs/draft.md",
               "docs/a/b/draft.md", "a/x/c", "a/x/y/c", "build", "lib/build/e.o", ".hidden/f", "g.C"});
  for (const std::string glob : {"*.c", "gen/", "**/gen", "/top.txt", "docs/**/draft.md", "a/*/c", "build/",
                                  "src/*", "lib/**", ".*", "[a-c].c", "*.[cC]", "sub/", "?.c"}) {
    SCOPED_TRACE(glob);
    WriteFile(repo + "/.git/info/exclude", glob + "\n");
    std::set<std::string> expected = Lines(Git(repo, "ls-files -o --exclude-standard"));
    qm::CWalkRules rules;
    rules.skipVcs = true;
    rules.globs = {"!" + glob};
    EXPECT_EQ(ExpandWith(repo, rules).kept, expected);
  }
}

TEST(WalkRules, IncludingGlobsKeepMatchingFilesAndStillWalkEveryFolder) {
  TempDir t;
  Files(t.path(), {"a.c", "a.h", "src/b.c", "src/deep/c.c", "src/deep/d.txt"});
  qm::CWalkRules rules;
  rules.globs = {"*.c", "!src/deep/"};
  CExpansion e = ExpandWith(t.path(), rules);
  EXPECT_EQ(e.kept, (std::set<std::string>{"a.c", "src/b.c"}));
  rules.globs = {"*.c", "*.txt"};
  EXPECT_EQ(ExpandWith(t.path(), rules).kept,
            (std::set<std::string>{"a.c", "src/b.c", "src/deep/c.c", "src/deep/d.txt"}));
}

TEST(WalkRules, HiddenExcludedFoldersAndBinaryFiles) {
  TempDir t;
  Files(t.path(), {".env", "a.txt", ".cfg/x", "node_modules/m.js", "src/node_modules/n.js", "src/s.txt"});
  WriteFile(t / "bin.dat", std::string("ab\0cd", 5));
  std::string late(qm::kBinaryProbeBytes, 'a');
  WriteFile(t / "late.dat", late + std::string(1, '\0'));  // the NUL comes after the probe
  qm::CWalkRules rules;
  rules.skipHidden = true;
  rules.excludeDirs = {"node_modules"};
  rules.leaveOutBinary = true;
  CExpansion e = ExpandWith(t.path(), rules);
  EXPECT_EQ(e.kept, (std::set<std::string>{"a.txt", "late.dat", "src/s.txt"}));
  std::set<std::pair<std::string, std::string>> left(e.leftOut.begin(), e.leftOut.end());
  EXPECT_EQ(left, (std::set<std::pair<std::string, std::string>>{{".env", "hidden"},
                                                                 {".cfg", "hidden"},
                                                                 {"bin.dat", "binary"},
                                                                 {"node_modules", "--exclude-dir node_modules"},
                                                                 {"src/node_modules", "--exclude-dir node_modules"}}));
}

TEST(WalkRules, WithoutRulesTheWalkIsThePages) {
  TempDir t;
  Files(t.path(), {".git/HEAD", "a.log", ".hidden"});
  WriteFile(t / ".gitignore", "*.log\n");
  qm::CWalkRules none;
  EXPECT_FALSE(none.Any());
  EXPECT_EQ(ExpandWith(t.path(), none).kept, (std::set<std::string>{".git/HEAD", "a.log", ".hidden", ".gitignore"}));
}

}  // namespace
