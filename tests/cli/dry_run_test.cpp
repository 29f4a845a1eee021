// qmend --dry-run against the real run: the diff it prints, applied by git apply to a copy of
// the tree (and its rename lines carried out in order), must give byte for byte what --yes gives
// to another copy, while the tree it ran on stays untouched; its exit status is the real run's.
// And the prompt's preview of each occurrence, as a user at a terminal sees it.
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::Quoted;
using qm::test::ReadFile;
using qm::test::RunQmend;
using qm::test::RunQmendOnTerminal;
using qm::test::Shell;
using qm::test::TempDir;
using qm::test::WriteFile;

// Every entry below dir in name order: its relative path, kind and (files) content; with
// identity, also its inode and modification time, so that a rewrite shows even with the same
// bytes.
std::string Listing(const std::string& dir, bool identity = false) {
  std::vector<std::string> lines;
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), dir).string();
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string line = rel + (S_ISDIR(st.st_mode) ? "/" : "");
    if (S_ISREG(st.st_mode)) line += " = [" + ReadFile(it->path().string()) + "]";
    if (identity)
      line += " ino " + std::to_string(st.st_ino) + " mtime " + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec);
    lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::string Words(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) out += " " + Quoted(a);
  return out;
}

// qmend with args in dir (the paths relative to it, as a user types them); stdout, and status.
std::string QmendIn(const std::string& dir, const std::vector<std::string>& args, int& status,
                    const std::string& errFile = "/dev/null") {
  return Shell("cd " + Quoted(dir) + " && TMPDIR=" + Quoted(dir + "/..") + " " + Quoted(QMEND_PATH) + Words(args) +
                   " 2>" + Quoted(errFile),
               &status);
}

