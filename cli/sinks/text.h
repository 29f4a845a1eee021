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
// Printable's sanitizing, in place.
void MakePrintable(std::string& text);

// text with each control byte but a tab as \xHH: a binary file's line shown (--binary) without
// steering the terminal or breaking the lines, on a terminal or not.
std::string Escaped(const std::string& text);

// text printable (escape: Escaped), with each span [first, second) of it painted as a match.
std::string Highlighted(const std::string& text, const std::vector<std::pair<size_t, size_t>>& spans,
                        const CColours& colours, bool sanitize, bool escape = false);

// What stands in a file's place when it is binary: "binary file matches (N occurrences)".
std::string BinaryMatches(int64_t occurrences);
// What -l and -c add on a terminal after a binary file's path or count (in a pipe their lines
// stay grep's).
inline constexpr const char* kBinaryMark = " (binary file)";
// Whether the file at path is binary as a run decides it (a NUL among its first bytes), unless
// it begins with a UTF-16 byte order mark and decodesUtf16. False when it cannot be read.
bool ProbedBinary(const std::string& path, bool decodesUtf16);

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
