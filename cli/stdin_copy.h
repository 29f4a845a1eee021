// Standard input as a file: a filter run (qmend PATTERN with standard input as the text) copies
// it into a private folder, runs over the copy as over any file, and hands the result on. Memory
// stays bounded whatever the input's size (the disk holds the copy), and the bytes pass through
// the same content engine as a file's, so the result is the one a file would get.
#pragma once

#include <cstdio>
#include <string>

namespace qm::cli {

class CStdinCopy {
 public:
  CStdinCopy() = default;
  ~CStdinCopy();
  CStdinCopy(const CStdinCopy&) = delete;
  CStdinCopy& operator=(const CStdinCopy&) = delete;

  // Reads standard input to its end into the copy. False with the cause in error.
  bool Take(std::string& error);
  const std::string& Path() const { return path; }
  // Writes the copy (as the run left it) to out. False with the cause in error.
  bool WriteTo(FILE* out, std::string& error) const;

 private:
  std::string folder, path;
};

// How standard input is named in the results, as other tools name it.
inline constexpr const char* kStdinName = "(standard input)";

}  // namespace qm::cli
