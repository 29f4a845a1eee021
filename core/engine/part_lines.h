// The line numbers a large file's parts begin at, where each part formats its own lines: part k
// counts the line feeds of the share before it (from the part before's start, or the file's
// start, to its own), so that every part knows its first line's number once the shares before
// it are each read once, long before the parts before it are searched.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/fd.h"

namespace qm {

class CPartLines {
 public:
  // file: a descriptor of the file the first part opened (its own, so that every count reads
  // that file whatever the name leads to later); starts: the parts' starts, in order.
  CPartLines(os::CFd file, std::vector<uint64_t> starts);
  CPartLines(const CPartLines&) = delete;
  CPartLines& operator=(const CPartLines&) = delete;

  size_t Parts() const { return begins.size(); }
  uint64_t Start(size_t part) const { return begins[part]; }
  // The number of the line part begins with (1 the file's first), counting the shares nobody
  // counts yet itself and waiting only for those being counted (a count waits for nothing);
  // 0 when a share before it could not be read.
  int64_t LineAt(size_t part);

 private:
  // A share's line feeds, or where its count stands.
  static constexpr int64_t kUncounted = -1, kCounting = -2, kUnreadable = -3;
  os::CFd fd;
  std::vector<uint64_t> begins;
  std::mutex lock;
  std::condition_variable counted;
  std::vector<int64_t> feeds;  // guarded by lock; one per share, share k ending where part k begins

  // The line feeds of share k, read now; -1 when it could not be read.
  int64_t CountShare(size_t k) const;
};

}  // namespace qm
