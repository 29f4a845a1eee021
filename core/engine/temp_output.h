// The new content of a file on its way to replacing the file: a temporary file created
// exclusively beside it, filled in large blocks, flushed to the disk, and then renamed over the
// original in one atomic step. Until that rename the original is never touched; a temporary
// file that does not take the original's place is removed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace qm {

class CTempOutput {
 public:
  CTempOutput() = default;
  CTempOutput(const CTempOutput&) = delete;
  CTempOutput& operator=(const CTempOutput&) = delete;
  ~CTempOutput() { Discard(); }

  // Creates the temporary file in directory: kTempFileName, or a numbered variant when that
  // name is taken (an existing entry is never opened or truncated). False when it cannot.
  bool Create(const std::string& directory);
  // Appends bytes; after a failure (or without a file) further appends are dropped.
  void Append(const char* bytes, size_t length);
  // Appends the bytes [0, length) of the open file fd.
  void AppendFromFile(int fd, uint64_t length);
  // Writes what is pending and, with sync, flushes the file to the disk. False when any write
  // since Create failed.
  bool Finish(bool sync);
  // Gives the file the original's owner and permission bits and renames it over target.
  bool ReplaceFile(const std::string& target, const struct stat& original);
  // Closes and removes the temporary file unless it took the original's place.
  void Discard();

  bool Failed() const { return failed; }
  const std::string& Path() const { return path; }

 private:
  static constexpr size_t kFlushAt = 256 * 1024;
  int fd = -1;
  bool failed = false;
  std::string path;
  std::string pending;
  bool WriteAll(const char* bytes, size_t length);
  bool Flush();
};

}  // namespace qm
