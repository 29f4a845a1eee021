// qmend's item list end to end: what it lists, what it wipes, the parameter files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "cli/qmend_process.h"
#include "items/as_nobody.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

using qm::test::Exists;
using qm::test::MakeDir;
using qm::test::Quoted;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::TempDir;
using qm::test::WriteFile;

// A final newline adds no empty line, and empty text gives an empty list, which is what a case
// expecting no items compares with.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first line is dir itself, as find prints its starting point. The path goes between single
// quotes, so it must not contain one. If find cannot start, the list is empty and the comparison
// with qmend's output fails.
std::vector<std::string> Find(const std::string& dir) {
  std::string text;
  if (FILE* p = ::popen(("find '" + dir + "'").c_str(), "r")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    ::pclose(p);
  }
  return SplitLines(text);
}

// Every entry under root with its kind, size, content (files) or target (links), and mode.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  // The iterator reports links to directories without entering them, so src/loop does not make the
  // walk endless. Root itself is not in the result.
  for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st;
    ::lstat(e.path().c_str(), &st);
    // lstat describes a link and not its target. The nanosecond part of the modification time
    // helps to show a file that was rewritten with the same bytes.
    std::string what = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_nsec) + " ";
    if (S_ISLNK(st.st_mode)) {
      what += std::filesystem::read_symlink(e.path()).string();
    } else if (S_ISREG(st.st_mode)) {
      what += ReadFile(e.path());
    }
    out[e.path().string()] = what;
  }
  return out;
}

// A tree with what real trees hold: hidden names, blanks, an empty folder, links in and out.
void MakeTree(const TempDir& t, const std::string& root) {
  // The tree holds 14 entries counting root: seven folders, four files and three links. The wipe
  // test expects that number, so it must follow any change here.
  MakeDir(root + "/src/deep/er");
  MakeDir(root + "/empty");
  MakeDir(root + "/.git/objects");
  WriteFile(root + "/README", "readme");
  WriteFile(root + "/src/main.cpp", "int main() {}\n");
  WriteFile(root + "/src/deep/er/x y.txt", "blank name");
  WriteFile(root + "/.git/objects/ab", std::string(70000, 'g'));
  WriteFile(t / "outside.txt", "outside");
  MakeDir(t / "outdir");
  WriteFile(t / "outdir/o", "o");
  // Two links lead out of the tree and one leads back to its root. A wipe that followed the first
  // two would destroy things outside it.
  std::filesystem::create_symlink(t / "outside.txt", root + "/src/out.lnk");
  std::filesystem::create_directory_symlink(t / "outdir", root + "/outdir.lnk");
  std::filesystem::create_directory_symlink(root, root + "/src/loop");
}

TEST(QmendItems, ListMatchesFindInPostOrder) {
  TempDir t;
  std::string root = t / "tree";
  MakeTree(t, root);
  // The second tree is the project's own core folder, which is only listed and never changed.
  for (const std::string& dir : {root, std::string(QM_SOURCE_DIR) + "/core"}) {
    // -uu: the walk of the desktop program, every entry find sees.
    auto o = RunQmend({"-uu", "--depth", "-1", "--list", dir});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> listed = SplitLines(o.out);
    std::vector<std::string> found = Find(dir);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), std::set<std::string>(found.begin(), found.end()));
    // An entry listed twice would vanish in the sets above, so the counts are compared as well.
    EXPECT_EQ(listed.size(), found.size());
    // Post-order: nothing comes after the directory it lies in.
    for (size_t i = 0; i < listed.size(); ++i) {
      for (size_t j = i + 1; j < listed.size(); ++j) {
        ASSERT_NE(listed[j].rfind(listed[i] + "/", 0), 0u) << listed[i] << " listed before " << listed[j];
      }
    }
    // Root holds everything else, so in post-order it has to be last.
    EXPECT_EQ(listed.back(), dir);
    EXPECT_NE(o.err.find("N of dropped: " + std::to_string(listed.size())), std::string::npos) << o.err;
  }
}

