// The walk on several threads against the walk on one: for random trees, with and without the
// rules, links followed or not, at every depth, the list, the left-out entries with their
// rules, the unlisted folders and the counts are the same, in the same order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "items/file_collector.h"
#include "items/walk_rules.h"
#include "support/list_texts.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::MakeDir;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::Texts;
using qm::test::WriteFile;

struct CWalked {
  std::vector<std::string> items;
  std::vector<std::pair<std::string, std::string>> leftOut, unlisted;
  std::vector<std::string> problems;
  uint32_t files = 0, dirs = 0;
  bool operator==(const CWalked&) const = default;
};

CWalked Walk(const std::vector<std::string>& roots, const qm::CWalkRules* rules, bool follow, int depth,
             bool dirs, int threads) {
  CFileCollector c;
  c.rules = rules;
  c.recordLeftOut = true;
  c.followLinks = follow;
  c.CollectDropped(roots, true, nullptr);
  CExpandSettings s;
  s.expandDepth = depth;
  s.expandDirs = dirs;
  s.threads = threads;
  c.Expand(s);
  return CWalked{Texts(c.result), c.leftOut, c.unlistedDirs, c.ruleProblems, c.appendedFiles, c.appendedDirs};
}

// Names that the rules below and the folders' own order make interesting: ignore files, a
// version-control folder, glob characters in folder names, names that differ in case only.
const char* const kNames[] = {"a",    "B",     "b",           "c.log",        "d.txt", ".git", ".hidden",
                              "node", "[x]",   "*",           "!bang",        "e.bin", "f.o",  "keep.log",
                              "deep", "z.tmp", "Makefile",    "build",        "out",   "src",  "#hash"};
const char* const kPatterns[] = {"*.log", "!keep.log", "build/", "/out",   "*.o",   "deep/**/x", "[x]",
                                 "*",     "!d.txt",    "src/*",  "a",      "b/",    "**/a",      "\\#hash",
                                 "# only a comment", "", "!*/"};

class CTreeMaker {
 public:
  explicit CTreeMaker(unsigned seed) : random(seed) {}
  // The tool's own ignore files make libgit2 read every file from the disk below them; without
  // them, the ignore files are held in memory all the way down.
  bool ownIgnoreFiles = true;

  void Fill(const std::string& dir, int level) {
    int n = Pick(level == 0 ? 9 : 6);
    for (int i = 0; i < n; ++i) {
      std::string path = dir + "/" + kNames[Pick(std::size(kNames))];
      struct stat st;
      if (::lstat(path.c_str(), &st) == 0) continue;
      int what = Pick(10);
      if (what < 4 && level < 4) {
        MakeDir(path);
        Fill(path, level + 1);
      } else if (what == 4) {
        WriteFile(path, std::string("bin\0ary", 7));
      } else if (what == 5 && !made.empty()) {
        // A link to a folder met earlier (perhaps above this one: a loop when followed), to a
        // file, or to nothing.
        std::string target = Pick(4) == 0 ? dir + "/missing" : made[Pick(made.size())];
        if (::symlink(target.c_str(), path.c_str()) != 0) continue;
      } else if (what == 6) {
        WriteFile(path, Rules());
      } else {
        WriteFile(path, "text\n");
      }
      made.push_back(path);
    }
    if (Pick(3) == 0) WriteFile(dir + "/.gitignore", Rules());
    if (ownIgnoreFiles && Pick(5) == 0) WriteFile(dir + "/" + (Pick(2) ? ".ignore" : ".quillmendignore"), Rules());
  }

  std::string Rules() {
    std::string text;
    for (int i = Pick(4); i > 0; --i) text += std::string(kPatterns[Pick(std::size(kPatterns))]) + "\n";
    return text;
  }

  int Pick(size_t n) { return static_cast<int>(std::uniform_int_distribution<size_t>(0, n - 1)(random)); }

 private:
  std::mt19937 random;
  std::vector<std::string> made;
};

class FolderWalkProperty : public ::testing::Test {
 protected:
  TempDir home;
  std::string savedHome;
  void SetUp() override {
    // Neither the user's configuration nor their global excludes file takes part.
    if (const char* h = std::getenv("HOME")) savedHome = h;
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
  }
  void TearDown() override {
    if (!savedHome.empty()) ::setenv("HOME", savedHome.c_str(), 1);
  }
};

