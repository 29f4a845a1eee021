// The hash that tells a file the run wrote from anything written over it since: SHA-256 of the
// bytes, in hex. Sizes and times alone would miss an edit that keeps both (a tool that restores
// the time, a write within the clock's granularity).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qm::journal {

// The hash of bytes given in pieces, as they are written: a new file's hash costs no second read.
class CContentHasher {
 public:
  // Unusable (Usable false) when libcrypto cannot be loaded.
  CContentHasher();
  ~CContentHasher();
  CContentHasher(const CContentHasher&) = delete;
  CContentHasher& operator=(const CContentHasher&) = delete;
  bool Usable() const { return ctx != nullptr && !failed; }
  void Update(const void* bytes, size_t length);
  // How many bytes were given.
  uint64_t Bytes() const { return bytes; }
  // The hash in hex; empty when it could not be taken. The hasher is spent.
  std::string Finish();

 private:
  void* ctx = nullptr;  // libcrypto's digest context
  bool failed = false;
  uint64_t bytes = 0;
};

// The hash of the first size bytes of the open file fd (from offset 0); empty with errno set
// when they cannot all be read (EIO also when the file is shorter), or ELIBACC when libcrypto,
// which computes it, cannot be loaded.
std::string HashOpenFile(int fd, uint64_t size);

// libcrypto is loaded when the first hash is taken (a search never takes one): the reason it
// could not be, or empty.
std::string DigestLibraryProblem();

// Whether the digest functions load from the library named soname, for a test: false with
// problem "libcrypto could not be loaded: " and the loader's reason when it or a function is
// missing.
bool DigestLibraryLoads(const std::string& soname, std::string& problem);

}  // namespace qm::journal
