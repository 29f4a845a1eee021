// A changing run's hold on one file from its read to its commit, so that two runs of this
// program on one file take turns: the second reads the first's result instead of changing the
// content the first is replacing. The hold is an exclusive lock of the open file description
// (flock), which a descriptor opened for reading can take; an open for writing (which an
// fcntl write lock needs) is refused for read-only files and running programs, and its close
// tells every watcher of the file that it was written. Other programs take no such lock: the
// check that the file is unchanged at the commit stays for them.
#pragma once

#include <sys/stat.h>

#include <functional>

namespace qm::os {

class CTurnLock {
 public:
  CTurnLock() = default;
  CTurnLock(const CTurnLock&) = delete;
  CTurnLock& operator=(const CTurnLock&) = delete;
  ~CTurnLock() { Release(); }

  // Waits for the file open as fd (whose fstat the caller has: st) to be free and takes it. A process that holds no other turn
  // waits as long as the other run takes; one that holds others waits a bounded time, as two
  // runs that meet their files in opposite orders would otherwise wait for each other for ever.
  // A file whose turn this process holds already (listed twice, or under two names) is not
  // waited for: the run knows it as one file, and its own order decides which item has it.
  // While it waits, waiting (when given) is called now and then: false from it ends the wait.
  // False when no turn was taken (that, a file system without such locks, the wait ran out or
  // was ended): the commit's check of the file is then the only guard.
  bool Take(int fd, const struct stat& st, const std::function<bool()>& waiting = {});
  void Release();
  bool Held() const { return fd >= 0; }

 private:
  int fd = -1;
  unsigned long long dev = 0, ino = 0;
};

}  // namespace qm::os
