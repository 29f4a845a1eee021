#include "items/file_collector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace {

// dir + "/" + name, without doubling the separator of a directory given with trailing slashes.
std::string JoinPath(const std::string& dir, const std::string& name) {
  size_t end = dir.size();
  while (end > 0 && dir[end - 1] == '/') --end;
  std::string path(dir, 0, end);
  path += '/';
  path += name;
  return path;
}

std::string StrippedDirectory(std::string dir) {
  bool root = !dir.empty() && dir[0] == '/';
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\' || dir.back() == '\t' || dir.back() == '\r' ||
                          dir.back() == '\n')) {
    dir.pop_back();
  }
  if (dir.empty() && root) return std::string(1, '/');
  return dir;
}

bool HoldsPattern(const CRegexp& pattern) { return !pattern.patternText.IsEmpty(); }

// Whether walking these items could produce one text twice: only when an item is listed twice
// or lies inside another (texts compared as given, trailing slashes aside). A walk of one tree
// never repeats a path, since links are not entered.
bool ItemsMayOverlap(const CVekList<CTextBuffer>& items) {
  std::unordered_set<std::string> texts;
  for (auto* p = items.first; p; p = p->next) {
    std::string text = p->element.str();
    while (!text.empty() && text.back() == '/') text.pop_back();
    if (text.empty() || !texts.insert(text).second) return true;
  }
  for (const std::string& text : texts) {
    for (size_t slash = text.find('/', 1); slash != std::string::npos; slash = text.find('/', slash + 1)) {
      if (texts.count(text.substr(0, slash))) return true;
    }
  }
  return false;
}

}  // namespace

std::string DirectoryOfPath(const std::string& path) { return StrippedDirectory(DirectoryPart(path)); }

CFileCollector::CFileCollector() {
  rememberedDir.Assign(StrippedDirectory(qm::os::CurrentDirectory()));
  rememberedPath.Reserve(1);
}

int32_t CFileCollector::CollectDropped(const std::vector<std::string>& names, bool clearFirst,
                                       CVekList<CTextBuffer>* target) {
  if (!target) target = &source;
  if (clearFirst) target->t_DeleteList();
  if (names.empty()) return 0;
  qm::CTextIndex index(*target);
  for (const std::string& given : names) {
    if (given == "." || given == "..") continue;
    std::string name = qm::os::MakeAbsolute(given);
    // A longer path is refused rather than cut: a cut path names another entry.
    if (name.size() > kMaxPathLength) continue;
    if (IsDotName(name.c_str())) continue;
    if (qm::GetEntryKind(name) == 0) continue;
    qm::AppendItem(*target, index, name);
  }
  return names.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(names.size());
}

bool CFileCollector::IsWantedKind(const std::string& entry, int kind) {
  if (kind == 0) return false;
  if (kind == 1 && !collectFiles) return false;
  if (kind == 2 && !collectDirs) return false;
  if (kind == 2 && !HoldsPattern(namePattern)) return true;
  if (!HoldsPattern(namePattern) && !(kind == 1 && HoldsPattern(extPattern))) return true;
  CPathParts parts;
  if (!SplitPath(entry, parts)) return false;
  if (HoldsPattern(namePattern) && namePattern.Find(parts.baseName.c_str(), nullptr) == 0) return false;
  if (kind == 1 && HoldsPattern(extPattern) && extPattern.Find(parts.extension.c_str(), nullptr) <= 0) return false;
  return true;
}

bool CFileCollector::IsWanted(const std::string& entry) { return IsWantedKind(entry, qm::GetEntryKind(entry)); }

bool CFileCollector::AddIfWantedKind(const std::string& entry, int kind, CVekList<CTextBuffer>& to,
                                     qm::CTextIndex& index) {
  if (!IsWantedKind(entry, kind)) return false;
  if (!(mayRepeat ? qm::AppendItem(to, index, entry) : qm::AppendNewItem(to, entry))) return false;
  if (kind == 1) ++appendedFiles;
  if (kind == 2) ++appendedDirs;
  return true;
}