TEST(QmendItems, DepthCollectAndFiltersOnTheCommandLine) {
  TempDir t;
  std::string root = t / "tree";
  MakeTree(t, root);
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  // Expected items are in output order, since the lists are compared as they stand. At depth 1,
  // outdir.lnk counts as a folder because it links to one, while src/loop lies a level too deep.
  // With the extension filter, src/out.lnk drops out: its own extension counts, not that of the
  // file it points to.
  const std::vector<Case> cases = {
      {{"--depth", "0"}, {root}},
      {{"--depth", "1", "--collect", "dirs"}, {root + "/.git", root + "/empty", root + "/outdir.lnk", root + "/src", root}},
      {{"--collect", "files", "--ext-filter", "cpp|txt"}, {root + "/src/deep/er/x y.txt", root + "/src/main.cpp"}},
      {{"--collect", "files", "--name-filter", "MAIN", "--name-match-case"}, {}},
      {{"--collect", "files", "--name-filter", "MAIN"}, {root + "/src/main.cpp"}},
      {{"--name-filter", "er", "--name-whole-word"}, {root + "/src/deep/er"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.push_back("-uu");
    args.push_back("--list");
    args.push_back(root);
    auto o = RunQmend(args);
    // The message prints two arguments, so each case needs at least two.
    EXPECT_EQ(SplitLines(o.out), c.expected) << c.args[0] << " " << c.args[1];
    // An empty list is no error but gives status 1, as a search without matches does.
    EXPECT_EQ(o.status, c.expected.empty() ? 1 : 0);
  }
  auto bad = RunQmend({"--collect", "all", "--list", root});
  EXPECT_EQ(bad.status, 2);
}

TEST(QmendItems, WipeLeavesNothingOfTheTreeAndTouchesNothingOutside) {
  TempDir t;
  std::string root = t / "tree";
  MakeTree(t, root);
  ::chmod((root + "/README").c_str(), 0444);
  // Taken after the chmod, so the read-only mode of README is part of what the refused run must
  // preserve.
  auto before = Snapshot(t.path());
  // Nobody at the terminal and no --yes: refused before anything is touched.
  auto refused = RunQmend({"--wipe", root});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("--yes"), std::string::npos);
  EXPECT_EQ(Snapshot(t.path()), before);

  auto o = RunQmend({"--wipe", "--yes", "-uu", root});
  EXPECT_EQ(o.status, 0) << o.err;
  // All entries of MakeTree count, root and the three links included, and the read-only README
  // must not stop the wipe.
  EXPECT_NE(o.err.find("14 of 14 wiped."), std::string::npos) << o.err;
  EXPECT_FALSE(Exists(root));
  std::map<std::string, std::string> outside;
  for (auto& [path, what] : before) {
    // Keeps the paths that do not start with root: outside.txt, outdir and outdir/o. This works
    // because no sibling's name begins with "tree".
    if (path.rfind(root, 0) != 0) outside[path] = what;
  }
  EXPECT_EQ(Snapshot(t.path()), outside);
}

// A repository with what the walk's rules leave out of a search or a list: the .git folder, an
// ignored .env and build output, a binary file and a hidden one. False when git cannot make it.
bool MakeRepository(const std::string& root) {
  MakeDir(root + "/build");
  MakeDir(root + "/src");
  WriteFile(root + "/.env", "SECRET=1\n");
  WriteFile(root + "/.gitignore", ".env\nbuild/\n");
  WriteFile(root + "/main.c", "int main() {}\n");
  WriteFile(root + "/build/main.o", std::string("\x7f" "ELF\0\0\0", 7));
  WriteFile(root + "/src/logo.png", std::string("\x89PNG\0\0\0", 7) + "data");
  WriteFile(root + "/src/.hidden", "hidden\n");
  int status = 0;
  // Added, so that .git holds the read-only objects git writes.
  qm::test::Shell("cd " + Quoted(root) + " && git init -q . && git add -A 2>/dev/null", &status);
  return status == 0;
}

// A wipe destroys everything below and including the folder it is given: the repository's own
// folder, what the ignore files name, binary and hidden files, whatever the walk's options
// say (they are a search's), and --list --wipe shows exactly what it destroys.
TEST(QmendItems, WipeOfARepositoryLeavesNothingWhateverTheWalksOptions) {
  int status = 0;
  qm::test::Shell("git --version >/dev/null 2>&1", &status);
  if (status != 0) GTEST_SKIP() << "git is not installed";
  const std::vector<std::vector<std::string>> options = {
      {},
      {"--no-ignore"},
      {"-uu", "--binary"},
      {"--skip-hidden", "--exclude-dir", "src", "-g", "*.c", "-g", "!build/", "--why"},
      {"-L"},
  };
  for (const auto& given : options) {
    std::string shown;
    for (const std::string& word : given) shown += word + " ";
    SCOPED_TRACE(shown);
    TempDir t;
    const std::string root = t / "p";
    ASSERT_TRUE(MakeRepository(root));
    WriteFile(t / "outside", "o");
    // A link to a folder outside the tree is an entry of the tree; what it points to is not.
    MakeDir(t / "elsewhere");
    WriteFile(t / "elsewhere/kept", "k");
    ASSERT_EQ(::symlink((t / "elsewhere").c_str(), (root + "/link").c_str()), 0);
    const std::vector<std::string> everything = Find(root);
    ASSERT_TRUE(std::find(everything.begin(), everything.end(), root + "/.git/HEAD") != everything.end());

    std::vector<std::string> args = given;
    for (const char* word : {"--list", "--wipe"}) args.push_back(word);
    args.push_back(root);
    auto listed = RunQmend(args);
    EXPECT_EQ(listed.status, 0) << listed.err;
    const std::vector<std::string> list = SplitLines(listed.out);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()),
              std::set<std::string>(everything.begin(), everything.end()));
    EXPECT_EQ(list.size(), everything.size());
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.back(), root);

    args = given;
    for (const char* word : {"--wipe", "--yes"}) args.push_back(word);
    args.push_back(root);
    auto wiped = RunQmend(args);
    EXPECT_EQ(wiped.status, 0) << wiped.err;
    const std::string count = std::to_string(list.size());
    EXPECT_NE(wiped.err.find(count + " of " + count + " wiped."), std::string::npos) << wiped.err;
    EXPECT_FALSE(Exists(root));
    EXPECT_EQ(ReadFile(t / "outside"), "o");
    EXPECT_EQ(ReadFile(t / "elsewhere/kept"), "k");
  }
}

