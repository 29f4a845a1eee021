// An item list that a walk on a thread of its own is still making while a run reads it: the
// run searches the first files while the walk lists the folders after them. The walk hands
// over each entry in the list's final order (it tells an entry only once everything before it
// is known), so a run reads the same list, in the same order, as after a walk done first.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/run_views.h"
#include "items/item_origin.h"

namespace qm {

class CStreamedItems : public IItemSource {
 public:
  CStreamedItems() = default;
  // Stops the making and waits for it.
  ~CStreamedItems() override;
  CStreamedItems(const CStreamedItems&) = delete;
  CStreamedItems& operator=(const CStreamedItems&) = delete;

  // Runs make on a thread of its own (signals blocked there: they stay with the front end's
  // thread); the list ends when it returns. stop asks it to end early. Once only.
  void Make(std::function<void(const std::atomic<bool>& stop)> make);
  // On the making thread: the next item. text must stay as it is while this list lives.
  void Add(const char* text, const CItemOrigin& origin);
  // Asks the making to end early, and waits for it: the list ends where the making got to.
  void Stop();
  // Waits until the making ended by itself.
  void Join();
  // Called once, on the reader's thread, when it first learns that the list ended (WaitFor, or
  // TellEnd after Join): what the making has to tell of itself is told there.
  std::function<void()> whenEnded;
  void TellEnd();

  int Count() const override;
  std::string At(int index) const override;
  CItemOrigin OriginAt(int index) const override;
  ItemArrival WaitFor(int index, int waitMs) override;

 private:
  struct CEntry {
    const char* text;
    CItemOrigin origin;
  };
  // The entries in blocks that never move, so that the reader reads what is published without a
  // lock: a run asks for every item several times, and the walk adds them meanwhile.
  static constexpr size_t kBlockShift = 12, kBlockSize = size_t{1} << kBlockShift;
  static constexpr size_t kMostBlocks = size_t{1} << 15;  // 134 million entries
  std::vector<std::unique_ptr<CEntry[]>> blocks = std::vector<std::unique_ptr<CEntry[]>>(kMostBlocks);
  std::atomic<size_t> published{0};  // entries [0, published) are there to read
  std::atomic<bool> ended{false};
  std::atomic<int> waiting{0};  // readers waiting in WaitFor: only they need a wake-up
  std::mutex mutex;               // for the waits alone
  std::condition_variable grown;  // an item came, or the list ended
  std::atomic<bool> endTold{false};
  std::atomic<bool> stop{false};
  std::thread maker;
  const CEntry* Entry(int index) const;
  void Wake();
};

}  // namespace qm