bool CFileCollector::AddIfWanted(const std::string& entry, CVekList<CTextBuffer>* to) {
  if (!to) to = &result;
  qm::CTextIndex index(*to);
  return AddIfWantedKind(entry, qm::GetEntryKind(entry), *to, index);
}

// Walks every entry of the open folder dir (at path) at childDepth; false when it cannot be
// listed. The entries are reached through dir, never by their path strings again.
bool CFileCollector::WalkDirectory(int dir, const std::string& path, int childDepth, CVekList<CTextBuffer>& to,
                                   qm::CTextIndex& index, CWalk& walk) {
  std::vector<qm::os::DirEntry> entries;
  if (!qm::os::ListFolder(dir, entries)) {
    unlistedDirs.emplace_back(path, std::strerror(errno));
    return false;
  }
  if (walk.filter) walk.filter->EnterFolder(dir, path.size() + 1 > walk.rootLength ? path.substr(walk.rootLength) : "");
  for (const qm::os::DirEntry& e : entries) {
    std::string entry = JoinPath(path, e.name);
    qm::CEntryInfo info = qm::GetListedEntryInfo(dir, e.name, entry.size(), e.type);
    if (walk.filter && info.kind != 0) {
      // Left out before it is opened: a pruned folder costs its one entry, nothing below it.
      std::string why;
      if (walk.filter->LeavesOut(dir, e.name, entry.substr(walk.rootLength), info.kind == 2 && (!info.link || followLinks),
                                 recordLeftOut ? &why : nullptr)) {
        if (recordLeftOut) leftOut.emplace_back(entry, why);
        continue;
      }
    }
    WalkEntry(dir, e.name, entry, info, childDepth, to, index, walk);
    PumpMessage();
  }
  return true;
}

bool CFileCollector::WalkEntry(int dir, const std::string& name, const std::string& entry,
                               const qm::CEntryInfo& info, int depth, CVekList<CTextBuffer>& to, qm::CTextIndex& index,
                               CWalk& walk) {
  if (info.kind == 0) {
    // Listed by its folder but not to be examined: it is left out, and that must be said.
    if (errno != ENOENT) unlistedDirs.emplace_back(entry, std::strerror(errno));
    return false;
  }
  // A link is kept or dropped as an entry of its own and never entered (unless links are
  // followed): no loops, and the walk never leaves the tree it was given.
  if (info.kind == 1 || depth >= maxDepth || (info.link && !followLinks)) {
    return AddIfWantedKind(entry, info.kind, to, index);
  }
  qm::os::CFd child = qm::os::OpenAt(dir, name, O_RDONLY | O_DIRECTORY);
  if (!child && info.link && followLinks) child = qm::os::CFd(::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!child) {
    unlistedDirs.emplace_back(entry, std::strerror(errno));
    return false;
  }
  struct stat st;
  bool loop = false, pushed = false;
  if (followLinks && ::fstat(child.Get(), &st) == 0) {
    std::pair<uint64_t, uint64_t> id{st.st_dev, st.st_ino};
    for (const auto& a : walk.ancestors) loop = loop || a == id;
    if (!loop) {
      walk.ancestors.push_back(id);
      pushed = true;
    }
  }
  bool listed = loop || WalkDirectory(child.Get(), entry, depth + 1, to, index, walk);
  if (pushed) walk.ancestors.pop_back();
  if (!listed) return false;
  AddIfWantedKind(entry, info.kind, to, index);
  return true;
}

