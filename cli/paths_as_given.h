// Paths as the user gave them: the run knows every path whole (taken in from the current
// folder), and qmend shows each under the word of the command line it is at or below, so that
// what it prints reads as the command line did ("src/a.c", not the whole path from the root).
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::cli {

class CPathsAsGiven {
 public:
  // A path shown other than as the run knows it (the copy of standard input).
  void ShowPathAs(const std::string& runPath, const std::string& shown) { shownPaths[runPath] = shown; }
  // Items at or below the full path full are shown under the path the user gave for it. An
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
  // Each of the given paths: full[i] (taken) as paths[i].
  void ShowEachAs(std::vector<std::string> full, const std::vector<std::string>& paths);
  // The given paths also under the names the system resolves them to (what a walk that
  // resolves its root names below it).
  void AddResolved();
  // A path of the run as the user gave it: under the longest given path at or above it; a path
  // below none of them relative to the current folder when a given path was relative and p is
  // inside that folder; else as it is. Safe from any thread once the paths above are given.
  std::string Shown(const std::string& p) const;
  // Whether p is a path the user gave (or standard input's copy), not one a walk found below it.
  bool IsNamed(const std::string& p) const {
    if (shownPaths.count(p)) return true;
    auto it = prefixes.find(p);
    return it != prefixes.end() && !it->second.empty();
  }

 private:
  std::unordered_map<std::string, std::string> shownPaths;
  // Full path -> as given; looked up by a path's own ancestors, so that a command line of
  // thousands of paths costs no search through all of them per item.
  // Looked up by a piece of a path without copying it out (transparent hashing).
  struct CHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  std::unordered_map<std::string, std::string, CHash, std::equal_to<>> prefixes;
  // The same entries in the order given, and the one an item last was: a list of files is run in
  // that order, so the next item is mostly the next entry, found without the table's lookup
  // (which misses the cache on a long list).
  std::vector<const std::pair<const std::string, std::string>*> givenOrder;
  mutable std::atomic<size_t> lastGiven{0};
  bool anyRelative = false;
  const std::pair<const std::string, std::string>* Below(const std::string& p) const;
};

// p relative to the current folder when it lies inside it ("sub/a.txt", "." for the folder
// itself), else p: how a path that no word of the command line named is shown.
std::string RelativeToCurrent(const std::string& p);

// A --why text with the ignore file it names (its whole path first: "/FILE:LINE: PATTERN")
// shown by paths; any other text as it is.
std::string WhyAsGiven(const std::string& why, const CPathsAsGiven& paths);

}  // namespace qm::cli