TEST(QmendItems, WipeAsksTwiceOnATerminal) {
  TempDir t;
  MakeDir(t / "D");
  WriteFile(t / "D/f", "f");
  auto no = RunQmendOnTerminal({"--wipe", t / "D"}, "yn");
  EXPECT_NE(no.screen.find("Sure ?"), std::string::npos) << no.screen;
  EXPECT_NE(no.screen.find("REALLY sure ???"), std::string::npos) << no.screen;
  EXPECT_EQ(no.status, 1);
  EXPECT_EQ(ReadFile(t / "D/f"), "f");
  auto yes = RunQmendOnTerminal({"--wipe", t / "D"}, "yy");
  EXPECT_EQ(yes.status, 0) << yes.screen;
  // The two items are the file and the folder D itself.
  EXPECT_NE(yes.screen.find("2 of 2 wiped."), std::string::npos) << yes.screen;
  EXPECT_FALSE(Exists(t / "D"));
  EXPECT_TRUE(yes.restored);
}

// A wipe that could destroy something other than what the user meant is refused whole.
TEST(QmendItems, WipeRefusesBeforeAnythingIsDestroyed) {
  TempDir t;
  std::string root = t / "tree";
  MakeTree(t, root);
  auto before = Snapshot(t.path());
  struct C {
    std::vector<std::string> args;
    std::string err;
  };
  // Each case passes --yes, so the refusal cannot come from a missing confirmation. Each also
  // names the real tree, which must survive although it could be wiped. The third argument differs
  // from case to case and labels the failures.
  const std::vector<C> table = {
      // A pattern where a path belongs: --wipe takes none.
      {{"--wipe", "--yes", "a$", root}, "qmend: a$: No such file or directory\nqmend: nothing was wiped: --wipe takes no pattern"},
      // A filter that does not compile would keep every entry.
      {{"--wipe", "--yes", "--name-filter", "a(", root},
       "qmend: name filter \"a(\" error at offset 2: missing closing parenthesis\nqmend: nothing was wiped\n"},
      {{"--wipe", "--yes", "--ext-filter", "^nothing-has-this$", "--collect", "files", root},
       "qmend: Nothing to wipe! The list is empty after the expansion and its filters; nothing was wiped\n"},
  };
  for (const auto& c : table) {
    auto o = RunQmend(c.args);
    EXPECT_EQ(o.status, 2) << c.args[2] << "\n" << o.err;
    EXPECT_NE(o.err.find(c.err), std::string::npos) << c.args[2] << "\n" << o.err;
    // The full stop matters: the refusals say "nothing was wiped" without one, while the closing
    // count, as in "14 of 14 wiped.", has it.
    EXPECT_EQ(o.err.find("wiped."), std::string::npos) << o.err;
    EXPECT_EQ(Snapshot(t.path()), before) << c.args[2];
  }
}

