// qmend -j 1 and qmend -j 8 over copies of one random tree, in every output format and in
// replacing, renaming and dry runs: standard output, standard error, the exit status and every
// file and name on the disk must be the same, and the undo journal must take a change back.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <regex>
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
using qm::test::TempDir;
using qm::test::WriteFile;

// The tree under root: each entry's path and content.
std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> entries;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    const std::string rel = fs::relative(it->path(), root).string();
    entries.push_back(it->is_directory() ? "dir " + rel : "file " + rel + " " + ReadFile(it->path()));
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

void MakeTree(const std::string& root, unsigned seed) {
  std::mt19937 rng(seed);
  static const char* const kWords[] = {"the ", "cat ", "Cat", "concat ", "\n", "cats\n", ". ", "x"};
  for (int f = 0; f < 4; ++f) {
    const std::string folder = root + "/" + (f % 2 ? "cat" : "dir") + std::to_string(f);
    fs::create_directories(folder);
    for (int k = 0; k < 12; ++k) {
      std::string content;
      // Now and then a file of several buffers, most of them small.
      const int words = static_cast<int>(rng() % (k % 5 == 0 ? 30000 : 60));
      for (int w = 0; w < words; ++w) content += kWords[rng() % (sizeof kWords / sizeof *kWords)];
      WriteFile(folder + "/" + (k % 3 ? "f" : "cat") + std::to_string(k) + ".txt", content);
    }
  }
}

// Where two outputs part, with a little of each from there ("" when they are the same).
std::string FirstDifference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  const size_t at = static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
  const size_t from = at > 60 ? at - 60 : 0;
  return "at byte " + std::to_string(at) + "\n one:   " + a.substr(from, 120) + "\n eight: " + b.substr(from, 120);
}

TEST(ParallelCli, EveryFormatAndChangeIsTheSameOnOneThreadAndOnEight) {
  const std::vector<std::vector<std::string>> runs = {
      {"cat"},
      {"-i", "-C", "1", "cat"},
      {"--files-with-matches", "-i", "cat"},
      {"--count", "cat"},
      // Occurrences across line ends, and lines with none between occurrences windows apart.
      {"--count", "-i", "t\\s*c|^\\.|x\\n"},
      {"--max-count", "2", "-n", "cat"},
      {"--format", "json", "\\bcat\\b"},
      {"--format", "report", "cats?"},
      {"--yes", "-r", "<$&>", "cat"},
      {"--yes", "-i", "--names", "--dirs", "-r", "dog", "cat"},
      {"--dry-run", "-r", "DOG", "cat"},
  };
  unsigned seed = 7;
  for (const auto& args : runs) {
    std::string where;
    for (const auto& a : args) where += a + " ";
    TempDir dir;
    std::vector<std::string> trees[2];
    qm::test::Outcome outcomes[2];
    const char* jobs[] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
      // The same path for both: the output names it.
      const std::string root = dir / "tree";
      fs::remove_all(root);
      MakeTree(root, seed);
      std::vector<std::string> line = {"-j", jobs[k], "--no-fsync", "--buffer-size", "4096"};
      line.insert(line.end(), args.begin(), args.end());
      line.push_back(root);
      const std::vector<std::string> before = Tree(root);
      outcomes[k] = RunQmend(line);
      trees[k] = Tree(root);
      // The run's undo journal names it by its time: the one thing that may differ.
      outcomes[k].err = std::regex_replace(outcomes[k].err, std::regex("\\(\\d{8}-\\d{6}-[0-9-]+\\)"), "(ID)");
      if (std::find(args.begin(), args.end(), "--yes") != args.end()) {
        // What the workers wrote, the journal the run's thread kept takes back.
        auto undo = RunQmend({"--yes", "--undo", "--no-fsync"});
        EXPECT_EQ(undo.status, 0) << where << undo.err;
        EXPECT_TRUE(Tree(root) == before) << where << "-j " << jobs[k] << ": not restored by the undo";
      }
    }
    ++seed;
    EXPECT_LT(outcomes[0].status, 2) << where << outcomes[0].err;
    EXPECT_EQ(outcomes[0].status, outcomes[1].status) << where;
    EXPECT_EQ(FirstDifference(outcomes[0].out, outcomes[1].out), "") << where;
    EXPECT_EQ(FirstDifference(outcomes[0].err, outcomes[1].err), "") << where;
    EXPECT_TRUE(trees[0] == trees[1]) << where;
  }
}

