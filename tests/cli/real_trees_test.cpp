// qmend on a real git repository: version-control data, ignored paths and binary files stay as
// they are by default, each switch gives back what it names, globs prune, and lists of names
// come from a file or a pipe while the keys come from the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

using qm::test::MakeDir;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

std::set<std::string> Lines(const std::string& text) {
  std::set<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.insert(line);
  return lines;
}

const std::string kBinary("HELLO\0\x01\x02HELLO tail", 18);

// A committed repository: tracked text, a binary fixture, ignored paths at three levels (a
// nested .gitignore with a negation, .git/info/exclude, the global excludes file of a private
// HOME) and a hidden file.
class RealTree : public ::testing::Test {
 protected:
  TempDir t;
  std::string repo, saved;
  void SetUp() override {
    int status = 0;
    Shell("git --version >/dev/null 2>&1", &status);
    if (status != 0) GTEST_SKIP() << "git is not installed; the repository tests are skipped";
    if (const char* h = std::getenv("HOME")) saved = h;
    MakeDir(t / "home");
    ::setenv("HOME", (t / "home").c_str(), 1);
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    WriteFile(t / "home/.gitconfig", "[core]\n\texcludesFile = " + t / "home/excludes" + "\n");
    WriteFile(t / "home/excludes", "*.bak\n");
    repo = t / "repo";
    for (const char* d : {"", "/src", "/src/gen", "/build", "/node_modules", "/node_modules/m"}) MakeDir(repo + d);
    for (const char* f : {"a.txt", "src/b.txt", "src/gen/g.txt", "src/gen/keep.txt", "build/out.txt", "x.bak",
                          "secret.txt", ".env", "node_modules/m/n.txt"})
      WriteFile(repo + "/" + f, "say HELLO\n");
    WriteFile(repo + "/bin.dat", kBinary);
    WriteFile(repo + "/.gitignore", "build/\nnode_modules/\n");
    WriteFile(repo + "/src/.gitignore", "gen/*\n!gen/keep.txt\n");
    Git("init -q . && git add -A && git -c user.name=T -c user.email=t@t commit -qm init");
    WriteFile(repo + "/.git/info/exclude", "secret.txt\n");
  }
  void TearDown() override {
    if (!saved.empty()) ::setenv("HOME", saved.c_str(), 1);
  }
  std::string Git(const std::string& args, int* status = nullptr) {
    return Shell("cd '" + repo + "' && git " + args + " 2>&1", status);
  }
};

TEST_F(RealTree, ReplaceLeavesGitDataIgnoredPathsAndBinaryFilesAlone) {
  auto o = RunQmend({"--format", "report", "-r", "BYE", "--yes", "HELLO", repo});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(Lines(Git("status --porcelain")),
            (std::set<std::string>{" M .env", " M a.txt", " M src/b.txt", " M src/gen/keep.txt"}));
  int fsck = -1;
  std::string fsckOut = Git("fsck --strict", &fsck);
  EXPECT_EQ(fsck, 0) << fsckOut;
  EXPECT_EQ(ReadFile(repo + "/bin.dat"), kBinary);
  for (const char* f : {"src/gen/g.txt", "build/out.txt", "x.bak", "secret.txt", "node_modules/m/n.txt"})
    EXPECT_EQ(ReadFile(repo + "/" + f), "say HELLO\n") << f;
  EXPECT_NE(o.out.find(repo + "/bin.dat\n  found in content: 2\n  binary file skipped\n"), std::string::npos) << o.out;
  EXPECT_NE(o.out.find("Total found: 6"), std::string::npos) << o.out;  // four text files, two in the binary one
}

