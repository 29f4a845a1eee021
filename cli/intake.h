// The item list of a qmend run, taken from the command line's paths the way a drop takes
// dropped entries. Kept apart so that the full item list (folders expanded, filters) can take
// its place.
#pragma once

#include <string>
#include <vector>

#include "engine/run_views.h"

namespace qm::cli {

struct Intake {
  std::vector<std::string> items;     // absolute, existing, each once, in the order given
  std::vector<std::string> problems;  // "PATH: reason" for each path left out
};

// Each path made absolute (without resolving links), kept when it exists, once (exact
// comparison: Linux names are case-sensitive).
Intake TakeArguments(const std::vector<std::string>& paths);

class CArgumentItems : public IItemSource {
 public:
  explicit CArgumentItems(std::vector<std::string> items) : items(std::move(items)) {}
  int Count() const override { return static_cast<int>(items.size()); }
  std::string At(int index) const override { return items.at(static_cast<size_t>(index)); }

 private:
  std::vector<std::string> items;
};

}  // namespace qm::cli