// Lines that begin with "rename ", in order.
std::vector<std::string> RenameLines(const std::string& output) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < output.size()) {
    size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    if (output.compare(at, 7, "rename ") == 0) lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

// Applies a dry run's output in dir: its diff with git apply, then its renames in order (a line
// marked as an error is what the real run would fail to do). "" or what went wrong.
std::string Apply(const std::string& dir, const std::string& output) {
  const std::string patch = dir + "/../dry.patch";
  WriteFile(patch, output);
  int status = 0;
  // git apply refuses a patch without a file in it.
  const bool anyFile = output.rfind("--- ", 0) == 0 || output.find("\n--- ") != std::string::npos;
  std::string said =
      anyFile ? Shell("cd " + Quoted(dir) + " && git apply --whitespace=nowarn " + Quoted(patch) + " 2>&1", &status)
              : std::string();
  if (status != 0) return "git apply: " + said;
  const std::string arrow = " \u2192 ";
  for (const std::string& rename : RenameLines(output)) {
    if (rename.find("renamimg error") != std::string::npos) continue;
    const std::string line = rename.substr(7);
    const size_t sep = line.find(arrow);
    if (sep == std::string::npos) return "no arrow in: " + line;
    if (std::rename((dir + "/" + line.substr(0, sep)).c_str(), (dir + "/" + line.substr(sep + arrow.size())).c_str()) != 0)
      return "cannot rename as told: " + line;
  }
  return "";
}

// The files a diff must get right: hunks that merge (2 and 6 unchanged lines between changes) and
// hunks that do not (7 between), changes on the first and last lines, a last line without its line end, CRLF
// lines, an empty file, blank lines, a binary file (left alone by both runs), names git must
// quote, and folders.
void MakeTree(const std::string& root) {
  fs::create_directories(root + "/sub/deeper");
  std::string lines;
  for (int i = 1; i <= 30; ++i) {
    const bool hit = i == 1 || i == 4 || i == 11 || i == 19 || i == 30;
    lines += "line " + std::to_string(i) + (hit ? " word here" : " plain") + "\n";
  }
  WriteFile(root + "/lines.txt", lines);
  WriteFile(root + "/noeol.txt", "first\nsecond\nthe last word");
  WriteFile(root + "/noeol-plain-end.txt", "word\n1\n2\n3\nend");
  WriteFile(root + "/crlf.txt", "a word\r\nb\r\nc word\r\n");
  WriteFile(root + "/empty.txt", "");
  WriteFile(root + "/word", "word");
  WriteFile(root + "/blank.txt", "\n\n\nword\n\n");
  WriteFile(root + "/bin.dat", std::string("word\0word\n", 10));
  WriteFile(root + "/sub/deeper/with space.txt", "x\nword word\ny\n");
  WriteFile(root + "/sub/we\"ird\\name.txt", "a\nb word\n");
  WriteFile(root + "/sub/untouched.txt", "nothing to see\n");
  WriteFile(root + "/sub/many.txt", "1\n2\n3\n4\n5\n6\n7\n8\n9\n");
}

struct Case {
  std::vector<std::string> options;  // before the pattern
  const char* pattern;
};

TEST(DryRun, GitApplyOfTheDiffGivesWhatTheRealRunGives) {
  const Case cases[] = {
      {{"-r", "WORD"}, "word"},
      {{"-r", "two\\nlines"}, "word"},            // adds line ends
      {{"-r", ""}, "\\n"},                        // removes every line end: each file one line
      {{"-r", " "}, "\\r?\\n(?=b)"},              // joins a line with the next one
      {{"-r", "> ", "-m"}, "^"},                  // empty matches at every line start
      {{"-r", ";", "-m"}, "$"},                   // ... before every line end and at the end
      {{"-r", "\\nEND"}, "\\z"},                  // an insertion at the very end, also of an empty file
      {{"-r", "$2 $1"}, "(\\w+) (\\w+)"},
      {{"-r", "word"}, "word"},                   // replaced by itself: rewritten, but no change to show
      {{"-r", "", "-s"}, "d.*?r"},                // across lines
      // Many refills, with every line still shorter than the buffer (a longer one is cut).
      {{"-r", "W", "--buffer-size", "24", "--overlap", "4"}, "w"},
  };
  for (const Case& c : cases) {
    TempDir base;
    const std::string original = base / "original", dry = base / "dry", real = base / "real";
    MakeTree(original);
    fs::copy(original, dry, fs::copy_options::recursive);
    fs::copy(original, real, fs::copy_options::recursive);
    const std::string before = Listing(dry, true);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-e", c.pattern, "."});
    std::vector<std::string> dryArgs = args, realArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    realArgs.insert(realArgs.begin(), {"--yes", "--no-fsync"});
    int dryStatus = -1, realStatus = -1;
    const std::string diff = QmendIn(dry, dryArgs, dryStatus);
    QmendIn(real, realArgs, realStatus);
    const std::string what = std::string("pattern ") + c.pattern + Words(c.options) + "\n" + diff;
    EXPECT_EQ(dryStatus, realStatus) << what;
    EXPECT_EQ(Listing(dry, true), before) << "the dry run changed the tree: " << what;
    EXPECT_EQ(Apply(dry, diff), "") << what;
    EXPECT_EQ(Listing(dry), Listing(real)) << what;
    EXPECT_EQ(diff.find("bin.dat"), std::string::npos) << what;
  }
}

// Real text files of the system (its perl library), in two folders, at two buffer sizes.
TEST(DryRun, GitApplyOfTheDiffOfRealFilesGivesWhatTheRealRunGives) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/perl/5.36", ec))
    if (e.is_regular_file() && e.path().extension() == ".pm") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  if (files.empty()) GTEST_SKIP() << "no perl library in /usr/share/perl/5.36";
  const Case cases[] = {
      {{"-r", "our"}, "\\bmy\\b"},
      {{"-r", "", "-m"}, "^\\s*#.*\\n"},
      {{"-r", "$2::$1"}, "(\\w+)::(\\w+)"},
      {{"-r", "\\n"}, "\\n\\n+"},
      {{"-r", ";", "-m", "--buffer-size", "4096"}, "$"},
      {{"-r", "\\U$&", "-i", "--buffer-size", "4096"}, "perl|the"},
  };
  for (const Case& c : cases) {
    TempDir base;
    const std::string original = base / "original", dry = base / "dry", real = base / "real";
    uintmax_t total = 0;
    for (size_t k = 0; k < files.size() && total < 300 * 1024; ++k) {
      const std::string folder = original + (k % 2 ? "/odd" : "/even");
      fs::create_directories(folder);
      fs::copy_file(files[k], folder + "/" + files[k].filename().string());
      total += fs::file_size(files[k]);
    }
    fs::copy(original, dry, fs::copy_options::recursive);
    fs::copy(original, real, fs::copy_options::recursive);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-e", c.pattern, "."});
    std::vector<std::string> dryArgs = args, realArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    realArgs.insert(realArgs.begin(), {"--yes", "--no-fsync"});
    int dryStatus = -1, realStatus = -1;
    const std::string diff = QmendIn(dry, dryArgs, dryStatus);
    QmendIn(real, realArgs, realStatus);
    const std::string what = std::string("pattern ") + c.pattern + Words(c.options);
    EXPECT_EQ(dryStatus, realStatus) << what;
    EXPECT_EQ(Listing(original), Listing(dry)) << what;
    EXPECT_EQ(Apply(dry, diff), "") << what;
    EXPECT_TRUE(Listing(dry) == Listing(real)) << what;
  }
}

