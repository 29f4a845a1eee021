#include "paths_as_given.h"

#include <climits>
#include <cstdlib>

#include <algorithm>
#include <cctype>

#include "platform/posix.h"

namespace qm::cli {

void CPathsAsGiven::ShowEachAs(std::vector<std::string> full, const std::vector<std::string>& paths) {
  ReservePrefixes(paths.size());
  for (size_t i = 0; i < paths.size() && i < full.size(); ++i) {
    ShowPrefixAs(std::move(full[i]), paths[i]);
    if (!paths[i].empty() && paths[i][0] != '/') anyRelative = true;
  }
}

void CPathsAsGiven::AddResolved() {
  const size_t given = givenOrder.size();
  for (size_t k = 0; k < given; ++k) {
    char resolved[PATH_MAX];
    const auto [full, as] = *givenOrder[k];
    if (::realpath(full.c_str(), resolved) && full != resolved) ShowPrefixAs(resolved, as);
  }
}

const std::pair<const std::string, std::string>* CPathsAsGiven::Below(const std::string& p) const {
  const std::pair<const std::string, std::string>* best = nullptr;
  // Each folder is looked up as a view of p: a copy of each would be an allocation for every
  // folder between a found file and the given path above it, for every file printed.
  auto at = [&](size_t length) {
    auto hit = prefixes.find(std::string_view(p).substr(0, length));
    if (hit != prefixes.end()) best = &*hit;
    return best != nullptr;
  };
  // p itself first, without a copy: a named file is the common case.
  const size_t last = lastGiven.load(std::memory_order_relaxed);
  for (size_t k = last; k < std::min(last + 2, givenOrder.size()); ++k) {
    if (givenOrder[k]->first == p) {
      lastGiven.store(k, std::memory_order_relaxed);
      return givenOrder[k];
    }
  }
  auto named = prefixes.find(p);
  if (named != prefixes.end()) return &*named;
  // Each of p's folders from the nearest, written with and without the slash that ends it.
  for (size_t k = p.size(); k-- > 0;) {
    if (p[k] != '/') continue;
    if (k + 1 < p.size() && at(k + 1)) break;
    if (k > 0 && at(k)) break;
  }
  return best;
}

std::string CPathsAsGiven::Shown(const std::string& p) const {
  if (!shownPaths.empty()) {
    auto it = shownPaths.find(p);
    if (it != shownPaths.end()) return it->second;
  }
  const std::pair<const std::string, std::string>* best = Below(p);
  if (!best) return anyRelative ? RelativeToCurrent(p) : p;
  // An empty given path is the folder the run was started in, named by no PATH.
  if (p == best->first && !best->second.empty()) return best->second;
  // Made in one piece, as long as it will be.
  const std::string& given = best->second;
  std::string_view rest = std::string_view(p).substr(best->first.size());
  bool slash = false;
  if (!rest.empty() && rest.front() == '/' && (given.empty() || given.back() == '/')) rest.remove_prefix(1);
  else if (!rest.empty() && rest.front() != '/' && !given.empty() && given.back() != '/') slash = true;
  if (given.empty() && rest.empty()) return std::string(".");
  std::string shown;
  shown.reserve(given.size() + (slash ? 1 : 0) + rest.size());
  shown += given;
  if (slash) shown += '/';
  shown += rest;
  return shown;
}

std::string RelativeToCurrent(const std::string& p) {
  // qmend never changes its folder: the one it started in is asked for once.
  static const std::string cwd = qm::os::CurrentDirectory();
  // From the root, a whole path is the shorter way to say it.
  if (cwd.empty() || cwd == "/" || p.compare(0, cwd.size(), cwd) != 0) return p;
  if (p.size() == cwd.size()) return ".";
  if (p[cwd.size()] != '/') return p;
  return p.substr(cwd.size() + 1);
}

std::string WhyAsGiven(const std::string& why, const CPathsAsGiven& paths) {
  if (why.empty() || why[0] != '/') return why;
  // The file ends at the first ":LINE: " (a path with such a piece in its name is read short,
  // and then shown as it is).
  for (size_t colon = why.find(':'); colon != std::string::npos; colon = why.find(':', colon + 1)) {
    size_t k = colon + 1;
    while (k < why.size() && std::isdigit(static_cast<unsigned char>(why[k]))) ++k;
    if (k > colon + 1 && why.compare(k, 2, ": ") == 0) return paths.Shown(why.substr(0, colon)) + why.substr(colon);
  }
  return why;
}

}  // namespace qm::cli
