// The name engine: the last component of an item's path, searched and rebuilt whole, then the
// item renamed in its own folder.
#pragma once

#include <string>

#include "engine/pass_host.h"
#include "engine/prepared_run.h"
#include "items/item_origin.h"

namespace qm {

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
