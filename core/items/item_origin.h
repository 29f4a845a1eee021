// How an item came into the list, which decides how far its path may be resolved through links.
// An item the user named (dropped, given on the command line, chosen) is taken as given, links
// included. An entry the expansion found lies below a folder that was listed: the folders
// between that folder and the entry were real folders when they were listed, and must still be
// when the entry is changed, or the change would land outside the listed tree.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/path.h"
#include "platform/dir_ops.h"

namespace qm {

struct CItemOrigin {
  bool operator==(const CItemOrigin&) const = default;
  // The leading bytes of the path that resolve as usual: the folder that holds the listed
  // item, or all of it (qm::os::kFollowAll) for an item the user named.
  size_t trusted = os::kFollowAll;
  // The same for the wipe, which never reaches an entry through a link: below a link to a
  // folder that the user named and the expansion walked, the folder that holds the link.
  size_t wipeTrusted = os::kFollowAll;
  // Found by the expansion: a link among such entries is an entry of its own, and its content
  // is not followed.
  bool found = false;
  // Found by the expansion as an entry without content to open (CEntryInfo::special): a run
  // gives it its name pass only.
  bool special = false;
};

// What the expansions recorded: the folders they walked. An entry below one of them was found by
// the walk; one path per walked folder is kept, not one per entry (a list of 100 000 entries
// holds its paths once, in the list).
class COriginMap {
 public:
  // The walk listed root (as the item list names it); the folders below it may be resolved
  // through links only within the first trusted bytes of a path (for the wipe: wipeTrusted).
  void RecordRoot(const std::string& root, size_t trusted, size_t wipeTrusted = os::kFollowAll) {
    std::string prefix = WithoutTrailingSlashes(root);
    if (prefix != "/") prefix += '/';
    wipeTrusted = std::min(trusted, wipeTrusted);
    for (auto& r : roots) {
      if (r.prefix == prefix) {
        r.trusted = std::min(r.trusted, trusted);
        r.wipeTrusted = std::min(r.wipeTrusted, wipeTrusted);
        return;
      }
    }
    roots.push_back({prefix, trusted, wipeTrusted});
  }
  // The expansion found path, below a walked folder, as an entry without content (a dangling
  // link, a socket, a FIFO, a device). Few trees hold many, so they are kept by path.
  void RecordSpecial(const std::string& path) { specials.insert(path); }
  void Clear() {
    roots.clear();
    specials.clear();
  }
  // The walked folders under the paths rewrite gives them (the item list following the renames
  // of a run): each folder's path and its trusted parts are rewritten alike, part for part; so are
  // the entries without content.
  template <class Rewrite>
  void RewritePaths(const Rewrite& rewrite) {
    for (auto& r : roots) {
      if (r.trusted < r.prefix.size()) r.trusted = rewrite(r.prefix.substr(0, r.trusted)).size();
      if (r.wipeTrusted < r.prefix.size()) r.wipeTrusted = rewrite(r.prefix.substr(0, r.wipeTrusted)).size();
      r.prefix = rewrite(r.prefix);
    }
    std::unordered_set<std::string> moved;
    for (const std::string& path : specials) moved.insert(rewrite(path));
    specials.swap(moved);
  }
  // A text below a walked folder is a found entry, with the strictest of the folders' limits;
  // any other text is an item the user named.
  CItemOrigin Find(const std::string& text) const {
    CItemOrigin origin;
    for (const auto& r : roots) {
      if (text.size() > r.prefix.size() && text.compare(0, r.prefix.size(), r.prefix) == 0) {
        if (!origin.found || r.trusted < origin.trusted) origin.trusted = r.trusted;
        if (!origin.found || r.wipeTrusted < origin.wipeTrusted) origin.wipeTrusted = r.wipeTrusted;
        origin.found = true;
      }
    }
    if (origin.found && !specials.empty()) origin.special = specials.count(text) > 0;
    return origin;
  }

 private:
  struct CRoot {
    std::string prefix;  // the folder's path with a trailing '/'
    size_t trusted, wipeTrusted;
  };
  std::vector<CRoot> roots;
  std::unordered_set<std::string> specials;
};

// Whether opening an entry's folder failed with error because a folder below the part that may
// be resolved is a link (or no folder) now: a refusal, not a read error.
inline bool RefusedByOrigin(int error, const CItemOrigin& origin) {
  return origin.trusted != os::kFollowAll && (error == ELOOP || error == ENOTDIR);
}

// The origin recorded for text, or that of an item the user named.
inline CItemOrigin OriginOf(const COriginMap* origins, const std::string& text) {
  return origins ? origins->Find(text) : CItemOrigin();
}

}  // namespace qm