TEST(ParallelCli, FlushedTogetherTheReplacementIsTheOneThreadRun) {
  // With the flush on, the workers (one, or eight) leave their new files to the run's thread,
  // which flushes them in groups before it places them: what the run says and leaves on the disk
  // is still what the one-thread run without workers gives, and the journal takes it back.
  const std::vector<std::string> args = {"--yes", "-i", "--buffer-size", "4096", "-r", "<$&>", "cat"};
  TempDir dir;
  const std::string root = dir / "tree";
  std::vector<std::string> expectedTree;
  qm::test::Outcome expected;
  for (const char* jobs : {"serial", "1", "8"}) {
    fs::remove_all(root);
    MakeTree(root, 11);
    const std::vector<std::string> before = Tree(root);
    std::vector<std::string> line = {"-j", "1"};
    if (std::string(jobs) == "serial") line.push_back("--no-fsync");  // no workers, no flush
    else line[1] = jobs;
    line.insert(line.end(), args.begin(), args.end());
    line.push_back(root);
    qm::test::Outcome o = RunQmend(line);
    o.err = std::regex_replace(o.err, std::regex("\\(\\d{8}-\\d{6}-[0-9-]+\\)"), "(ID)");
    if (std::string(jobs) == "serial") {
      expected = o;
      expectedTree = Tree(root);
      ASSERT_EQ(expected.status, 0) << expected.err;
      ASSERT_NE(expectedTree, before);
    } else {
      EXPECT_EQ(o.status, expected.status) << jobs;
      EXPECT_EQ(FirstDifference(expected.out, o.out), "") << jobs;
      EXPECT_EQ(FirstDifference(expected.err, o.err), "") << jobs;
      EXPECT_TRUE(Tree(root) == expectedTree) << jobs;
    }
    auto undo = RunQmend({"--yes", "--undo", "--no-fsync"});
    EXPECT_EQ(undo.status, 0) << jobs << undo.err;
    EXPECT_TRUE(Tree(root) == before) << jobs << ": not restored by the undo";
  }
}

// Makes f1.txt to f<files>.txt in folder, each of lines lines "aaa...a cat". Made by perl, so
// that this process never holds them (a child spawned from a large process would count its size).
bool MakeCatFiles(const std::string& folder, int files, int lines) {
  int status = -1;
  qm::test::Shell("cd " + Quoted(folder) + " && perl -e 'for $f (1.." + std::to_string(files) +
                      ") { open F, \">f$f.txt\"; print F ((\"a\" x 50) . \" cat\\n\") for 1.." +
                      std::to_string(lines) + " }'",
                  &status);
  return status == 0;
}

TEST(ParallelCli, EightWorkersStayInBoundedMemoryWhateverTheFilesHold) {
  // 16 files of 6 MB, a match on every line: what the workers find runs far ahead of what the
  // run's thread prints, and must wait for it rather than pile up.
  TempDir dir;
  ASSERT_TRUE(MakeCatFiles(dir.path(), 16, 110000));
  int status = -1;
  const std::string qmend = Quoted(QMEND_PATH);
  // The third flushes the new files together, the workers running further ahead of the run.
  for (const char* run : {" -j 8 -n cat . > /dev/null", " -j 8 --yes --no-fsync -r dog cat . > /dev/null 2>&1",
                          " -j 8 --yes -r DOG dog . > /dev/null 2>&1"}) {
    qm::test::Shell("cd " + Quoted(dir.path()) + " && " + qmend + run, &status);
    EXPECT_EQ(status, 0) << run;
  }
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer keeps freed memory in quarantine: no bound to see
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // The program's own ~12 MiB, and at most 2.2 MiB for each worker at the default buffer.
  EXPECT_LT(usage.ru_maxrss, 40 * 1024) << "KiB at most; the files hold 96 MB";
#endif
  EXPECT_EQ(qm::test::Shell("cd " + Quoted(dir.path()) + " && cat f*.txt | grep -c DOG"), "1760000\n");
}