// On several workers the diff is given only the lines near each change and a count of the rest.
// Files whose changes lie at every distance around where that begins (before the first change,
// between two, after the last), with long lines, long stretches without a change, CRLF lines and
// no last line end: the diff must be byte for byte the one-thread run's, where every byte is seen.
TEST(DryRun, TheDiffOnWorkersIsTheOneThreadDiff) {
  TempDir base;
  const std::string root = base / "t";
  fs::create_directories(root);
  std::mt19937 rng(11);
  auto next = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
  for (int f = 0; f < 40; ++f) {
    std::string text;
    const int lines = 1 + static_cast<int>(next(f % 8 == 0 ? 6000 : 400));
    for (int i = 0; i < lines; ++i) {
      // Gaps between changes of 0 to 40 lines, now and then a line longer than the buffer, or
      // a stretch of thousands of plain lines (more than the bytes held back at once).
      const unsigned roll = next(100);
      if (roll < 4) text += "a word and a word";
      else if (roll < 5) text += std::string(5000 + next(9000), 'x');
      else text += "plain " + std::to_string(i);
      text += f % 5 == 1 ? "\r\n" : "\n";
    }
    if (f % 3 == 2) text += "the last word, no line end";
    WriteFile(root + "/f" + std::to_string(f) + ".txt", text);
  }
  const std::vector<std::vector<std::string>> cases = {
      {"-r", "WORD", "word"},
      {"-r", "two\\nlines", "word"},
      {"-r", "", "-s", "word.*?\\n.*?\\n"},  // a change across three lines
      {"-r", "W", "--buffer-size", "4096", "word"},
  };
  for (const auto& c : cases) {
    std::string outs[2];
    int status[2] = {-1, -1};
    const char* jobs[] = {"1", "4"};
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> args = {"--dry-run", "-j", jobs[k]};
      args.insert(args.end(), c.begin(), c.end());
      args.push_back(".");
      outs[k] = QmendIn(root, args, status[k]);
    }
    EXPECT_EQ(status[0], 0) << Words(c);
    EXPECT_EQ(status[1], status[0]) << Words(c);
    EXPECT_GT(outs[0].size(), 1000u) << Words(c);
    EXPECT_TRUE(outs[0] == outs[1]) << Words(c) << ": the diffs differ";
  }
}

