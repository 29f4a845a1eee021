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
#include <string_view>
#include <thread>
#include <vector>

#include "engine/run_views.h"
#include "items/item_origin.h"

namespace qm {

class CStreamedItems : public IItemSource {
 public:
  CStreamedItems() { blocks.reserve(kMostBlocks); }
  // Stops the making and waits for it.
  ~CStreamedItems() override;
  CStreamedItems(const CStreamedItems&) = delete;
  CStreamedItems& operator=(const CStreamedItems&) = delete;

  // Runs make on a thread of its own (signals blocked there: they stay with the front end's
  // thread); the list ends when it returns. stop asks it to end early. Once only.
  void Make(std::function<void(const std::atomic<bool>& stop)> make);
  // On the making thread: the next item, its text copied into the list's own blocks (a walk of
  // 100 000 files then holds each path once, with no heap block of its own).
  void Add(std::string_view text, const CItemOrigin& origin);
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
  // An item's text is its folder's (up to its last '/', which it keeps) and its name: a walk
  // tells the entries of a folder together, so the folder's text is kept once for all of them.
  struct CEntry {
    const char* folder;
    const char* name;
    CItemOrigin origin;
  };
  // The entries in blocks that never move, so that the reader reads what is published without a
  // lock: a run asks for every item several times, and the walk adds them meanwhile.
  static constexpr size_t kBlockShift = 12, kBlockSize = size_t{1} << kBlockShift;
  static constexpr size_t kMostBlocks = size_t{1} << 15;  // 134 million entries
  // Room for every block's pointer is reserved at the start, and only the making thread appends
  // one: the table never moves under a reader, which reads only blocks published before it reads.
  // Reserved, not filled: the pages of the pointers not yet there are never touched.
  std::vector<std::unique_ptr<CEntry[]>> blocks;
  std::atomic<size_t> published{0};  // entries [0, published) are there to read
  // The names and folders, end to end with their NULs, in blocks that never move either; only
  // the making thread writes them, each before the entry that points into it is published.
  static constexpr size_t kTextBlockSize = size_t{64} << 10;
  std::vector<std::unique_ptr<char[]>> textBlocks;
  char* textFree = nullptr;  // the unused rest of the last text block
  size_t textLeft = 0;
  // The folders kept last, the latest first: a folder's entries may come between those of the
  // folders below it.
  static constexpr size_t kRecentFolders = 4;
  std::string_view recentFolders[kRecentFolders];
  const char* KeepText(std::string_view text);
  const char* KeepFolder(std::string_view folder);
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
