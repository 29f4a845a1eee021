#include "platform/turn_lock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace qm::os {

namespace {

// The turns this process holds, on every thread, and their files (guarded by heldMutex).
std::atomic<int> held{0};
std::mutex heldMutex;
std::set<std::pair<unsigned long long, unsigned long long>> heldFiles;

bool HeldHere(unsigned long long dev, unsigned long long ino) {
  std::lock_guard<std::mutex> lock(heldMutex);
  return heldFiles.count({dev, ino}) > 0;
}

// How long a process that holds other turns waits for one more before it goes on without it.
constexpr int64_t kHoldingWaitNs = 20'000'000'000;

int64_t Now() {
  struct timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

bool CTurnLock::Take(int file, const struct stat& st, const std::function<bool()>& waiting) {
  Release();
  const unsigned long long fileDev = st.st_dev, fileIno = st.st_ino;
  // Polled rather than waited for in the kernel: a wait there cannot be given a bound, and
  // whether it needs one changes while it lasts (this process may take other turns meanwhile).
  int64_t pause = 1'000'000;
  const int64_t start = Now();
  while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || HeldHere(fileDev, fileIno)) return false;
    if (held.load() > 0 && Now() - start > kHoldingWaitNs) return false;
    struct timespec wait{0, static_cast<long>(pause)};
    ::nanosleep(&wait, nullptr);
    if (pause < 50'000'000) pause *= 2;
    if (waiting && !waiting()) return false;
  }
  fd = file;
  dev = fileDev;
  ino = fileIno;
  ++held;
  std::lock_guard<std::mutex> lock(heldMutex);
  heldFiles.insert({dev, ino});
  return true;
}

void CTurnLock::Release() {
  if (fd < 0) return;
  // Unlocked explicitly: a copy of the descriptor (or its close on another thread) would keep
  // the lock past the commit.
  {
    std::lock_guard<std::mutex> lock(heldMutex);
    heldFiles.erase({dev, ino});
  }
  ::flock(fd, LOCK_UN);
  fd = -1;
  --held;
}

}  // namespace qm::os
