// A prefilter in front of the pattern: from the pattern's text it learns a literal that every
// match contains (such as "_t" in "\b(\w+)_t\b", or "error" in either case under "i"), or
// where there is none a few literals one of which every match contains (such as "struct" and
// "enum" in "(struct|enum) +\w+"), and how
// far from that literal a match can begin: on the literal's line when no match can hold a line
// feed, within the longest possible match, and back to the first byte no match may hold. The
// buffer is then scanned for the literal, and PCRE2 runs only on the stretch around each
// occurrence. Bytes that no attempt at a match can take nor look past (the line feed, for most
// patterns) let PCRE2 search without partial matching, which costs it its fast start-up, up to
// the last of them before the buffer's end. The prefilter never decides a match: it
// only says where none can begin, and every match is still PCRE2's. A pattern it cannot reason
// about with certainty (back references, recursion, conditions, verbs, \K, "\G", and anything
// else it does not know) gets no prefilter, and every search goes to PCRE2 as it is.
#pragma once

#include <bitset>
#include <cstddef>
#include <string>
#include <vector>

#include "regex/literal_search.h"
#include "regex/regexp.h"

namespace qm {

class CPrefilter {
 public:
  // The most literals of a set one of which every match holds: each costs a scan of its own.
  static constexpr size_t kMaxSetLiterals = 8;

  CPrefilter() = default;
  // From the pattern's text and the modifier letters CRegexp::Compile takes (i m s x u); a
  // pattern that begins with "(*UTF)" is in UTF-8 mode as there.
  CPrefilter(const std::string& pattern, const std::string& modifiers);

  bool Active() const { return !literal.Empty() || !set.empty() || stopBytes.any(); }
  // What was built, for tests and diagnostics: "none", "stops", or the literal with its mode,
  // such as "line inner \"_t\"" or "window 12 prefix folded \"ab\"", or the literals of a set,
  // such as "line prefix run set {\"struct\",\"enum\"}".
  std::string Describe() const;
  // No attempt at a match takes or looks past a line feed: a file may be searched in parts
  // that begin after one, each on its own, and give the matches the whole file gives.
  bool KeepsToLines() const { return stopBytes['\n']; }

  // The same contract as CRegexp::Search over buffer[0, length) from offset: Found is the
  // leftmost match from offset; with kMoreFollows, Partial is the first place from offset where
  // a match may begin that needs bytes past length, and NoMatch says none begins from offset on,
  // whatever follows. With scratch (the calling thread's own), any number of threads may search
  // at once; without it the pattern's own match data serves one thread.
  SearchResult Search(const CRegexp& pattern, const char* buffer, size_t length, size_t offset, unsigned flags,
                      Match& match, CMatchScratch* scratch = nullptr) const;

  // The stretch to give PCRE2 for the next possible match from offset, in buffer[0, length):
  // no match begins in [offset, start); PCRE2 searches from start over buffer[0, limit). When
  // limit < length, a match that begins before limit and needs bytes past it comes back
  // partial, as at a chunk's end; no match from start on means none begins in [start, limit).
  struct Stretch {
    size_t start = 0;
    size_t limit = 0;
  };
  Stretch Next(const char* buffer, size_t length, size_t offset, bool moreFollows) const;

 private:
  // What a search knows of the set's literals: for each, no occurrence begins in
  // [from, clear), and when found one begins at clear. It lives for one search, whose offsets
  // only grow, so that no literal's stretch of the buffer is scanned twice.
  struct SetScan {
    size_t from[kMaxSetLiterals];
    size_t clear[kMaxSetLiterals];
    bool found[kMaxSetLiterals];
    bool fresh = true;
  };
  Stretch Next(const char* buffer, size_t length, size_t offset, bool moreFollows, SetScan& scan) const;
  // The first place from offset where an occurrence of one of the set's literals begins, below
  // end, or SIZE_MAX.
  __attribute__((noinline)) size_t FirstOfSet(const char* buffer, size_t length, size_t offset, size_t end, SetScan& scan) const;

  // at, or the end of the character that covers it in UTF-8 mode.
  size_t CharEnd(const char* buffer, size_t length, size_t at) const;

  CLiteralSearch literal;
  // Without a literal: one of these every match holds, and their shortest and longest length.
  std::vector<CLiteralSearch> set;
  size_t setShortest = 0, setLongest = 0;
  bool prefix = false;          // every match begins with the literal (or one of the set)
  bool lineBound = false;       // no match holds a line feed
  std::bitset<256> runBytes;    // every byte a match may hold
  bool runBound = false;        // runBytes leaves out more than the line feed
  // Bytes no attempt at a match takes or looks past (none: the pattern was not analysed).
  std::bitset<256> stopBytes;
  size_t maxWidth = 0;          // the longest match in bytes (SIZE_MAX: no bound)
  bool utf = false;
};

}  // namespace qm
