// The name engine: the last component of an item's path, searched and rebuilt whole, then the
// item renamed in its own folder.
#pragma once

#include <string>

#include "engine/pass_host.h"
#include "engine/prepared_run.h"
#include "items/item_origin.h"

namespace qm {

// The last component of an item's path (trailing slashes aside): what the name pass searches.
// Taken from the text itself, so that an entry deeper than the system's path limit has one too.
// As SplitPath's name: empty for "/", "." and "..".
inline std::string ItemName(const std::string& path) {
  size_t end = path.size();
  while (end > 0 && path[end - 1] == '/') --end;
  const size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string name = path.substr(start, end - start);
  return name == "." || name == ".." ? std::string() : name;
}

class CNamePass {
 public:
  CNamePass(const CPreparedRun& prepared, IPassHost& runHost) : run(prepared), host(runHost) {}
  CNamePass(const CNamePass&) = delete;
  CNamePass& operator=(const CNamePass&) = delete;

  // Searches the name of path (and renames the item when replacing); the matches found.
  int Run(const std::string& path, const CItemOrigin& origin);

 private:
  const CPreparedRun& run;
  IPassHost& host;
  // Gives the item finalName in its folder; false with cause (and refused for a link in the way,
  // or the journal's own cause when it could not record the rename).
  bool Rename(const std::string& item, const std::string& name, const std::string& finalName,
              const CItemOrigin& origin, int& cause, bool& refused, std::string& journalCause);
};

}  // namespace qm
