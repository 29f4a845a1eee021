#include "engine/streamed_items.h"

#include <chrono>
#include <cstring>
#include <utility>

#include "platform/posix.h"

namespace qm {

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
  grown.notify_all();
}

const char* CStreamedItems::KeepText(std::string_view text) {
  const size_t need = text.size() + 1;
  if (need > textLeft) {
    // A text longer than a block gets a block of its own; the rest of the last one stays in use.
    const size_t size = need > kTextBlockSize / 4 ? need : kTextBlockSize;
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

const char* CStreamedItems::KeepFolder(std::string_view folder) {
  for (size_t i = 0; i < kRecentFolders; ++i) {
    if (recentFolders[i].data() && recentFolders[i] == folder) {
      const std::string_view hit = recentFolders[i];
      for (size_t k = i; k > 0; --k) recentFolders[k] = recentFolders[k - 1];
      recentFolders[0] = hit;
      return hit.data();
    }
  }
  for (size_t k = kRecentFolders - 1; k > 0; --k) recentFolders[k] = recentFolders[k - 1];
  recentFolders[0] = std::string_view(KeepText(folder), folder.size());
  return recentFolders[0].data();
}

void CStreamedItems::Add(std::string_view text, const CItemOrigin& origin) {
  const size_t n = published.load(std::memory_order_relaxed);
  const size_t block = n >> kBlockShift;
  // A list longer than the blocks hold ends there.
  if (block >= kMostBlocks) return;
  if (block == blocks.size()) blocks.push_back(std::make_unique<CEntry[]>(kBlockSize));
  const size_t slash = text.rfind('/');
  const std::string_view folder = slash == std::string_view::npos ? std::string_view() : text.substr(0, slash + 1);
  blocks[block][n & (kBlockSize - 1)] = CEntry{KeepFolder(folder), KeepText(text.substr(folder.size())), origin};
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
  if (!ended.load() || endTold.exchange(true)) return;
  if (whenEnded) whenEnded();
}

int CStreamedItems::Count() const { return static_cast<int>(published.load(std::memory_order_acquire)); }

const CStreamedItems::CEntry* CStreamedItems::Entry(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= published.load(std::memory_order_acquire)) return nullptr;
  const size_t i = static_cast<size_t>(index);
  return &blocks[i >> kBlockShift][i & (kBlockSize - 1)];
}

std::string CStreamedItems::At(int index) const {
  const CEntry* entry = Entry(index);
  if (!entry) return std::string();
  std::string text;
  const size_t folder = std::strlen(entry->folder), name = std::strlen(entry->name);
  text.reserve(folder + name);
  text.append(entry->folder, folder).append(entry->name, name);
  return text;
}

CItemOrigin CStreamedItems::OriginAt(int index) const {
  const CEntry* entry = Entry(index);
  return entry ? entry->origin : CItemOrigin();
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
    auto known = [&] { return (now = arrival()) != ItemArrival::Pending; };
    if (waitMs < 0) grown.wait(lock, known);
    else grown.wait_for(lock, std::chrono::milliseconds(waitMs), known);
    waiting.fetch_sub(1);
  }
  if (now == ItemArrival::Beyond) TellEnd();
  return now;
}

}  // namespace qm