TEST(DryRun, ExactDiffOfMergedAndSeparateHunks) {
  TempDir base;
  MakeTree(base / "t");
  int status = -1;
  const std::string diff = QmendIn(base / "t", {"--dry-run", "-r", "WORD", "word", "lines.txt", "noeol.txt"}, status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(diff,
            "--- a/lines.txt\n"
            "+++ b/lines.txt\n"
            "@@ -1,14 +1,14 @@\n"
            "-line 1 word here\n"
            "+line 1 WORD here\n"
            " line 2 plain\n"
            " line 3 plain\n"
            "-line 4 word here\n"
            "+line 4 WORD here\n"
            " line 5 plain\n"
            " line 6 plain\n"
            " line 7 plain\n"
            " line 8 plain\n"
            " line 9 plain\n"
            " line 10 plain\n"
            "-line 11 word here\n"
            "+line 11 WORD here\n"
            " line 12 plain\n"
            " line 13 plain\n"
            " line 14 plain\n"
            "@@ -16,7 +16,7 @@\n"
            " line 16 plain\n"
            " line 17 plain\n"
            " line 18 plain\n"
            "-line 19 word here\n"
            "+line 19 WORD here\n"
            " line 20 plain\n"
            " line 21 plain\n"
            " line 22 plain\n"
            "@@ -27,4 +27,4 @@\n"
            " line 27 plain\n"
            " line 28 plain\n"
            " line 29 plain\n"
            "-line 30 word here\n"
            "+line 30 WORD here\n"
            "--- a/noeol.txt\n"
            "+++ b/noeol.txt\n"
            "@@ -1,3 +1,3 @@\n"
            " first\n"
            " second\n"
            "-the last word\n"
            "\\ No newline at end of file\n"
            "+the last WORD\n"
            "\\ No newline at end of file\n");
}

// Renames of files and of folders below renamed folders, one onto a name that is taken and two
// onto one name: the lines say what the real run does, and carried out they give its tree.
TEST(DryRun, RenamesAndTheirErrorsAreTheRealRunsOwn) {
  TempDir base;
  const std::string original = base / "original", dry = base / "dry", real = base / "real";
  fs::create_directories(original + "/dir_foo/inner_foo");
  WriteFile(original + "/dir_foo/inner_foo/deep_foo.txt", "a foo\n");
  WriteFile(original + "/foo.txt", "no match\n");
  WriteFile(original + "/taken_foo", "");
  WriteFile(original + "/taken_bar", "");
  WriteFile(original + "/twin_foo1", "");
  WriteFile(original + "/twin_foo2", "");
  fs::copy(original, dry, fs::copy_options::recursive);
  fs::copy(original, real, fs::copy_options::recursive);
  const std::string before = Listing(dry, true);
  const std::vector<std::string> args = {"--names", "--dirs", "--content", "-r", "bar", "foo\\d?", "."};
  std::vector<std::string> dryArgs = args, realArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  realArgs.insert(realArgs.begin(), {"--format", "report", "--yes"});
  int dryStatus = -1, realStatus = -1;
  const std::string diff = QmendIn(dry, dryArgs, dryStatus, base / "dry.err");
  QmendIn(real, realArgs, realStatus, base / "real.err");
  EXPECT_EQ(realStatus, 2);
  EXPECT_EQ(dryStatus, realStatus) << diff;
  // The causes on standard error are the real run's, word for word; only the real run has
  // something to take back, and says how.
  std::string dryErr = ReadFile(base / "dry.err");
  for (size_t at; (at = dryErr.find("/dry/")) != std::string::npos;) dryErr.replace(at, 5, "/real/");
  std::string realErr = ReadFile(base / "real.err");
  const size_t undoLine = realErr.find("qmend: to take this run (");
  ASSERT_NE(undoLine, std::string::npos) << realErr;
  EXPECT_NE(realErr.find(") back: qmend --undo\n", undoLine), std::string::npos) << realErr;
  realErr.erase(undoLine, realErr.find('\n', undoLine) + 1 - undoLine);
  EXPECT_EQ(dryErr, realErr);
  EXPECT_EQ(Listing(dry, true), before);
  std::vector<std::string> renames = RenameLines(diff);
  std::sort(renames.begin(), renames.end());
  const std::string arrow = " \u2192 ";
  const std::vector<std::string> expected = {
      "rename dir_foo" + arrow + "dir_bar",
      "rename dir_foo/inner_foo" + arrow + "dir_foo/inner_bar",
      "rename dir_foo/inner_foo/deep_foo.txt" + arrow + "dir_foo/inner_foo/deep_bar.txt",
      "rename foo.txt" + arrow + "bar.txt",
      "rename taken_foo" + arrow + "taken_bar  renamimg error: the new name taken_bar is taken",
      "rename twin_foo1" + arrow + "twin_bar",
      "rename twin_foo2" + arrow + "twin_bar  renamimg error: the new name twin_bar is taken",
  };
  EXPECT_EQ(renames, expected) << diff;
  EXPECT_EQ(Apply(dry, diff), "") << diff;
  EXPECT_EQ(Listing(dry), Listing(real)) << diff;
}

// A random tree for renames: names that the replacement makes longer than a file system takes,
// names that collide with a sibling or with each other's new names, folders renamed with renamed
// entries inside, and a deep chain of long folder names whose paths the renames push past the
// longest path.
void MakeRenameTree(std::mt19937& rng, const std::string& dir, int depth) {
  fs::create_directories(dir);
  const int entries = 1 + static_cast<int>(rng() % 4);
  for (int k = 0; k < entries; ++k) {
    std::string name;
    switch (rng() % 6) {
      case 0: name = std::string(230 + rng() % 20, 'n') + "_foo"; break;  // over 255 bytes once renamed
      case 1: name = "a_foo"; break;
      case 2: name = "a_barbar"; break;  // what a_foo becomes
      case 3: name = "foo" + std::to_string(rng() % 2); break;
      case 4: name = "plain" + std::to_string(k); break;
      default: name = "d_foo_foo"; break;
    }
    const std::string path = dir + "/" + name;
    if (fs::exists(path)) continue;
    if (depth < 3 && rng() % 3 == 0) MakeRenameTree(rng, path, depth + 1);
    else WriteFile(path, rng() % 2 ? "foo\n" : "none\n");
  }
}

void MakeDeepChain(const std::string& dir, int levels) {
  std::string at = dir;
  for (int k = 0; k < levels; ++k) at += "/" + std::string(150, 'p') + "foofoofoofoofoo" + std::to_string(k);
  fs::create_directories(at);
  WriteFile(at + "/last_foo", "foo\n");
}

// Every entry below dir with its kind and size, by find, which walks paths of any length.
std::string FoundListing(const std::string& dir) {
  return Shell("cd " + Quoted(dir) + " && find . -printf '%P %y %s\\n' | LC_ALL=C sort");
}

TEST(DryRun, OnRandomTreesItsRefusalsAndStatusAreTheRealRunsOwn) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    TempDir base;
    const std::string original = base / "original", dry = base / "dry", real = base / "real";
    MakeRenameTree(rng, original, 0);
    // 24 levels of 167 bytes and more: 4,000 bytes of path, which "barbar" for each "foo" takes
    // past 4,095.
    const bool deep = seed % 4 == 0;
    if (deep) MakeDeepChain(original, 24);
    Shell("cp -a " + Quoted(original) + " " + Quoted(dry) + " && cp -a " + Quoted(original) + " " + Quoted(real));
    const std::vector<std::string> args = {"--names", "--dirs", "--content", "-r", "barbar", "foo", "."};
    std::vector<std::string> dryArgs = args, realArgs = args;
    dryArgs.insert(dryArgs.begin(), "--dry-run");
    realArgs.insert(realArgs.begin(), "--yes");
    int dryStatus = -1, realStatus = -1;
    const std::string before = FoundListing(dry);
    const std::string diff = QmendIn(dry, dryArgs, dryStatus, base / "dry.err");
    QmendIn(real, realArgs, realStatus, base / "real.err");
    EXPECT_EQ(dryStatus, realStatus);
    std::string dryErr = ReadFile(base / "dry.err");
    for (size_t at; (at = dryErr.find("/dry/")) != std::string::npos;) dryErr.replace(at, 5, "/real/");
    std::string realErr = ReadFile(base / "real.err");
    const size_t undoLine = realErr.find("qmend: to take this run (");
    if (undoLine != std::string::npos) realErr.erase(undoLine, realErr.find('\n', undoLine) + 1 - undoLine);
    EXPECT_EQ(dryErr, realErr);
    EXPECT_EQ(FoundListing(dry), before);
    if (!deep) {
      // What the dry run says it would do, done, is what the real run did.
      EXPECT_EQ(Apply(dry, diff), "");
      EXPECT_EQ(Listing(dry), Listing(real));
    }
    // Paths past the longest are more than the temporary folder's own removal walks.
    Shell("rm -rf " + Quoted(base.path()) + "/*");
  }
}

