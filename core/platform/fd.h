// One owning file descriptor type: closed when it goes out of scope, moved but never copied.
#pragma once

#include <unistd.h>

namespace qm::os {

class CFd;
// A second descriptor of the same open file, closed on exec (invalid with errno on failure).
CFd Duplicate(int fd);

class CFd {
 public:
  CFd() = default;
  explicit CFd(int owned) : fd(owned) {}
  CFd(CFd&& other) noexcept : fd(other.Release()) {}
  CFd& operator=(CFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  CFd(const CFd&) = delete;
  CFd& operator=(const CFd&) = delete;
  ~CFd() { Reset(); }

  int Get() const { return fd; }
  bool Valid() const { return fd >= 0; }
  explicit operator bool() const { return fd >= 0; }
  int Release() {
    int r = fd;
    fd = -1;
    return r;
  }
  void Reset(int to = -1) {
    if (fd >= 0) ::close(fd);
    fd = to;
  }
  // Closes and tells whether the close succeeded: some file systems report a delayed write
  // error only here.
  bool Close() {
    if (fd < 0) return true;
    int r = ::close(fd);
    fd = -1;
    return r == 0;
  }

 private:
  int fd = -1;
};

}  // namespace qm::os
