// How an item came into the list, which decides how far its path may be resolved through links.
// An item the user named (dropped, given on the command line, chosen) is taken as given, links
// included. An entry the expansion found lies below a folder that was listed: the folders
// between that folder and the entry were real folders when they were listed, and must still be
// when the entry is changed, or the change would land outside the listed tree.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>

#include "platform/dir_ops.h"

namespace qm {

struct CItemOrigin {
  // The leading bytes of the path that resolve as usual: the folder that holds the listed
  // item, or all of it (qm::os::kFollowAll) for an item the user named.
  size_t trusted = os::kFollowAll;
  // Found by the expansion: a link among such entries is an entry of its own, and its content
  // is not followed.
  bool found = false;
};

using COriginMap = std::unordered_map<std::string, CItemOrigin>;

// The origin recorded for text, or that of an item the user named.
inline CItemOrigin OriginOf(const COriginMap* origins, const std::string& text) {
  if (!origins) return CItemOrigin();
  auto it = origins->find(text);
  return it == origins->end() ? CItemOrigin() : it->second;
}

}  // namespace qm
