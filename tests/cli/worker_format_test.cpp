// A search's workers format the files they search themselves; the run's thread of a -j 1 run
// formats every file from its replayed events. Over random trees (binary files, unreadable
// files, files the same through a link, large files shared out in parts), random patterns and
// random -j, every output format must come out byte for byte as the one-thread run gives it,
// with the same standard error and exit status; and so must a dry run's diff, which the workers
// of a run that asks nobody make as well.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/qmend_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using qm::test::RunQmend;
using qm::test::TempDir;
using qm::test::WriteFile;

void MakeTree(const std::string& root, std::mt19937& rng) {
  static const char* const kWords[] = {"ab ", "abc ", "Ab", "b\n", "\n", "\r\n", "xab\n", "a", "\t", "bab "};
  const int folders = 1 + static_cast<int>(rng() % 3);
  for (int f = 0; f < folders; ++f) {
    const std::string folder = root + "/d" + std::to_string(f);
    fs::create_directories(folder);
    const int files = 3 + static_cast<int>(rng() % 12);
    for (int k = 0; k < files; ++k) {
      std::string content;
      // Mostly small, now and then many buffers (shared out in parts with the small buffer).
      const int words = static_cast<int>(rng() % (rng() % 8 == 0 ? 120000 : 80));
      for (int w = 0; w < words; ++w) content += kWords[rng() % (sizeof kWords / sizeof *kWords)];
      if (rng() % 10 == 0) content.insert(content.size() / 2, 1, '\0');
      const std::string path = folder + "/f" + std::to_string(k);
      WriteFile(path, content);
      if (rng() % 15 == 0) fs::create_symlink(path, folder + "/link" + std::to_string(k));
    }
  }
}

TEST(WorkerFormat, EveryFormatOfASearchIsTheOneThreadOutputWhateverTheJobs) {
  // Root reads every file: an unreadable one is made only where it fails to read.
  const bool canDenyReading = ::geteuid() != 0;
  static const char* const kPatterns[] = {"ab", "a?b", "^b", "b$", "(?m)b$", "\\bab\\b", "ab\\s+a", "x?", "Ab|bab"};
  const std::vector<std::vector<std::string>> formats = {
      {},
      {"-n", "--column"},
      {"-C", "2"},
      {"-B", "1", "-A", "3"},
      {"--count"},
      {"--files-with-matches"},
      {"--max-count", "2"},
      {"--format", "json"},
      {"-i", "--format", "json", "--max-count", "1"},
      {"--no-filename", "-l", "-N"},
      {"--binary", "-w", "-L"},
  };
  std::mt19937 rng(20261);
  for (int round = 0; round < 24; ++round) {
    TempDir dir;
    const std::string root = dir / "tree";
    MakeTree(root, rng);
    if (canDenyReading && rng() % 3 == 0) {
      WriteFile(root + "/d0/locked", "ab\n");
      ::chmod((root + "/d0/locked").c_str(), 0);
    }
    std::vector<std::string> args = formats[rng() % formats.size()];
    const std::string pattern = kPatterns[rng() % (sizeof kPatterns / sizeof *kPatterns)];
    const std::string jobs = std::to_string(2 + rng() % 14);
    const std::string buffer = rng() % 2 ? "1024" : "65536";
    std::string where = "round " + std::to_string(round) + ": -j " + jobs + " --buffer-size " + buffer;
    for (const auto& a : args) where += " " + a;
    where += " " + pattern;
    qm::test::Outcome outcomes[2];
    const std::string counts[] = {"1", jobs};
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> line = {"-j", counts[k], "--buffer-size", buffer};
      line.insert(line.end(), args.begin(), args.end());
      line.insert(line.end(), {"--", pattern, root});
      outcomes[k] = RunQmend(line);
    }
    EXPECT_EQ(outcomes[0].status, outcomes[1].status) << where << "\n" << outcomes[1].err;
    EXPECT_EQ(outcomes[0].out, outcomes[1].out) << where;
    EXPECT_EQ(outcomes[0].err, outcomes[1].err) << where;
  }
}

TEST(WorkerFormat, ADryRunsDiffIsTheOneThreadOutputWhateverTheJobs) {
  // Root may write into every folder: a folder the dry run finds unwritable is made only where
  // it is one.
  const bool canDenyWriting = ::geteuid() != 0;
  struct CCase {
    const char* pattern;
    const char* replacement;
  };
  // Replacements that lengthen, shorten, add and remove line feeds, and give the matched text.
  static const CCase kCases[] = {{"ab", "X"},       {"a?b", "$0"},    {"(?m)b$", "B\nb"}, {"b\n", ""},
                                 {"\bab\b", "[$0]"}, {"x?", "-"},   {"Ab|bab", "$0$0"}, {"\r\n", "\n"}};
  std::mt19937 rng(20262);
  for (int round = 0; round < 24; ++round) {
    TempDir dir;
    const std::string root = dir / "tree";
    MakeTree(root, rng);
    if (rng() % 3 == 0) fs::create_hard_link(root + "/d0/f0", root + "/d0/same");
    if (canDenyWriting && rng() % 3 == 0) {
      fs::create_directories(root + "/locked");
      WriteFile(root + "/locked/f", "ab\nab\n");
      ::chmod((root + "/locked").c_str(), 0555);
    }
    const CCase& c = kCases[rng() % (sizeof kCases / sizeof *kCases)];
    const std::string jobs = std::to_string(2 + rng() % 14);
    const std::string buffer = rng() % 2 ? "1024" : "65536";
    const bool yes = rng() % 2 == 0;
    const std::string where = "round " + std::to_string(round) + ": -j " + jobs + " --buffer-size " + buffer +
                              (yes ? " --yes" : "") + " " + c.pattern + " -> " + c.replacement;
    qm::test::Outcome outcomes[2];
    const std::string counts[] = {"1", jobs};
    for (int k = 0; k < 2; ++k) {
      std::vector<std::string> line = {"-j", counts[k], "--buffer-size", buffer, "--dry-run", "-r", c.replacement};
      if (yes) line.push_back("--yes");
      line.insert(line.end(), {"--", c.pattern, root});
      outcomes[k] = RunQmend(line);
    }
    ::chmod((root + "/locked").c_str(), 0755);
    EXPECT_EQ(outcomes[0].status, outcomes[1].status) << where << "\n" << outcomes[1].err;
    EXPECT_EQ(outcomes[0].out, outcomes[1].out) << where;
    EXPECT_EQ(outcomes[0].err, outcomes[1].err) << where;
  }
}

}  // namespace