TEST(QmendItems, WipeShowsWhatItDestroysBeforeItAsks) {
  TempDir t;
  MakeDir(t / "D");
  for (int i = 0; i < 12; ++i) WriteFile(t / ("D/f" + std::to_string(i)), "f");
  auto no = RunQmendOnTerminal({"--wipe", t / "D"}, "\rn");
  // Twelve files and their folder make 13 items; with 3 left for the last line, ten were shown
  // before it. The text is matched in one piece, so the preview, the totals and the question must
  // follow each other directly.
  EXPECT_NE(no.screen.find("  \u2026and 3 more\r\nWipe 12 files and 1 folder?\r\nSure ? [y/n] "), std::string::npos)
      << no.screen;
  EXPECT_EQ(no.status, 1);
  EXPECT_TRUE(Exists(t / "D/f0"));  // Return answered nothing; n declined
}

TEST(QmendItems, ParameterFileThatDoesNotHoldItsRecordsIsRefused) {
  TempDir t;
  WriteFile(t / "f", "abc\n");
  ASSERT_EQ(RunQmend({"--save-par", t / "d.par"}).status, 0);
  const std::string good = ReadFile(t / "d.par");
  std::string textKind = good;
  // Index 4 is the first byte after the four-byte record count.
  textKind[4] = 1;  // the first record claims to be a text
  struct C {
    std::string bytes, cause;
  };
  // The good file is 30 bytes long. Cut to 20 it still has the count and the first record whole;
  // cut to 2 it lacks even a complete count. The third case replaces just the count, and the last
  // adds a single byte, so trailing data is refused too.
  const std::vector<C> table = {
      {good.substr(0, 20), "the file is shorter than its records: it ends inside record 2 of 2"},
      {good.substr(0, 2), "the file is shorter than its records: it ends before the record count"},
      {std::string("\x03\x00\x00\x00", 4) + good.substr(4), "the file holds 3 records where 2 are expected"},
      {textKind, "record 1 holds a text where a number is expected"},
      {good + "x", "the file holds 1 bytes after its records"},
  };
  for (const auto& c : table) {
    WriteFile(t / "p.par", c.bytes);
    // If this run went ahead, it would turn "abc" into "aXc" without asking; the check after the
    // loop shows that no case did.
    auto o = RunQmend({"--load-par", t / "p.par", "-y", "-r", "X", "b", t / "f"});
    EXPECT_EQ(o.status, 2) << c.cause;
    EXPECT_EQ(o.err, "qmend: " + t / "p.par" + ": cannot load the parameter file: " + c.cause + "\n");
    EXPECT_EQ(o.out, "");  // refused before any run
  }
  EXPECT_EQ(ReadFile(t / "f"), "abc\n");
}