int32_t CFileCollector::Expand(CVekList<CTextBuffer>* from, CVekList<CTextBuffer>* to, int depth, bool wantDirs,
                               bool wantFiles, const std::string& namePatternText, bool nameIgnoreCase,
                               const std::string& extPatternText, bool extIgnoreCase, bool clearFirst) {
  if (!from) from = &source;
  if (!to) to = &result;
  // A pattern that does not compile holds no text and so filters nothing.
  namePattern.Compile(namePatternText.c_str(), nameIgnoreCase ? "i" : "");
  extPattern.Compile(extPatternText.c_str(), extIgnoreCase ? "i" : "");
  if (clearFirst && to->n > 0) to->t_DeleteList();
  collectFiles = wantFiles;
  collectDirs = wantDirs;
  maxDepth = depth >= 0 ? depth : 99;
  appendedFiles = 0;
  appendedDirs = 0;
  unlistedDirs.clear();
  mayRepeat = !(to->n == 0 && !ItemsMayOverlap(*from));
  leftOut.clear();
  ruleProblems.clear();
  std::unique_ptr<qm::CWalkFilter> filter;
  if (rules && rules->Any()) filter = std::make_unique<qm::CWalkFilter>(*rules);
  qm::CTextIndex index(*to);
  for (auto* p = from->first; p; p = p->next) {
    std::string item = p->element.str();
    qm::CEntryInfo info = qm::GetEntryInfo(item);
    if (info.kind == 0) continue;
    // What the item's entries may resolve through links: what the item itself may (an entry an
    // earlier expansion found), or the folder that holds the item it the user named.
    qm::CItemOrigin origin = qm::OriginOf(&origins, item);
    size_t trusted = origin.found ? origin.trusted : DirectoryPrefix(WithoutTrailingSlashes(item)).size();
    // A link to a directory is an entry like any other, also when it is an item of the list:
    // entering it would take the walk (and a wipe after it) out of the tree.
    if (info.kind == 1 || maxDepth == 0 || (info.link && !followLinks)) {
      AddIfWantedKind(item, info.kind, *to, index);
      continue;
    }
    qm::os::CFd dir = qm::os::OpenFolder(item, trusted, followLinks);
    if (!dir) {
      unlistedDirs.emplace_back(item, std::strerror(errno));
      continue;
    }
    // Everything found below the item resolves links only within trusted; with links followed,
    // the entries are as the user named them.
    if (!followLinks) origins.RecordRoot(item, trusted);
    CWalk walk{trusted, {}};
    if (filter) {
      std::string problem;
      if (!filter->BeginRoot(item, problem)) ruleProblems.push_back(item + ": " + problem);
      walk.filter = filter.get();
      walk.rootLength = JoinPath(item, "").size();
    }
    struct stat st;
    if (::fstat(dir.Get(), &st) == 0) walk.ancestors.push_back({st.st_dev, st.st_ino});
    if (!WalkDirectory(dir.Get(), item, 1, *to, index, walk)) continue;
    AddIfWantedKind(item, info.kind, *to, index);
  }
  mayRepeat = true;
  return to->n;
}

bool CFileCollector::ChooseFile(qm::IFileChooser& chooser, bool open, const std::string& defaultExt,
                                const std::string& filter, const std::string& initialDir) {
  std::string dir = initialDir.empty() ? rememberedDir.str() : initialDir;
  std::string chosen;
  if (!chooser.Choose(open, defaultExt, filter, dir, rememberedPath.str(), chosen) || chosen.empty()) return false;
  chosen = qm::os::MakeAbsolute(chosen);
  source.t_DeleteList();
  qm::CTextIndex index;
  qm::AppendItem(source, index, chosen);
  rememberedPath.Assign(chosen);
  std::string chosenDir = DirectoryOfPath(chosen);
  rememberedDir.Assign(chosenDir);
  // The next dialog, in this sheet or a later one, starts where the last file was chosen.
  if (!chosenDir.empty() && ::chdir(chosenDir.c_str()) != 0) {
    // The choice stands; only the next dialog starts elsewhere.
  }
  return true;
}

int32_t RemoveText(CVekList<CTextBuffer>& list, const char* text) {
  if (!text) return 0;
  int32_t found = 0;
  auto* p = list.first;
  while (p) {
    auto* next = p->next;
    if (p->element.EqualsText(text)) {
      ++found;
      if (list.n > 0) list.t_Unlink(p);
    }
    p = next;
  }
  return found;
}