TEST(DryRun, ExitStatusIsTheRealRunsAndWrongUsesAreRefused) {
  struct Status {
    std::vector<std::string> args;
    int status;
    const char* err;  // what standard error says ("" nothing in particular)
  };
  const Status table[] = {
      {{"-r", "X", "word", "f"}, 0, ""},
      {{"-r", "X", "absent", "f"}, 1, ""},
      {{"-r", "X", "word", "f", "missing"}, 2, ""},
      {{"word", "f"}, 2, "--dry-run shows what a replacement would change: give it one with -r TEXT"},
      {{"-r", "X", "--format", "report", "word", "f"}, 2, "--dry-run prints a diff; it takes no --format, -c or -l"},
      // JSON's events are the one other output of a dry run: what it would do, changing nothing.
      {{"-r", "X", "--format", "json", "word", "f"}, 0, ""},
      {{"-r", "X", "-l", "word", "f"}, 2, "--dry-run prints a diff"},
  };
  for (const Status& s : table) {
    TempDir base;
    fs::create_directories(base / "t");
    WriteFile(base / "t/f", "a word\n");
    std::vector<std::string> args = s.args;
    args.insert(args.begin(), "--dry-run");
    int status = -1;
    QmendIn(base / "t", args, status, base / "err");
    EXPECT_EQ(status, s.status) << Words(s.args);
    EXPECT_NE(ReadFile(base / "err").find(s.err), std::string::npos) << Words(s.args) << ReadFile(base / "err");
    EXPECT_EQ(ReadFile(base / "t/f"), "a word\n");
    if (s.status != 2 || std::string(s.err).empty()) {
      // The real run agrees.
      std::vector<std::string> real = s.args;
      real.insert(real.begin(), "--yes");
      int realStatus = -1;
      QmendIn(base / "t", real, realStatus);
      EXPECT_EQ(realStatus, s.status) << Words(s.args);
    }
  }
}