// A read of the parameter file that fails is told as what it is, and nothing of the file is
// used; a load whose reads all succeed uses the file's values. Each case fails reads of the
// file from the n-th on (strace), wherever that falls in the loading.
TEST(QmendItems, AParameterFileThatCannotBeReadIsAnIoError) {
  if (qm::test::Shell("strace -V >/dev/null 2>&1 && echo yes") != "yes\n") GTEST_SKIP() << "needs strace";
  TempDir t;
  ASSERT_EQ(RunQmend({"--buffer-size", "8192", "--overlap", "512", "--save-par", t / "d.par"}).status, 0);
  bool failedAtFirst = false;
  for (int from = 1; from <= 4; ++from) {
    SCOPED_TRACE("reads failing from the " + std::to_string(from) + "th on");
    ::unlink((t / "copy.par").c_str());
    int status = -1;
    // A sanitizer build's leak check cannot run under strace.
    const std::string err = qm::test::Shell(
        "ASAN_OPTIONS=detect_leaks=0 strace -qq -o /dev/null -P " + Quoted(t / "d.par") + " -e trace=read -e inject=read:error=EIO:when=" +
            std::to_string(from) + "+ " + Quoted(QMEND_PATH) + " --load-par " + Quoted(t / "d.par") +
            " --save-par " + Quoted(t / "copy.par") + " 2>&1",
        &status);
    if (status == 0) {
      EXPECT_EQ(ReadFile(t / "copy.par"), ReadFile(t / "d.par"));
      continue;
    }
    if (from == 1) failedAtFirst = true;
    EXPECT_EQ(err, "qmend: " + t / "d.par" + ": cannot load the parameter file: Input/output error\n");
    EXPECT_FALSE(Exists(t / "copy.par"));
  }
  EXPECT_TRUE(failedAtFirst);
}

// A parameter file its owner made read-only is not replaced by a save, though the folder would
// allow the rename: the save names the cause and fails.
TEST(QmendItems, SavingOverAReadOnlyParameterFileLeavesItAlone) {
  TempDir t;
  ::chmod(t.path().c_str(), 0755);
  MakeDir(t / "w");
  ::chmod((t / "w").c_str(), 0777);
  const std::string par = t / "w/r.par", err = t / "w/err";
  WriteFile(par, "old settings");
  ::chmod(par.c_str(), 0444);
  const int status = qm::test::AsNobody([&] {
    const int s = std::system((Quoted(QMEND_PATH) + " --save-par " + Quoted(par) + " 2>" + Quoted(err)).c_str());
    return WIFEXITED(s) ? WEXITSTATUS(s) : 100;
  });
  if (status == -1) GTEST_SKIP() << "needs root to become another user";
  EXPECT_EQ(status, 2);
  EXPECT_EQ(ReadFile(err), "qmend: " + par + ": cannot write the parameter file: Permission denied\n");
  EXPECT_EQ(ReadFile(par), "old settings");
  EXPECT_FALSE(Exists(t / "w/quillmendtmp.vek"));
}

TEST(QmendItems, ParameterFiles) {
  TempDir t;
  auto saved = RunQmend({"--save-par", t / "d.par"});
  EXPECT_EQ(saved.status, 0) << saved.err;
  // The length is given because the literal contains NUL bytes: without it the string would end at
  // the first one, after a single byte.
  EXPECT_EQ(ReadFile(t / "d.par"), std::string("\x02\x00\x00\x00"
                                               "\x00\x04\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00"
                                               "\x00\x04\x00\x00\x00\x00\x02\x00\x00\x00\x00\x00\x00",
                                               30));
  // Saving succeeds although the overlap exceeds the buffer size; the pair is checked when the
  // file is loaded, before any search output.
  EXPECT_EQ(RunQmend({"--save-par", t / "bad.par", "--buffer-size", "100", "--overlap", "200"}).status, 0);
  WriteFile(t / "f", "abc\n");
  auto refused = RunQmend({"--load-par", t / "bad.par", "b", t / "f"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("Buffer size must be greater than overlap!"), std::string::npos) << refused.err;
  EXPECT_EQ(refused.out, "");
  auto loaded = RunQmend({"--load-par", t / "d.par", "b", t / "f"});
  EXPECT_EQ(loaded.status, 0) << loaded.err;
  // Loaded values are saved on as they were loaded.
  EXPECT_EQ(RunQmend({"--load-par", t / "d.par", "--save-par", t / "copy.par"}).status, 0);
  // Equal bytes show that loading and saving again loses nothing.
  EXPECT_EQ(ReadFile(t / "copy.par"), ReadFile(t / "d.par"));
  EXPECT_EQ(RunQmend({"--save-par", t / "no/such/dir.par"}).status, 2);
}

}  // namespace
