// qmend's results on standard output: the run's events given to the sink of the chosen format
// (sinks/: grep lines, counts, -l, JSON, the report, nothing), with the paths shown as the user
// gave them.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "colour.h"
#include "paths_as_given.h"
#include "sinks/formats.h"
#include "sinks/front.h"

namespace qm::cli {

class CResults : public CSinkFront {
 public:
  // emit writes one piece of standard output (the caller notes a failed write). paths: the
  // table of paths as the user gave them, which outlives the results (else they keep their own).
  CResults(const OutputOptions& options, const CColours& colours, std::function<void(const std::string&)> emit,
           CPathsAsGiven* paths = nullptr);

  // The paths as the user gave them (paths_as_given.h): give them before the run begins.
  CPathsAsGiven& Paths() { return *paths; }
  const CPathsAsGiven& Paths() const { return *paths; }
  void ShowPathAs(const std::string& runPath, const std::string& shown) { paths->ShowPathAs(runPath, shown); }
  void ShowPrefixAs(std::string full, const std::string& given) { paths->ShowPrefixAs(std::move(full), given); }
  void ReservePrefixes(size_t n) { paths->ReservePrefixes(n); }
  bool PrintsReport() const { return Needs().reportLines; }
  bool WantsContentPassed() const { return Needs().contentBytes; }
  // A count looks at the passed bytes only for a line feed after the last occurrence.
  bool PassedLineEndsSuffice() const { return Needs().lineEndsSuffice; }
  bool NearOccurrencesSuffice() const { return Needs().nearOccurrencesSuffice; }
  bool FirstOccurrenceSuffices() const { return Needs().firstOccurrenceSuffices; }
  // A path of the run as the lines show it. Safe to call from any thread once the paths above
  // are given.
  std::string Shown(const std::string& p) const { return paths->Shown(p); }
  // Whether p is a path the user gave (or standard input's copy), not one a walk found below it.
  bool IsNamed(const std::string& p) const { return paths->IsNamed(p); }

 private:
  CPathsAsGiven own;
  CPathsAsGiven* paths;
};

}  // namespace qm::cli
