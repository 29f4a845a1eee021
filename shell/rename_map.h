// The renames a run made, and where a path the list or the report holds is after them.
#pragma once

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qm::shell {

// One rename each: the item's text as the run read it, and the new last part of its path.
using CRenames = std::vector<std::pair<std::string, std::string>>;

class CRenameMap {
 public:
  explicit CRenameMap(const CRenames& renames);
  bool Empty() const { return newNames.empty(); }
  // path with every part that was renamed (the entry itself, any folder above it) under its new
  // name. Each part is looked up by the path up to it as the run read it: a run never renames
  // an entry below a folder it has already renamed (that entry is no longer where the list
  // says), so the old paths of all renames are spelled as the list spelled them.
  std::string Follow(const std::string& path) const;

 private:
  std::unordered_map<std::string, std::string> newNames;  // old path, no trailing '/' -> new last part
};

}  // namespace qm::shell
