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
    {
      std::lock_guard<std::mutex> lock(mutex);
      ended = true;
    }
    grown.notify_all();
  });
}

void CStreamedItems::Add(const char* text, const CItemOrigin& origin) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex);
    entries.push_back({text, origin});
    wake = waiting > 0;
  }
  // One wake-up only when someone waits: a walk far ahead of its reader costs no system call.
  if (wake) grown.notify_all();
}

void CStreamedItems::Stop() {
  stop.store(true, std::memory_order_relaxed);
  Join();
}

void CStreamedItems::Join() {
  if (maker.joinable()) maker.join();
}

void CStreamedItems::TellEnd() {
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!ended || endTold) return;
    endTold = true;
  }
  if (whenEnded) whenEnded();
}

int CStreamedItems::Count() const {
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<int>(entries.size());
}

std::string CStreamedItems::At(int index) const {
  std::lock_guard<std::mutex> lock(mutex);
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)].text
                                                                   : std::string();
}

CItemOrigin CStreamedItems::OriginAt(int index) const {
  std::lock_guard<std::mutex> lock(mutex);
  return index >= 0 && static_cast<size_t>(index) < entries.size() ? entries[static_cast<size_t>(index)].origin
                                                                   : CItemOrigin();
}

ItemArrival CStreamedItems::WaitFor(int index, int waitMs) {
  ItemArrival arrival;
  {
    std::unique_lock<std::mutex> lock(mutex);
    auto known = [&] { return static_cast<size_t>(index) < entries.size() || ended; };
    if (!known() && waitMs != 0) {
      ++waiting;
      if (waitMs < 0) grown.wait(lock, known);
      else grown.wait_for(lock, std::chrono::milliseconds(waitMs), known);
      --waiting;
    }
    arrival = static_cast<size_t>(index) < entries.size() ? ItemArrival::Here
              : ended                                     ? ItemArrival::Beyond
                                                          : ItemArrival::Pending;
  }
  if (arrival == ItemArrival::Beyond) TellEnd();
  return arrival;
}

}  // namespace qm
