#include "engine/streamed_items.h"

#include <chrono>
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

void CStreamedItems::Add(const char* text, const CItemOrigin& origin) {
  const size_t n = published.load(std::memory_order_relaxed);
  const size_t block = n >> kBlockShift;
  // A list longer than the blocks hold ends there.
  if (block >= kMostBlocks) return;
  if (!blocks[block]) blocks[block] = std::make_unique<CEntry[]>(kBlockSize);
  blocks[block][n & (kBlockSize - 1)] = CEntry{text, origin};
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
  return entry ? std::string(entry->text) : std::string();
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
