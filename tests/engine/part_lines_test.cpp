// The line numbers a large file's parts begin at: whichever part asks first, each share is
// counted once, its count read by every part after it, and a file cut shorter than its parts'
// starts gives no number (its parts then leave their lines to the run's thread).
#include <gtest/gtest.h>
#include <fcntl.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/part_lines.h"
#include "support/temp_dir.h"

namespace {

using qm::CPartLines;

qm::os::CFd OpenFile(const std::string& path) { return qm::os::CFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)); }

int64_t LineOf(const std::string& text, uint64_t offset) {
  return 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n');
}

TEST(PartLines, EveryPartLearnsTheNumberOfItsFirstLineWhateverTheOrderOfAsking) {
  qm::test::TempDir dir;
  std::mt19937 rng(7);
  std::string text;
  // Long stretches without a line feed and runs of them, past the count's read size.
  while (text.size() < 700000)
    text += rng() % 9 == 0 ? std::string(rng() % 5 + 1, '\n') : std::string(rng() % 900, 'a');
  qm::test::WriteFile(dir / "f", text);
  const std::vector<uint64_t> starts = {1, 1000, 300001, 300002, 650000};
  struct CCase {
    const char* name;
    bool threads;  // every part asks on a thread of its own, all at once
    bool reversed;
  };
  const CCase cases[] = {{"in order", false, false}, {"last first", false, true}, {"all at once", true, false}};
  for (const CCase& c : cases) {
    CPartLines lines(OpenFile(dir / "f"), starts);
    std::vector<int64_t> got(starts.size(), -1);
    if (c.threads) {
      std::vector<std::thread> parts;
      for (size_t k = 0; k < starts.size(); ++k) parts.emplace_back([&, k] { got[k] = lines.LineAt(k); });
      for (auto& part : parts) part.join();
    } else {
      for (size_t n = 0; n < starts.size(); ++n) {
        const size_t k = c.reversed ? starts.size() - 1 - n : n;
        got[k] = lines.LineAt(k);
      }
    }
    for (size_t k = 0; k < starts.size(); ++k) EXPECT_EQ(got[k], LineOf(text, starts[k])) << c.name << ", part " << k;
  }
}

TEST(PartLines, AFileThatNoLongerReachesAPartsStartGivesNoNumber) {
  qm::test::TempDir dir;
  qm::test::WriteFile(dir / "f", "a\nb\nc\n");
  CPartLines lines(OpenFile(dir / "f"), {2, 4, 100});
  EXPECT_EQ(lines.LineAt(1), 3);
  EXPECT_EQ(lines.LineAt(2), 0);
  // The shares before it stay counted.
  EXPECT_EQ(lines.LineAt(0), 2);
}

}  // namespace