// The dry run of a filter prints the diff of standard input, not the changed text.
TEST(DryRun, FromStandardInput) {
  auto o = RunQmend({"--dry-run", "-r", "X", "b"}, "a\nb\n");
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "--- a/(standard input)\n+++ b/(standard input)\n@@ -1,2 +1,2 @@\n a\n-b\n+X\n");
}

// A line longer than the buffer is cut with a marker; a hunk far larger than memory should hold
// goes through a temporary file and comes out whole (git apply takes it).
TEST(DryRun, LongLinesAreCutAndLargeHunksStayOutOfMemory) {
  TempDir base;
  const std::string t = base / "t";
  fs::create_directories(t);
  WriteFile(t + "/long.txt", "start\n" + std::string(100000, 'w') + "\nend\n");
  int status = -1;
  std::string diff = QmendIn(t, {"--dry-run", "--buffer-size", "4096", "-r", "W", "w{1000}", "long.txt"}, status);
  EXPECT_EQ(status, 0);
  const std::string cut = "\n[... " + std::to_string(100000 - 4096) + " more bytes of this line not shown]\n";
  EXPECT_NE(diff.find("-" + std::string(4096, 'w') + cut), std::string::npos) << diff.substr(0, 300);
  EXPECT_NE(diff.find("+" + std::string(100, 'W') + "\n"), std::string::npos);
  // git apply refuses the whole patch rather than write a cut line.
  EXPECT_NE(Apply(t, diff), "");
  EXPECT_EQ(ReadFile(t + "/long.txt"), "start\n" + std::string(100000, 'w') + "\nend\n");

  // 48 MB whose every line changes: one hunk of twice that. Made by perl, so that this process
  // never holds it (a child spawned from a large process would count its size).
  const std::string real = base / "real";
  fs::create_directories(real);
  Shell("perl -e 'print((\"a\" x 60) . \" b\\n\") for 1..800000' > " + Quoted(t + "/big.txt"));
  fs::copy_file(t + "/big.txt", real + "/big.txt");
  const std::vector<std::string> args = {"-r", "B", "b", "big.txt"};
  std::vector<std::string> dryArgs = args;
  dryArgs.insert(dryArgs.begin(), "--dry-run");
  Shell("cd " + Quoted(t) + " && TMPDIR=" + Quoted(base.path()) + " " + Quoted(QMEND_PATH) + Words(dryArgs) +
            " > ../big.patch",
        &status);
  EXPECT_EQ(status, 0);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer keeps freed memory in quarantine: no bound to see
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "KiB at most; the diff is 96 MB";
#endif
  std::vector<std::string> realArgs = args;
  realArgs.insert(realArgs.begin(), {"--yes", "--no-fsync"});
  QmendIn(real, realArgs, status);
  Shell("cd " + Quoted(t) + " && git apply ../big.patch", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Shell("cmp " + Quoted(t + "/big.txt") + " " + Quoted(real + "/big.txt") + " && echo same"), "same\n");
  // Nothing is left behind in the temporary folder.
  EXPECT_EQ(Shell("ls " + Quoted(base.path())), "big.patch\ndry.patch\nreal\nt\n");
}

