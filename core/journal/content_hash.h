// The hash that tells a file the run wrote from anything written over it since: SHA-256 of the
// bytes, in hex. Sizes and times alone would miss an edit that keeps both (a tool that restores
// the time, a write within the clock's granularity).
#pragma once

#include <cstdint>
#include <string>

namespace qm::journal {

// The hash of the first size bytes of the open file fd (from offset 0); empty with errno set
// when they cannot all be read (EIO also when the file is shorter).
std::string HashOpenFile(int fd, uint64_t size);

}  // namespace qm::journal