TEST(ParallelCli, WorkersRunningAheadToFlushTogetherStayInBoundedMemory) {
  // With the flush on, the workers run far ahead of the run's thread, so that one flush takes
  // many new files. 300 files whose findings (1200 matches each) fit in one recording: finished,
  // each waits whole for its turn, and together they must wait for room instead of piling up.
  TempDir dir;
  ASSERT_TRUE(MakeCatFiles(dir.path(), 300, 1200));
  int status = -1;
  qm::test::Shell("cd " + Quoted(dir.path()) + " && " + Quoted(QMEND_PATH) + " -j 2 --yes -r dog cat . > /dev/null 2>&1",
                  &status);
  EXPECT_EQ(status, 0);
#ifndef __SANITIZE_ADDRESS__  // AddressSanitizer keeps freed memory in quarantine: no bound to see
  struct rusage usage {};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  // The program's own ~12 MiB, and at most 2.2 MiB for each worker at the default buffer; the
  // findings of the files waiting for their turn would take about 60 MiB.
  EXPECT_LT(usage.ru_maxrss, 30 * 1024) << "KiB at most; the files' findings hold about 60 MiB";
#endif
  EXPECT_EQ(qm::test::Shell("cd " + Quoted(dir.path()) + " && cat f*.txt | grep -c dog"), "360000\n");
}

