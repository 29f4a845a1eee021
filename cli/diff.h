// qmend's dry run: what a replacing run would change, as a unified diff that git apply takes,
// with a line for each rename. The diff is a sink (sinks/diff.cpp); this front gives it the
// events the terminal forwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "colour.h"
#include "sinks/front.h"

namespace qm::cli {

class CDiff : public CSinkFront {
 public:
  // lineLimit: the longest line shown whole (the run's buffer size); sanitize: control bytes
  // show as dots (standard output is a terminal, which they would steer).
  CDiff(const CColours& colours, size_t lineLimit, bool sanitize, Emit emit, Show shown);

  // The terminal gives the diff an occurrence without the length of the bytes after it, and a
  // name's occurrence without the name: the diff reads neither.
  void ContentOccurrence(const char* data, uint64_t offset, size_t start, size_t length) {
    CSinkFront::ContentOccurrence(data, start + length, offset, start, length);
  }
  void NameOccurrence() { CSinkFront::NameOccurrence(std::string(), 0, 0); }
  void RunEnded() { CSinkFront::RunEnded(0, 0, false); }

  // The files whose diff could not be made whole, each with why; not printed.
  using CBroken = CWithheld;
  const std::vector<CBroken>& BrokenPaths() const { return Withheld(); }
};

}  // namespace qm::cli