// The prompt shows, under the occurrence in its context, its line as it is ("-") and as it
// would become ("+"), the match and its replacement marked: in colour on a terminal, with
// brackets when colour is off. A name shows as old name and new name.
TEST(QmendTerminal, PromptShowsWhatTheOccurrenceWouldBecome) {
  struct Preview {
    std::vector<std::string> options;
    std::string content;
    std::vector<std::string> shown;  // on the screen, in this order
  };
  const Preview table[] = {
      {{"-r", "X", "b"}, "a b c\n", {"- a \x1b[7;31mb\x1b[0m c", "+ a \x1b[7;32mX\x1b[0m c", "-- y replace"}},
      {{"--color", "never", "-r", "X", "b"}, "a b c\n", {"- a [-b-] c", "+ a {+X+} c", "-- y replace"}},
      // The replacement's own line end: each line keeps its lead.
      {{"--color", "never", "-r", "1\\n2", "b"}, "a b c\n", {"- a [-b-] c", "+ a {+1+}\r\n+ {+2+} c"}},
      // A match across lines, in a CRLF file: no stray mark for the CR.
      {{"--color", "never", "-s", "-r", "Y", "b.*?c"}, "x\r\na b\r\nc d\r\n", {"- a [-b-]\r\n- [-c-] d\r\n+ a {+Y+} d\r\n"}},
      {{"--color", "never", "-r", "$1$1", "(b)"}, "a b c\n", {"+ a {+bb+} c"}},
  };
  for (const Preview& p : table) {
    TempDir dir;
    WriteFile(dir / "f", p.content);
    std::vector<std::string> args = p.options;
    args.push_back(dir / "f");
    auto o = RunQmendOnTerminal(args, "yyy");
    EXPECT_EQ(o.status, 0) << o.screen;
    size_t at = 0;
    for (const std::string& s : p.shown) {
      const size_t found = o.screen.find(s, at);
      EXPECT_NE(found, std::string::npos) << Words(p.options) << ": " << s << "\n" << o.screen;
      if (found != std::string::npos) at = found + s.size();
    }
  }

  TempDir dir;
  WriteFile(dir / "old_name.txt", "");
  auto o = RunQmendOnTerminal({"--color", "never", "--names", "-r", "new", "old", dir / "old_name.txt"}, "yyy");
  EXPECT_NE(o.screen.find("[-old-]_name.txt \u2192 {+new+}_name.txt"), std::string::npos) << o.screen;
  EXPECT_TRUE(qm::test::Exists(dir / "new_name.txt"));

  // A search has nothing to preview.
  WriteFile(dir / "s", "a b\n");
  auto search = RunQmendOnTerminal({"--format", "report", "--color", "never", "b", dir / "s"}, "y");
  EXPECT_NE(search.screen.find("-- y go on"), std::string::npos) << search.screen;
  EXPECT_EQ(search.screen.find("{+"), std::string::npos) << search.screen;
}

}  // namespace
