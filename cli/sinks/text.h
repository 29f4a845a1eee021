// The text of result lines as it goes to standard output: made printable and painted.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "colour.h"

namespace qm::cli {

class CFilePath;

// text as it is printed: on a terminal (sanitize) a control byte would steer it and shows as a
// dot, and a CRLF line's CR is left out.
std::string Printable(const std::string& text, bool sanitize);

// text printable, with each span [first, second) of it painted as a match.
std::string Highlighted(const std::string& text, const std::vector<std::pair<size_t, size_t>>& spans,
                        const CColours& colours, bool sanitize);

// A file's path as its result lines begin with it (shown as given, printable, painted), made
// at the file's first line: every line of the file begins so.
class CPaintedPath {
 public:
  CPaintedPath(const CColours& palette, bool sanitizeText) : colours(palette), sanitize(sanitizeText) {}
  void Reset(const CFilePath& path) {
    file = &path;
    made = false;
  }
  const std::string& Text();

 private:
  const CColours& colours;
  bool sanitize;
  const CFilePath* file = nullptr;
  std::string painted;
  bool made = false;
};

}  // namespace qm::cli
