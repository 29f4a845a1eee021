// The bound on what the workers' recordings hold together: a worker waits before an item while
// the bound is passed, except before the item the run releases next. Without that exception a
// run could stall for good: the room full of later items' recordings, which the run takes only
// after the one whose worker waits.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/content_workers.h"

namespace {

using qm::CRecordingRoom;

// Waits up to a second for flag; whether it was set.
bool Eventually(const std::atomic<bool>& flag) {
  for (int k = 0; k < 1000 && !flag.load(); ++k) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return flag.load();
}

// A worker that waits for room before the item at position; started says when it went on.
struct CWaitingWorker {
  std::atomic<bool> started{false};
  std::thread thread;
  CWaitingWorker(CRecordingRoom& room, int position)
      : thread([this, &room, position] {
          room.WaitForRoom(position);
          started = true;
        }) {}
  ~CWaitingWorker() { thread.join(); }
  // Still waiting a while after it was asked to.
  bool StillWaiting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !started.load();
  }
};

TEST(RecordingRoom, TheItemReleasedNextNeverWaitsAndALaterOneGoesOnWhenItsTurnComes) {
  CRecordingRoom room;
  room.Bound(100);
  room.ReleasesNext(3);
  room.Add(500);  // later items' recordings, all finished
  ASSERT_TRUE(room.Full());
  // The next item and any before it start at once, full as the room is.
  room.WaitForRoom(3);
  room.WaitForRoom(0);
  {
    // A later one waits, and goes on once it is the one the run releases next.
    CWaitingWorker worker(room, 5);
    EXPECT_TRUE(worker.StillWaiting());
    room.ReleasesNext(4);
    EXPECT_TRUE(worker.StillWaiting());
    room.ReleasesNext(5);
    EXPECT_TRUE(Eventually(worker.started));
  }
  // Room made by the run taking recordings lets a later item go on too.
  CWaitingWorker later(room, 9);
  EXPECT_TRUE(later.StillWaiting());
  room.Remove(450);
  EXPECT_TRUE(Eventually(later.started));
}

}  // namespace