TEST(ParallelCli, UnderALowLimitOfOpenFilesEveryRunWorksAndGivesTheOneThreadResult) {
  // 200 descriptors leave room for a few workers: a search's items waiting for their turn hold
  // none (it runs far more of them ahead than the limit would allow descriptors for), a
  // replacement's hold their new files, and neither may run out.
  TempDir dir;
  ASSERT_TRUE(MakeCatFiles(dir.path(), 800, 2));
  const std::string run = "cd " + Quoted(dir.path()) + " && ulimit -n 200 && " + Quoted(QMEND_PATH);
  for (const char* search : {" -n cat . 2>&1", " -c cat . 2>&1"}) {
    int one = -1, many = -1;
    const std::string out1 = qm::test::Shell(run + " -j 1" + search, &one);
    const std::string out4 = qm::test::Shell(run + " -j 4" + search, &many);
    EXPECT_EQ(one, 0) << search;
    EXPECT_EQ(many, 0) << search;
    EXPECT_EQ(out1, out4) << search;
  }
  int status = -1;
  qm::test::Shell(run + " -j 4 --yes --no-fsync -r dog cat . > /dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(qm::test::Shell("cd " + Quoted(dir.path()) + " && cat f*.txt | grep -c dog"), "1600\n");
}

TEST(ParallelCli, ACountSeesTheLineEndsBetweenOccurrencesWindowsApart) {
  // Two occurrences far apart, with a line feed between them or none, at each place against the
  // windows' edges: the count takes the bytes in between only for their line feeds.
  TempDir dir;
  std::vector<std::string> paths, expected;
  for (size_t feedAt : {std::string::npos, size_t{0}, size_t{4093}, size_t{4095}, size_t{8191}, size_t{9999}}) {
    std::string gap(10000, 'x');
    if (feedAt != std::string::npos) gap[feedAt] = '\n';
    const std::string path = dir / ("f" + std::to_string(paths.size()));
    WriteFile(path, "cat" + gap + "cat\n");
    paths.push_back(path);
    expected.push_back(path + ":" + (feedAt == std::string::npos ? "1" : "2") + "\n");
  }
  // An occurrence that ends with its line's feed: the next one is on a line of its own. (Two
  // files: a single one is never given to a worker.)
  const std::string ended = dir / "ended", second = dir / "second";
  WriteFile(ended, "cat\n" + std::string(10000, 'x') + "cat\n");
  WriteFile(second, "cat\n");
  for (const char* jobs : {"1", "8"}) {
    std::vector<std::string> line = {"-j", jobs, "--buffer-size", "4096", "--count", "cat"};
    line.insert(line.end(), paths.begin(), paths.end());
    const auto o = RunQmend(line);
    std::string all;
    for (const std::string& e : expected) all += e;
    EXPECT_EQ(o.out, all) << "-j " << jobs;
    EXPECT_EQ(RunQmend({"-j", jobs, "--buffer-size", "4096", "--count", "cat\\n", ended, second}).out,
              ended + ":2\n" + second + ":1\n")
        << "-j " << jobs;
  }
}

TEST(ParallelCli, ALargeFileSearchedInPartsGivesWhatOneThreadGives) {
  // With a 1 KiB buffer a file is shared out from 256 KiB on, in parts of at least 128 KiB that
  // begin after a line feed. Every output must be what one thread gives, for patterns that look
  // behind and ahead, anchor at lines, match empty, or cross line feeds (never shared out).
  TempDir dir;
  std::mt19937 rng(11);
  static const char* const kWords[] = {"cat ", "cats ", "dog ", "concat ", "x", "xx ", "\n", "\n\n", "a_t ", "CAT\n"};
  std::string big;
  while (big.size() < 1100000) {
    big += kWords[rng() % (sizeof kWords / sizeof *kWords)];
    // A stretch without a line feed longer than a share's reach: that share goes with the one
    // before.
    if (big.size() > 500000 && big.size() < 500010) big += std::string(100000, 'c') + "at";
  }
  const std::string bigPath = dir / "big.txt", flat = dir / "flat.txt", small = dir / "small.txt";
  WriteFile(bigPath, big);
  WriteFile(flat, std::string(150000, 'x') + "cat" + std::string(150000, 'x'));
  WriteFile(small, "cat\ndog\n");
  const std::vector<std::vector<std::string>> runs = {
      {"--count", "cat"},
      {"-n", "\\bcat\\b"},
      {"--count", "-i", "CAT|dog"},
      {"--format", "json", "c[a-z]t"},
      {"--format", "report", "x*"},
      {"--count", "x*"},
      {"-n", "(?<=con)cat"},
      {"--count", "^cat"},
      {"--count", "cat$"},
      {"--count", "[a-z]+_t\\b"},
      {"--max-count", "5", "-n", "dog"},
      {"--files-with-matches", "dog"},
      {"--count", "t\\n\\ndog"},
      // grep's lines, which each part makes itself from the number of the line it begins with.
      {"c.t"},
      {"--column", "--colour", "always", "(?<=con)cat"},
      {"-N", "cat$"},
      {"--column", "x*"},
      {"^"},
  };
  for (const auto& args : runs) {
    std::string where;
    for (const auto& a : args) where += a + " ";
    qm::test::Outcome outcomes[2];
    const char* jobs[] = {"1", "8"};
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> line = {"-j", jobs[k], "--buffer-size", "1024"};
      line.insert(line.end(), args.begin(), args.end());
      line.insert(line.end(), {small, bigPath, flat});
      outcomes[k] = RunQmend(line);
    }
    EXPECT_LT(outcomes[0].status, 2) << where << outcomes[0].err;
    EXPECT_EQ(outcomes[0].status, outcomes[1].status) << where;
    EXPECT_EQ(FirstDifference(outcomes[0].out, outcomes[1].out), "") << where;
    EXPECT_EQ(FirstDifference(outcomes[0].err, outcomes[1].err), "") << where;
  }
  // The large file alone, shared out: the parts each open it.
  int status = -1;
  qm::test::Shell("strace -f -o /dev/null true", &status);
  if (status == 0) {
    const std::string trace = dir / "trace";
    // LeakSanitizer cannot run under ptrace: off for this one run.
    qm::test::Shell("ASAN_OPTIONS=detect_leaks=0 strace -f -e trace=openat,open -o " + Quoted(trace) + " " +
                        Quoted(QMEND_PATH) +
                        " -j 8 --buffer-size 1024 --count cat " + Quoted(bigPath) + " > /dev/null",
                    &status);
    EXPECT_EQ(status, 0);
    EXPECT_GE(std::stoi(qm::test::Shell("grep -c " + Quoted(bigPath) + " " + Quoted(trace))), 4);
  }
}

TEST(ParallelCli, JobsMustBeAPositiveNumber) {
  TempDir dir;
  WriteFile(dir / "f", "cat");
  for (const char* bad : {"0", "-3", "x"}) {
    auto o = RunQmend({"-j", bad, "cat", dir / "f"});
    EXPECT_EQ(o.status, 2) << bad;
    EXPECT_NE(o.err.find("-j"), std::string::npos) << bad << ": " << o.err;
    EXPECT_EQ(ReadFile(dir / "f"), "cat");
  }
}

}  // namespace
