/*
 * Passes a growing item list from one making thread to readers that look entries up without a
 * lock. Add splits each text into folder and name, copies them into text blocks, fills the tables
 * and raises published last. Readers compare an index with published before they touch a table.
 * The mutex and condition variable serve only readers that sleep in WaitFor until an entry arrives
 * or ended is set.
 */
#include "engine/streamed_items.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "platform/posix.h"

namespace qm {

// The making thread uses the members until it returns, and destroying a std::thread that is still
// joinable terminates the process.
CStreamedItems::~CStreamedItems() { Stop(); }

void CStreamedItems::Make(std::function<void(const std::atomic<bool>& stop)> make) {
  const os::CSignalsBlocked quiet;
  maker = std::thread([this, make = std::move(make)] {
    make(stop);
    ended.store(true);
    Wake();
  });
}

void CStreamedItems::Wake() {
  // Both stores and this load are sequentially consistent: a reader that found nothing new has
  // either counted itself waiting before this load, or sees what was stored.
  if (waiting.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex); }
  // Locking and unlocking first closes a gap: a waiting reader holds the mutex from its failed
  // check until it sleeps, so the notification cannot fall between the two.
  grown.notify_all();
}

const char* CStreamedItems::KeepText(std::string_view text) {
  const size_t need = text.size() + 1;
  if (need > textLeft) {
    // A text longer than a block gets a block of its own; the rest of the last one stays in use.
    const size_t size = need > kTextBlockSize / 4 ? need : kTextBlockSize;
    // With 5000 bytes left, a need of 20000 (over 16384) takes a block of its own and the 5000
    // stay usable; a need of 6000 opens a new shared block.
    textBlocks.push_back(std::make_unique_for_overwrite<char[]>(size));
    char* block = textBlocks.back().get();
    if (size != kTextBlockSize) {
      text.copy(block, text.size());
      block[text.size()] = '\0';
      return block;
    }
    textFree = block;
    textLeft = size;
  }
  char* kept = textFree;
  text.copy(kept, text.size());
  kept[text.size()] = '\0';
  textFree += need;
  textLeft -= need;
  return kept;
}

bool CStreamedItems::KeepFolder(std::string_view folder, uint32_t& index) {
  for (size_t i = 0; i < kRecentFolders; ++i) {
    // An unused slot has null data, whereas a kept empty folder points at its NUL, so an item
    // without a slash cannot match an unused slot.
    if (recentFolders[i].text.data() && recentFolders[i].text == folder) {
      const CRecentFolder hit = recentFolders[i];
      for (size_t k = i; k > 0; --k) recentFolders[k] = recentFolders[k - 1];
      recentFolders[0] = hit;
      index = hit.index;
      return true;
    }
  }
  const char* kept = KeepText(folder);
  index = static_cast<uint32_t>(folders.Size());
  if (!folders.Append(kept)) return false;
  for (size_t k = kRecentFolders - 1; k > 0; --k) recentFolders[k] = recentFolders[k - 1];
  recentFolders[0] = CRecentFolder{std::string_view(kept, folder.size()), index};
  return true;
}

void CStreamedItems::Add(std::string_view text, const CItemOrigin& origin) {
  const size_t n = published.load(std::memory_order_relaxed);
  const size_t slash = text.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash + 1);
  CEntry entry{nullptr, 0, 0};
  // A list longer than the tables hold ends there.
  if (!KeepFolder(folder, entry.folder)) return;
  if (origins.Size() == 0 || !(origins[origins.Size() - 1] == origin)) {
    if (!origins.Append(origin)) return;
  }
  entry.origin = static_cast<uint32_t>(origins.Size() - 1);
  entry.name = KeepText(text.substr(folder.size()));
  if (!entries.Append(entry)) return;
  // Publishing comes last, so a reader that sees n + 1 also sees entry n with its folder, origin
  // and text complete.
  published.store(n + 1);
  Wake();
}

void CStreamedItems::Stop() {
  stop.store(true, std::memory_order_relaxed);
  Join();
}

void CStreamedItems::Join() {
  if (maker.joinable()) maker.join();
}

void CStreamedItems::TellEnd() {
  // The exchange lets one caller through, even if several learn of the end together.
  if (!ended.load() || endTold.exchange(true)) return;
  if (whenEnded) whenEnded();
}

int CStreamedItems::Count() const { return static_cast<int>(published.load(std::memory_order_acquire)); }

const CStreamedItems::CEntry* CStreamedItems::Entry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= published.load(std::memory_order_acquire)) return nullptr;
  return &entries[static_cast<size_t>(index)];
}

std::string CStreamedItems::At(int index) const {
  const CEntry* entry = Entry(index);
  if (!entry) return std::string();
  const char* folderText = folders[entry->folder];
  std::string text;
  const size_t folder = std::strlen(folderText), name = std::strlen(entry->name);
  text.reserve(folder + name);
  text.append(folderText, folder).append(entry->name, name);
  return text;
}

CItemOrigin CStreamedItems::OriginAt(int index) const {
  const CEntry* entry = Entry(index);
  return entry ? origins[entry->origin] : CItemOrigin();
}

ItemArrival CStreamedItems::WaitFor(int index, int waitMs) {
  const size_t wanted = static_cast<size_t>(index < 0 ? 0 : index);
  // Read the end first: an end seen means every entry is published.
  auto arrival = [&] {
    const bool over = ended.load();
    return wanted < published.load() ? ItemArrival::Here : over ? ItemArrival::Beyond : ItemArrival::Pending;
  };
  ItemArrival now = arrival();
  if (now == ItemArrival::Pending && waitMs != 0) {
    std::unique_lock<std::mutex> lock(mutex);
    waiting.fetch_add(1);
    // Assigning now inside the predicate leaves the last check's answer in it, also after a
    // timeout, when wait_for checks once more.
    auto known = [&] { return (now = arrival()) != ItemArrival::Pending; };
    if (waitMs < 0) grown.wait(lock, known);
    else grown.wait_for(lock, std::chrono::milliseconds(waitMs), known);
    waiting.fetch_sub(1);
  }
  // The lock is released by here, so whenEnded runs without the mutex held.
  if (now == ItemArrival::Beyond) TellEnd();
  return now;
}

}  // namespace qm
