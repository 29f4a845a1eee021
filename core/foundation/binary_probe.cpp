/*
 * Reads up to 8192 bytes from the start, going on after short reads, and looks for a NUL among
 * them.
 */
#include "foundation/binary_probe.h"

#include <cstring>

#include "platform/posix.h"

namespace qm {

bool StartsBinary(int fd) {
  char block[kBinaryProbeBytes];
  size_t got = 0;
  while (got < sizeof block) {
    long r = os::ReadAt(fd, block + got, sizeof block - got, got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return std::memchr(block, 0, got) != nullptr;
}

}  // namespace qm
