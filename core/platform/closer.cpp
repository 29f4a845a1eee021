#include "platform/closer.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/posix.h"

namespace qm::os {

namespace {

// A few closing threads: each close of a freed file may wait for the disk (a discard), and
// those waits overlap; more would only contend for the file system's locks.
constexpr int kClosingThreads = 4;

class CCloser {
 public:
  ~CCloser() {
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    more.notify_all();
    for (std::thread& t : threads) t.join();
  }

  void Close(CFd&& fd) {
    if (!fd) return;
    {
      std::unique_lock<std::mutex> hold(lock);
      if (!stopping && waiting.size() + closing < static_cast<size_t>(kClosingsHeld)) {
        if (threads.empty()) Start();
        if (!threads.empty()) {
          waiting.push_back(fd.Release());
          hold.unlock();
          more.notify_one();
          return;
        }
      }
    }
    fd.Reset();  // full (or no thread): closed here, as without the closer
  }

  void Finish() {
    std::unique_lock<std::mutex> hold(lock);
    done.wait(hold, [this] { return waiting.empty() && closing == 0; });
  }

 private:
  std::mutex lock;
  std::condition_variable more, done;
  std::deque<int> waiting;
  size_t closing = 0;  // taken by a thread, not yet closed
  bool stopping = false;
  std::vector<std::thread> threads;

  // The lock held. A thread that cannot be started leaves the closes to the caller.
  void Start() {
    // The front end's signal handlers stay on the threads that expect them.
    const CSignalsBlocked quiet;
    for (int k = 0; k < kClosingThreads; ++k) {
      try {
        threads.emplace_back([this] { Loop(); });
      } catch (...) {
        break;
      }
    }
  }

  void Loop() {
    std::unique_lock<std::mutex> hold(lock);
    for (;;) {
      more.wait(hold, [this] { return stopping || !waiting.empty(); });
      if (waiting.empty()) return;  // stopping, and nothing left
      const int fd = waiting.front();
      waiting.pop_front();
      ++closing;
      hold.unlock();
      ::close(fd);
      hold.lock();
      --closing;
      if (waiting.empty() && closing == 0) done.notify_all();
    }
  }
};

CCloser& Closer() {
  static CCloser closer;
  return closer;
}

}  // namespace

void CloseInBackground(CFd&& fd) { Closer().Close(std::move(fd)); }

void FinishBackgroundCloses() { Closer().Finish(); }

}  // namespace qm::os
