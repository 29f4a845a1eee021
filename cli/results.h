// qmend's results on standard output: the run's events given to the sink of the chosen format
// (sinks/: grep lines, counts, -l, JSON, the report, nothing), with the paths shown as the user
// gave them.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "colour.h"
#include "sinks/formats.h"
#include "sinks/front.h"

namespace qm::cli {

class CResults : public CSinkFront {
 public:
  // emit writes one piece of standard output (the caller notes a failed write).
  CResults(const OutputOptions& options, const CColours& colours, std::function<void(const std::string&)> emit);

  // Paths shown other than as the run knows them (the copy of standard input).
  void ShowPathAs(const std::string& runPath, const std::string& shown) { shownPaths[runPath] = shown; }
  // Items at or below the full path full are shown under the path the user gave for it, so that
  // the lines read as the command line did ("src/a.c", not the whole path from the root). An
  // empty given is the current folder named by no PATH: what is below it shows from there.
  void ShowPrefixAs(std::string full, const std::string& given) {
    auto [entry, added] = prefixes.emplace(std::move(full), given);
    if (added) givenOrder.push_back(&*entry);
  }
  // Room for n more of them, for a caller about to give many.
  void ReservePrefixes(size_t n) {
    prefixes.reserve(prefixes.size() + n);
    givenOrder.reserve(givenOrder.size() + n);
  }
  bool PrintsReport() const { return Needs().reportLines; }
  bool WantsContentPassed() const { return Needs().contentBytes; }
  // A count looks at the passed bytes only for a line feed after the last occurrence.
  bool PassedLineEndsSuffice() const { return Needs().lineEndsSuffice; }
  bool NearOccurrencesSuffice() const { return Needs().nearOccurrencesSuffice; }
  // A path of the run as the lines show it. Safe to call from any thread once the paths above
  // are given.
  std::string Shown(const std::string& p) const;
  // Whether p is a path the user gave (or standard input's copy), not one a walk found below it.
  bool IsNamed(const std::string& p) const {
    return shownPaths.count(p) > 0 || (prefixes.count(p) > 0 && !prefixes.find(p)->second.empty());
  }

 private:
  std::unordered_map<std::string, std::string> shownPaths;
  // Full path -> as given; looked up by a path's own ancestors, so that a command line of
  // thousands of paths costs no search through all of them per item.
  std::unordered_map<std::string, std::string> prefixes;
  // The same entries in the order given, and the one an item last was: a list of files is run in
  // that order, so the next item is mostly the next entry, found without the table's lookup
  // (which misses the cache on a long list).
  std::vector<const std::pair<const std::string, std::string>*> givenOrder;
  mutable std::atomic<size_t> lastGiven{0};
};

}  // namespace qm::cli
