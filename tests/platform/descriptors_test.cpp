// The table of descriptors grown ahead of a run's workers: as large as asked, never past the
// process's limit, and with nothing left open; and the descriptors whose close is handed to the
// closing threads, all closed once the run waits for them.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>

#include "platform/closer.h"
#include "platform/posix.h"

namespace {

// The size of the process's table of descriptors, as the kernel tells it (0: not told).
long TableSize() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("FDSize:", 0) == 0) return std::stol(line.substr(7));
  return 0;
}

long OpenDescriptors() {
  long n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return -1;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

TEST(Descriptors, TheTableIsGrownAheadWithinTheLimitAndNothingStaysOpen) {
  const long before = TableSize();
  if (before <= 0) GTEST_SKIP() << "the kernel does not tell the table's size";
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const long want = std::max(before * 4, 256L);
  if (saved.rlim_cur == RLIM_INFINITY || static_cast<long>(saved.rlim_cur) < want * 2 ||
      (saved.rlim_max != RLIM_INFINITY && static_cast<long>(saved.rlim_max) < want * 2))
    GTEST_SKIP() << "the limit of descriptors is too low to tell";
  const long open = OpenDescriptors();

  // Too few to be worth it: nothing changes.
  qm::os::ReserveDescriptors(10);
  EXPECT_EQ(TableSize(), before);

  qm::os::ReserveDescriptors(want);
  EXPECT_GE(TableSize(), want);
  EXPECT_EQ(OpenDescriptors(), open);

  // More than the limit allows: as many as it allows, and no error.
  struct rlimit lower = saved;
  lower.rlim_cur = static_cast<rlim_t>(want * 2);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lower), 0);
  qm::os::ReserveDescriptors(want * 100);
  const long grown = TableSize();
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_GE(grown, want * 2);
  EXPECT_LT(grown, want * 100);
  EXPECT_EQ(OpenDescriptors(), open);
}

TEST(Descriptors, EveryCloseHandedOverIsDoneWhenTheRunWaitsForThem) {
  const long open = OpenDescriptors();
  // Files without a name, as a replaced original is: the close frees each. More than the
  // closing threads hold at once, so that some are closed by the caller itself.
  const long count = 3 * qm::os::kClosingsHeld + 1;
  std::set<int> handed;
  for (long k = 0; k < count; ++k) {
    qm::os::CFd fd(::open("/tmp", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
    if (!fd) GTEST_SKIP() << "no unnamed files in /tmp";
    ASSERT_EQ(::write(fd.Get(), "x", 1), 1);
    handed.insert(fd.Get());
    qm::os::CloseInBackground(std::move(fd));
    EXPECT_FALSE(fd.Valid());
  }
  qm::os::FinishBackgroundCloses();
  // Looked at at once: a close still on its way shows as a descriptor still open.
  size_t stillOpen = 0;
  for (int fd : handed) stillOpen += ::fcntl(fd, F_GETFD) != -1;
  EXPECT_EQ(stillOpen, 0u);
  EXPECT_EQ(OpenDescriptors(), open);
  // Waiting again with nothing handed over returns at once.
  qm::os::FinishBackgroundCloses();
  qm::os::CloseInBackground(qm::os::CFd());
  qm::os::FinishBackgroundCloses();
  EXPECT_EQ(OpenDescriptors(), open);
}

}  // namespace
