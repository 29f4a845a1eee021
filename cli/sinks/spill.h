// Text that is held in memory up to a limit and in an unnamed temporary file (under TMPDIR)
// beyond it, so that a diff of a file of any size stays in bounded memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace qm::cli {

// A temporary file that cannot be made keeps the text in memory instead.
class CSpill {
 public:
  explicit CSpill(size_t memoryLimit) : limit(memoryLimit) {}
  ~CSpill();
  CSpill(const CSpill&) = delete;
  CSpill& operator=(const CSpill&) = delete;

  void Append(const std::string& text) { Append(text.data(), text.size()); }
  void Append(const char* data, size_t length);
  bool Empty() const { return size == 0; }
  // Hands the text to emit in pieces, in order, and empties the spill.
  void Drain(const std::function<void(const std::string&)>& emit);
  void Clear();
  // A write to the file failed and could not be taken back: the text is not whole.
  bool Broken() const { return broken; }
  void Break() { broken = true; }

 private:
  size_t limit;
  std::string memory;
  int fd = -1;  // the temporary file once memory reached the limit
  bool failed = false;  // no file could be made or written: memory holds the rest
  bool broken = false;
  uint64_t size = 0;
  uint64_t inFile = 0;  // bytes the file holds
};

}  // namespace qm::cli
