// One match of a pattern in a searched buffer, and how a search ended.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace qm {

// One match found by the context search: byte offsets into the searched buffer.
struct Match {
  size_t start = 0;
  size_t end = 0;
  // For group k (0 = whole match): {start, end}; a group that took no part is {npos, npos}.
  std::vector<std::pair<size_t, size_t>> groups;
  size_t Length() const { return end - start; }
};

enum class SearchResult {
  NoMatch,  // nothing from the offset on
  Found,    // a complete match in match
  Partial,  // with kMoreFollows: a match that might continue begins at match.start
  Limit,    // the engine gave up on one of its limits: whether there is a match is unknown
  Error,    // nothing compiled
};

// Flags of the context search.
enum SearchFlags : unsigned {
  kNone = 0,
  kNotBol = 1,            // the buffer's first byte is not the start of the subject
  kMoreFollows = 2,       // more bytes follow the buffer's end: report partial matches
  kNotEmptyAtStart = 4,   // an empty match at the offset itself is not allowed (after an empty match)
  kNoPreviousEnd = 8,     // "\G" is true nowhere: the previous match did not end at the offset
};

}  // namespace qm
