// What makes a file binary, for the walk's rule that leaves binary files out and for a run's
// rule that leaves them unchanged: as grep and ripgrep decide, a NUL byte among the first
// bytes read.
#pragma once

#include <cstddef>

namespace qm {

inline constexpr size_t kBinaryProbeBytes = 8192;

// Whether the open file's first kBinaryProbeBytes hold a NUL byte (read with pread, so the
// file's offset stays where it is). False when it cannot be read.
bool StartsBinary(int fd);

}  // namespace qm