TEST_F(RealTree, UnrestrictedTwiceIsTodaysWalk) {
  auto o = RunQmend({"-uu", "-r", "BYE", "--yes", "HELLO", repo + "/src", repo + "/bin.dat", repo + "/x.bak"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(repo + "/src/gen/g.txt"), "say BYE\n");
  EXPECT_EQ(ReadFile(repo + "/bin.dat"), std::string("BYE\0\x01\x02" "BYE tail", 14));
  EXPECT_EQ(o.out.find("binary file skipped"), std::string::npos);
  auto listed = RunQmend({"-uu", "--list", repo});
  EXPECT_NE(listed.out.find(repo + "/.git/HEAD\n"), std::string::npos);
  EXPECT_NE(listed.out.find(repo + "/build/out.txt\n"), std::string::npos);
}

TEST_F(RealTree, EachSwitchGivesBackWhatItNames) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> shown, hidden;
  } cases[] = {
      {{}, {"a.txt", ".env", "src/gen/keep.txt"}, {".git/HEAD", "build/out.txt", "x.bak", "secret.txt", "bin.dat"}},
      {{"--no-ignore"}, {"build/out.txt", "x.bak", "secret.txt", "src/gen/g.txt"}, {".git/HEAD", "bin.dat"}},
      {{"-u"}, {"build/out.txt", "x.bak"}, {".git/HEAD"}},
      {{"--no-vcs-skip"}, {".git/HEAD"}, {"build/out.txt"}},
      {{"--binary"}, {"bin.dat"}, {".git/HEAD"}},
      {{"--skip-hidden"}, {"a.txt"}, {".env", ".gitignore", "src/.gitignore"}},
      {{"--exclude-dir", "src"}, {"a.txt"}, {"src/b.txt", "src"}},
      {{"-g", "*.txt"}, {"a.txt", "src/b.txt"}, {".env", ".gitignore"}},
      {{"-g", "!src/"}, {"a.txt"}, {"src/b.txt", "src"}},
      {{"-g", "!*.txt", "--no-ignore"}, {".env", "build"}, {"a.txt", "build/out.txt"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--list", repo});
    auto o = RunQmend(args);
    std::set<std::string> listed = Lines(o.out);
    std::string name = c.args.empty() ? "defaults" : c.args[0];
    for (const std::string& f : c.shown) EXPECT_TRUE(listed.count(repo + "/" + f)) << name << ": " << f;
    for (const std::string& f : c.hidden) EXPECT_FALSE(listed.count(repo + "/" + f)) << name << ": " << f;
  }
}

TEST_F(RealTree, ListWhyNamesTheRuleOfEachLeftOutEntry) {
  auto o = RunQmend({"--list", "--why", "--exclude-dir", "src", repo});
  EXPECT_EQ(o.status, 0) << o.err;
  std::set<std::string> lines = Lines(o.out);
  for (const std::string& expected :
       {"left out (vcs): " + repo + "/.git", "left out (" + repo + "/.gitignore:1: build/): " + repo + "/build",
        "left out (" + repo + "/.gitignore:2: node_modules/): " + repo + "/node_modules",
        "left out (binary): " + repo + "/bin.dat",
        "left out (" + repo + "/.git/info/exclude:1: secret.txt): " + repo + "/secret.txt",
        "left out (" + t / "home/excludes" + ":1: *.bak): " + repo + "/x.bak",
        "left out (--exclude-dir src): " + repo + "/src"})
    EXPECT_TRUE(lines.count(expected)) << expected << "\n" << o.out;
  // Without --why, only what is kept.
  EXPECT_EQ(RunQmend({"--list", repo}).out.find("left out"), std::string::npos);
}

// A pruned folder is not even opened: counted in the system calls the walk made.
TEST_F(RealTree, AGlobPrunesTheFolderItLeavesOut) {
  int status = 0;
  Shell("strace -V >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "strace is not installed";
  MakeDir(repo + "/big");
  for (int i = 0; i < 50; ++i) WriteFile(repo + "/big/f" + std::to_string(i), "HELLO\n");
  auto opens = [&](const std::string& extra) {
    std::string log = t / "trace";
    Shell("strace -f -qq -e trace=open,openat,openat2,stat,lstat,newfstatat,statx -o '" + log + "' " QMEND_PATH
          " --list " + extra + " '" + repo + "' >/dev/null 2>&1");
    std::string text = ReadFile(log);
    size_t n = 0;
    for (size_t p = 0; (p = text.find("/big", p)) != std::string::npos; ++p) ++n;
    for (size_t p = 0; (p = text.find("\"big", p)) != std::string::npos; ++p) ++n;
    // The files of big, opened through their folder (no other entry's name begins with "f").
    for (size_t p = 0; (p = text.find("\"f", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  EXPECT_GT(opens(""), 50u);
  EXPECT_LE(opens("-g '!big'"), 1u);  // at most its entry in the listing is looked at, nothing below it
  EXPECT_LE(opens("--exclude-dir big"), 1u);
  // The same for a folder an ignore file leaves out, however many threads walk.
  WriteFile(repo + "/.gitignore", "build/\nnode_modules/\nbig/\n");
  EXPECT_LE(opens(""), 1u);
  EXPECT_GT(opens("--no-ignore"), 50u);
}

TEST_F(RealTree, FilesFromNulSeparatedStandardInputIncludingNewlinesInNames) {
  WriteFile(repo + "/we\nird.txt", "HELLO\n");
  // Named paths are never left out, ignored ones included.
  std::string input = repo + "/we\nird.txt" + std::string(1, '\0') + repo + "/build/out.txt" + std::string(1, '\0');
  auto o = RunQmend({"--files-from", "-", "-0", "-r", "BYE", "--yes", "HELLO"}, input);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(repo + "/we\nird.txt"), "BYE\n");
  EXPECT_EQ(ReadFile(repo + "/build/out.txt"), "say BYE\n");
  EXPECT_EQ(ReadFile(repo + "/a.txt"), "say HELLO\n");
  // One a line from a file; a list that cannot be read is an error that changes nothing.
  WriteFile(t / "list", repo + "/a.txt\n\n" + repo + "/src/b.txt\n");
  auto listed = RunQmend({"--files-from", t / "list", "--list"});
  EXPECT_EQ(Lines(listed.out), (std::set<std::string>{repo + "/a.txt", repo + "/src/b.txt"}));
  auto missing = RunQmend({"--files-from", t / "nolist", "-r", "BYE", "--yes", "HELLO"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find(t / "nolist" + ": cannot read the list of paths"), std::string::npos) << missing.err;
}

TEST_F(RealTree, KeysComeFromTheTerminalWhileTheListIsPiped) {
  WriteFile(repo + "/two.txt", "HELLO HELLO\n");
  std::string input = repo + "/two.txt" + std::string(1, '\0');
  // The two questions before a replacement, then the two occurrences.
  auto o = qm::test::RunQmendOnTerminal({"--files-from", "-", "-0", "-r", "BYE", "HELLO"}, "yyyn", &input);
  EXPECT_EQ(o.status, 0) << o.screen;
  EXPECT_EQ(ReadFile(repo + "/two.txt"), "BYE HELLO\n") << o.screen;
  EXPECT_TRUE(o.restored);
}

}  // namespace
