#include "rename_map.h"

#include "foundation/path.h"

namespace qm::shell {

CRenameMap::CRenameMap(const CRenames& renames) {
  for (const auto& [path, name] : renames) newNames[WithoutTrailingSlashes(path)] = name;
}

std::string CRenameMap::Follow(const std::string& path) const {
  if (newNames.empty()) return path;
  const std::string whole = WithoutTrailingSlashes(path);
  std::string out;
  out.reserve(path.size());
  for (size_t begin = 0;;) {
    size_t end = whole.find('/', begin);
    if (end == std::string::npos) end = whole.size();
    const auto renamed = end > begin ? newNames.find(whole.substr(0, end)) : newNames.end();
    if (renamed != newNames.end()) out += renamed->second;
    else out.append(whole, begin, end - begin);
    if (end == whole.size()) break;
    out += '/';
    begin = end + 1;
  }
  out.append(path, whole.size(), std::string::npos);  // the trailing slashes, as they were
  return out;
}

}  // namespace qm::shell