TEST_F(FolderWalkProperty, ManyThreadsGiveWhatOneGives) {
  int gitStatus = 0;
  Shell("git --version >/dev/null 2>&1", &gitStatus);
  std::vector<qm::CWalkRules> ruleSets(5);
  ruleSets[1].skipVcs = ruleSets[1].readIgnoreFiles = true;
  ruleSets[2].globs = {"*.txt", "!deep/", "!*.log", "Makefile"};
  ruleSets[3].skipHidden = ruleSets[3].leaveOutBinary = true;
  ruleSets[3].excludeDirs = {"node", "src"};
  ruleSets[4] = ruleSets[1];
  ruleSets[4].leaveOutBinary = true;
  ruleSets[4].globs = {"!b/"};
  for (unsigned seed = 1; seed <= 24; ++seed) {
    TempDir t;
    const std::string root = t / "R";
    MakeDir(root);
    CTreeMaker maker(seed);
    maker.ownIgnoreFiles = seed % 3 != 1;
    // Half the trees are repositories, so that git's own files and a real work tree take part.
    if (gitStatus == 0 && seed % 2 == 0) {
      Shell("git init -q '" + root + "'");
      WriteFile(root + "/.git/info/exclude", maker.Rules());
    }
    if (seed % 3 == 0) {
      MakeDir(home / ".config");
      MakeDir(home / ".config/git");
      WriteFile(home / ".config/git/ignore", maker.Rules());
    } else {
      ::unlink((home / ".config/git/ignore").c_str());
    }
    maker.Fill(root, 0);
    // A second root inside the first: its ignore rules come from the folders above it too.
    std::vector<std::string> roots{root};
    if (seed % 4 == 1) roots.push_back(root + "/deep");
    for (size_t r = 0; r < ruleSets.size(); ++r) {
      for (bool follow : {false, true}) {
        for (int depth : {-1, 2}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + " rules " + std::to_string(r) + " follow " +
                       std::to_string(follow) + " depth " + std::to_string(depth));
          const qm::CWalkRules* rules = r == 0 ? nullptr : &ruleSets[r];
          CWalked one = Walk(roots, rules, follow, depth, seed % 2 == 1, 1);
          if (rules && rules->readIgnoreFiles) {
            // The ignore files held in memory leave out what libgit2 leaves out reading them
            // from the disk for each entry.
            qm::CWalkRules fromFiles = *rules;
            fromFiles.ignoreFilesInMemory = false;
            CWalked read = Walk(roots, &fromFiles, follow, depth, seed % 2 == 1, 1);
            EXPECT_EQ(read.items, one.items) << "libgit2 reading the files";
            EXPECT_EQ(read.leftOut, one.leftOut) << "libgit2 reading the files";
          }
          for (int threads : {2, 8}) {
            CWalked many = Walk(roots, rules, follow, depth, seed % 2 == 1, threads);
            EXPECT_EQ(many.items, one.items) << threads << " threads";
            EXPECT_EQ(many.leftOut, one.leftOut) << threads << " threads";
            EXPECT_EQ(many.unlisted, one.unlisted) << threads << " threads";
            EXPECT_EQ(many.problems, one.problems) << threads << " threads";
            EXPECT_EQ(many.files, one.files);
            EXPECT_EQ(many.dirs, one.dirs);
          }
        }
      }
    }
  }
}

// A folder that holds thousands of folders: every one is listed, however many threads take
// part, and none is lost for want of descriptors.
TEST(FolderWalk, AWideFolderIsListedWhole) {
  TempDir t;
  const std::string root = t / "W";
  MakeDir(root);
  for (int i = 0; i < 3000; ++i) {
    std::string d = root + "/d" + std::to_string(i);
    MakeDir(d);
    WriteFile(d + "/f", "x");
  }
  CWalked one = Walk({root}, nullptr, false, -1, true, 1);
  CWalked many = Walk({root}, nullptr, false, -1, true, 16);
  EXPECT_EQ(one.items.size(), 6001u);
  EXPECT_TRUE(one.unlisted.empty());
  EXPECT_EQ(many, one);
}

}  // namespace
