#include "results.h"

#include <algorithm>

#include "sinks/sink.h"

namespace qm::cli {

CResults::CResults(const OutputOptions& options, const CColours& colours, std::function<void(const std::string&)> emit)
    : CSinkFront(MakeSink(options.format, CSinkSetup{options, colours}), std::move(emit),
                 [this](const std::string& p) { return Shown(p); }) {}

std::string CResults::Shown(const std::string& p) const {
  if (!shownPaths.empty()) {
    auto it = shownPaths.find(p);
    if (it != shownPaths.end()) return it->second;
  }
  // The longest given path that is p or a folder above it: p itself, then each of its folders
  // from the nearest, written with and without the slash that ends it.
  const std::pair<const std::string, std::string>* best = nullptr;
  auto at = [&](size_t length) {
    auto hit = prefixes.find(p.substr(0, length));
    if (hit != prefixes.end()) best = &*hit;
    return best != nullptr;
  };
  // p itself first, without a copy: a named file is the common case.
  const size_t last = lastGiven.load(std::memory_order_relaxed);
  for (size_t k = last; k < std::min(last + 2, givenOrder.size()); ++k) {
    if (givenOrder[k]->first == p && !givenOrder[k]->second.empty()) {
      lastGiven.store(k, std::memory_order_relaxed);
      return givenOrder[k]->second;
    }
  }
  auto named = prefixes.find(p);
  if (named != prefixes.end()) best = &*named;
  if (!best) {
    for (size_t k = p.size(); k-- > 0;) {
      if (p[k] != '/') continue;
      if (k + 1 < p.size() && at(k + 1)) break;
      if (k > 0 && at(k)) break;
    }
  }
  if (!best) return p;
  // An empty given path is the folder the run was started in, named by no PATH.
  if (p == best->first && !best->second.empty()) return best->second;
  std::string given = best->second;
  std::string rest = p.substr(best->first.size());
  if (!rest.empty() && rest.front() == '/' && (given.empty() || given.back() == '/')) rest.erase(0, 1);
  else if (!rest.empty() && rest.front() != '/' && !given.empty() && given.back() != '/') given += '/';
  given += rest;
  return given.empty() ? std::string(".") : given;
}

}  // namespace qm::cli
