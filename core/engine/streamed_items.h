// An item list that a walk on a thread of its own is still making while a run reads it: the
// run searches the first files while the walk lists the folders after them. The walk hands
// over each entry in the list's final order (it tells an entry only once everything before it
// is known), so a run reads the same list, in the same order, as after a walk done first.
#pragma once

#include <atomic>
#include <cstdint>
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
  CStreamedItems() = default;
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
  // An append-only table whose elements never move, so that a reader reads what is published
  // without a lock: a run asks for every item several times, and the walk adds them meanwhile.
  // The elements lie in blocks; room for every block's pointer is reserved at the start (its
  // pages untouched until used) and only the making thread appends, so the pointers never move
  // either. A reader reads an element only once published told it the element is there.
  template <class T>
  class CTable {
   public:
    static constexpr size_t kBlockShift = 12, kBlockSize = size_t{1} << kBlockShift;
    static constexpr size_t kMostBlocks = size_t{1} << 15;  // 134 million elements
    CTable() { blocks.reserve(kMostBlocks); }
    size_t Size() const { return size; }  // on the making thread
    // False, nothing appended, when the table is full.
    bool Append(const T& value) {
      const size_t block = size >> kBlockShift;
      if (block >= kMostBlocks) return false;
      if (block == blocks.size()) blocks.push_back(std::make_unique<T[]>(kBlockSize));
      blocks[block][size & (kBlockSize - 1)] = value;
      ++size;
      return true;
    }
    const T& operator[](size_t i) const { return blocks[i >> kBlockShift][i & (kBlockSize - 1)]; }

   private:
    std::vector<std::unique_ptr<T[]>> blocks;
    size_t size = 0;
  };
  // An item's text is its folder's (up to its last '/', which it keeps) and its name: a walk
  // tells the entries of a folder together, so the folder's text is kept once for all of them,
  // as is an origin for the run of entries that share it (those of one walked folder). 16 bytes
  // an entry.
  struct CEntry {
    const char* name;
    uint32_t folder;  // in folders
    uint32_t origin;  // in origins
  };
  CTable<CEntry> entries;
  CTable<const char*> folders;
  CTable<CItemOrigin> origins;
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
  struct CRecentFolder {
    std::string_view text;
    uint32_t index = 0;
  };
  CRecentFolder recentFolders[kRecentFolders];
  const char* KeepText(std::string_view text);
  // The folder's index in folders, or false when the table is full.
  bool KeepFolder(std::string_view folder, uint32_t& index);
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
