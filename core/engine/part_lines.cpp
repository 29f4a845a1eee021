#include "engine/part_lines.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "foundation/text_buffer.h"
#include "platform/posix.h"

namespace qm {

CPartLines::CPartLines(os::CFd file, std::vector<uint64_t> starts)
    : fd(std::move(file)), begins(std::move(starts)), feeds(begins.size(), kUncounted) {}

int64_t CPartLines::CountShare(size_t k) const {
  constexpr size_t kChunk = 256 * 1024;
  const auto chunk = std::make_unique<char[]>(kChunk);
  uint64_t at = k == 0 ? 0 : begins[k - 1];
  const uint64_t end = begins[k];
  int64_t count = 0;
  while (at < end) {
    const long got = os::ReadAt(fd.Get(), chunk.get(), static_cast<size_t>(std::min<uint64_t>(kChunk, end - at)), at);
    // The file ends before the part's start: it is no longer what the parts were cut from.
    if (got <= 0) return -1;
    count += static_cast<int64_t>(CountLineFeeds(chunk.get(), static_cast<size_t>(got)));
    at += static_cast<uint64_t>(got);
  }
  return count;
}

int64_t CPartLines::LineAt(size_t part) {
  // The part's own share first: the parts after it may be waiting for it.
  std::unique_lock<std::mutex> guard(lock);
  int64_t line = 1;
  for (size_t n = 0; n <= part; ++n) {
    const size_t k = n == 0 ? part : n - 1;
    if (feeds[k] == kUncounted) {
      feeds[k] = kCounting;
      guard.unlock();
      const int64_t got = CountShare(k);
      guard.lock();
      feeds[k] = got < 0 ? kUnreadable : got;
      counted.notify_all();
    }
    counted.wait(guard, [&] { return feeds[k] != kCounting; });
    if (feeds[k] == kUnreadable) return 0;
    line += feeds[k];
  }
  return line;
}

}  // namespace qm
