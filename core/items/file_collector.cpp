#include "items/file_collector.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "items/folder_walk.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

namespace {

bool HoldsPattern(const CRegexp& pattern) { return !pattern.patternText.IsEmpty(); }

// Whether walking these items could produce one text twice: only when an item is listed twice
// or lies inside another (texts compared as given, trailing slashes aside). A walk of one tree
// never repeats a path, since links are not entered.
bool ItemsMayOverlap(const CVekList<CTextBuffer>& items) {
  // Every text once in one block, its '/' made the lowest byte (no path holds a NUL): sorted
  // then as plain bytes, the texts below a folder follow the folder itself at once ("a", "a/b",
  // "a b"), so a repeat or a folder with something inside it shows in a pair of neighbours.
  std::string block;
  std::vector<std::pair<size_t, size_t>> spans;
  for (auto* p = items.first; p; p = p->next) {
    const char* text = p->element.c_str();
    size_t length = std::strlen(text);
    while (length > 0 && text[length - 1] == '/') --length;
    if (length == 0) return true;
    spans.emplace_back(block.size(), length);
    block.append(text, length);
  }
  for (char& c : block) {
    if (c == '/') c = '\0';
  }
  std::vector<std::string_view> texts;
  texts.reserve(spans.size());
  for (const auto& [at, length] : spans) texts.emplace_back(block.data() + at, length);
  std::sort(texts.begin(), texts.end());
  for (size_t i = 1; i < texts.size(); ++i) {
    const std::string_view before = texts[i - 1], text = texts[i];
    if (text == before) return true;
    if (text.size() > before.size() && text.compare(0, before.size(), before) == 0 && text[before.size()] == '\0')
      return true;
  }
  return false;
}

// Whether a text is listed twice (trailing slashes aside). For a list of files this is all
// ItemsMayOverlap would find, since a file holds nothing, without its sort of every text.
bool HoldsRepeats(const CVekList<CTextBuffer>& items) {
  std::unordered_set<std::string_view> seen;
  seen.reserve(static_cast<size_t>(items.n > 0 ? items.n : 0));
  for (auto* p = items.first; p; p = p->next) {
    std::string_view text(p->element.c_str());
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    if (!seen.insert(text).second) return true;
  }
  return false;
}

}  // namespace

CFileCollector::CFileCollector() = default;

namespace {

// The name part of a path, trailing slashes aside.
std::string_view LastComponent(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

// Whether the two paths (of one entry's device, inode and name) are one entry: their folders
// are one folder. Two names of one hard-linked file in two folders are two entries.
bool SameFolder(std::string_view a, std::string_view b) {
  auto folderOf = [](std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? std::string_view(".")
                       : slash == 0                    ? std::string_view("/")
                                                       : path.substr(0, slash));
  };
  struct stat x, y;
  return ::stat(folderOf(a).c_str(), &x) == 0 && ::stat(folderOf(b).c_str(), &y) == 0 && x.st_dev == y.st_dev &&
         x.st_ino == y.st_ino;
}

// Which of the names name an entry that an earlier one of them, or an item of target, names
// already under another text ("L/a.txt" beside "D/a.txt" for a link L to D). Such texts share
// the entry's device, inode and name, which the look-up gave; only then are their folders
// asked. (Equal texts are the text index's to find.)
std::vector<bool> NamedBefore(const std::vector<std::string>& names, const std::vector<qm::CEntryInfo>& infos,
                              const CVekList<CTextBuffer>& target) {
  std::vector<bool> before(names.size(), false);
  if (names.size() + static_cast<size_t>(target.n > 0 ? target.n : 0) < 2) return before;
  struct CId {
    uint64_t dev, ino;
    std::string_view name;
    bool operator==(const CId& o) const { return dev == o.dev && ino == o.ino && name == o.name; }
  };
  struct CIdHash {
    size_t operator()(const CId& k) const {
      return std::hash<std::string_view>()(k.name) ^ (k.ino * 0x9E3779B97F4A7C15ull) ^ k.dev;
    }
  };
  // Each id with the texts that had it first (views into names and target, unchanged meanwhile);
  // one id has two texts only for a hard-linked file's names in two folders.
  std::unordered_multimap<CId, std::string_view, CIdHash> seen;
  seen.reserve(names.size());
  std::unordered_set<std::string_view> wantedNames;
  if (target.n > 0) {
    for (const std::string& name : names) wantedNames.insert(LastComponent(name));
  }
  for (auto* p = target.first; p; p = p->next) {
    const std::string_view text(p->element.c_str());
    if (!wantedNames.count(LastComponent(text))) continue;
    const qm::CEntryInfo info = qm::GetEntryInfo(std::string(text));
    if (info.kind != 0) seen.emplace(CId{info.dev, info.ino, LastComponent(text)}, text);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    if (infos[i].kind == 0) continue;
    const CId id{infos[i].dev, infos[i].ino, LastComponent(names[i])};
    auto [from, to] = seen.equal_range(id);
    for (auto it = from; it != to && !before[i]; ++it)
      before[i] = it->second != names[i] && SameFolder(it->second, names[i]);
    if (!before[i]) seen.emplace(id, names[i]);
  }
  return before;
}

}  // namespace

namespace {

// Names looked at by one thread before the next helps: below this a thread's start costs more
// than the stat calls it saves (a stat of a deep path takes microseconds on some systems).
constexpr size_t kNamesPerLookUpThread = 256;

// What each name is, with the error that found nothing, in the names' order. A long drop (a
// file list from xargs or --files-from) is mostly stat calls, so they go on several threads;
// the answers are the same on any number.
void LookUpAll(const std::vector<std::string>& names, std::vector<qm::CEntryInfo>& infos, std::vector<int>& errors) {
  infos.assign(names.size(), qm::CEntryInfo());
  errors.assign(names.size(), 0);
  auto lookUp = [&](size_t i) {
    errno = 0;
    infos[i] = qm::GetEntryInfo(names[i]);
    if (infos[i].kind == 0) errors[i] = errno ? errno : ENOENT;
  };
  const size_t helpers =
      std::min(static_cast<size_t>(qm::DefaultWalkThreads()), names.size() / kNamesPerLookUpThread);
  if (helpers <= 1) {
    for (size_t i = 0; i < names.size(); ++i) lookUp(i);
    return;
  }
  // Taken in small runs from a shared counter: a slow name (a remote mount) holds up one run.
  constexpr size_t kRun = 64;
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t from; (from = next.fetch_add(kRun)) < names.size();) {
      for (size_t i = from; i < std::min(from + kRun, names.size()); ++i) lookUp(i);
    }
  };
  std::vector<std::thread> threads;
  {
    // The front end's signal handlers stay with the thread that installed them.
    const qm::os::CSignalsBlocked quiet;
    for (size_t k = 1; k < helpers; ++k) threads.emplace_back(work);
  }
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int32_t CFileCollector::CollectDropped(const std::vector<std::string>& names, bool clearFirst,
                                       CVekList<CTextBuffer>* target) {
  if (!target) target = &source;
  if (clearFirst) target->t_DeleteList();
  if (names.empty()) return 0;
  std::vector<std::string> wanted;
  wanted.reserve(names.size());
  for (const std::string& given : names) {
    if (given == "." || given == "..") continue;
    std::string name = qm::os::MakeAbsolute(given);
    if (IsDotName(name.c_str())) continue;
    // One text for each spelling of a path ("./D//a.txt" is "D/a.txt").
    name = qm::NormalisedPath(name);
    // A longer path is refused rather than cut: a cut path names another entry.
    if (name.size() > kMaxPathLength) continue;
    wanted.push_back(std::move(name));
  }
  std::vector<qm::CEntryInfo> infos;
  std::vector<int> errors;
  LookUpAll(wanted, infos, errors);
  qm::CTextIndex index(*target);
  index.Reserve(wanted.size());
  if (keepLookedUp) lookedUp.reserve(lookedUp.size() + wanted.size());
  collectedFiles = collectedDirs = 0;
  const std::vector<bool> namedBefore = NamedBefore(wanted, infos, *target);
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (infos[i].kind != 0 && !namedBefore[i] && qm::AppendItem(*target, index, wanted[i])) {
      if (infos[i].kind == 1) ++collectedFiles;
      if (infos[i].kind == 2) ++collectedDirs;
    }
    // The list holds its own copy by now: the name itself can become the key.
    if (keepLookedUp) lookedUp.insert_or_assign(std::move(wanted[i]), CLookedUp{infos[i], errors[i]});
  }
  return names.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(names.size());
}

namespace {

// The page's filters, compiled once for an expansion, and the append of what passes them.
class CAppender : public qm::IWalkReceiver {
 public:
  CAppender(const CExpandSettings& settings, CVekList<CTextBuffer>& list, CFileCollector& collector, bool repeats)
      : to(list), index(list), owner(collector), mayRepeat(repeats), tells(!repeats && collector.onAppended) {
    // A pattern that does not compile holds no text and so filters nothing.
    namePattern.Compile(settings.nameFilter.c_str(), settings.nameFilterIgnoreCase > 0 ? "i" : "");
    extPattern.Compile(settings.extFilter.c_str(), settings.extFilterIgnoreCase > 0 ? "i" : "");
    wantFiles = settings.expandFiles > 0;
    wantDirs = settings.expandDirs > 0;
  }

  // The filter followed by the append; true when a node was appended.
  bool Add(const std::string& entry, int kind) {
    if (!Wanted(entry, kind)) return false;
    if (tells && owner.onTaken) {
      Count(kind);
      owner.onTaken(entry);
      return true;
    }
    auto* node = mayRepeat ? qm::AppendItem(to, index, entry) : qm::AppendNewItem(to, entry);
    if (!node) return false;
    Count(kind);
    if (tells) owner.onAppended(node->element);
    return true;
  }

  bool Tells() const { return tells; }
  void Count(int kind) {
    if (kind == 1) ++owner.appendedFiles;
    if (kind == 2) ++owner.appendedDirs;
  }
  void Found(const std::string& path, const qm::CEntryInfo& info) override {
    // Recorded before the append, which may hand the entry to a run at once.
    if (info.special && Wanted(path, info.kind)) owner.origins.RecordSpecial(path);
    Add(path, info.kind);
  }
  void Unlisted(const std::string& path, int error) override {
    owner.unlistedDirs.emplace_back(path, std::strerror(error));
  }
  void LeftOut(const std::string& path, const std::string& why) override {
    if (owner.recordLeftOut) owner.leftOut.emplace_back(path, why);
  }
  void RulesFailed(const std::string& path, const std::string& problem) override {
    owner.ruleProblems.push_back(path + ": " + problem);
  }

 private:
  CVekList<CTextBuffer>& to;
  qm::CTextIndex index;
  CFileCollector& owner;
  // False while an expansion has shown that no entry can arrive twice, so the duplicate
  // check is skipped.
  bool mayRepeat;
  // Whether each append is told as it happens (the owner's onAppended).
  bool tells;
  CRegexp namePattern;  // searched in the base name of files and directories
  CRegexp extPattern;   // searched in the extension of files
  bool wantFiles = true, wantDirs = true;

  bool Wanted(const std::string& entry, int kind) {
    if (kind == 0) return false;
    if (kind == 1 && !wantFiles) return false;
    if (kind == 2 && !wantDirs) return false;
    if (kind == 2 && !HoldsPattern(namePattern)) return true;
    if (!HoldsPattern(namePattern) && !(kind == 1 && HoldsPattern(extPattern))) return true;
    // Split by its name alone: an entry deep in a tree may have a path longer than SplitPath takes.
    CPathParts parts;
    if (!SplitPath(std::string(LastComponent(entry)), parts)) return false;
    if (HoldsPattern(namePattern) && namePattern.Find(parts.baseName.c_str(), nullptr) == 0) return false;
    if (kind == 1 && HoldsPattern(extPattern) && extPattern.Find(parts.extension.c_str(), nullptr) <= 0) return false;
    return true;
  }
};

}  // namespace

namespace {

qm::CFolderWalkSettings WalkSettingsOf(const CFileCollector& c, const CExpandSettings& settings, int maxDepth,
                                       qm::CWalkFilter* filter) {
  qm::CFolderWalkSettings walk;
  walk.maxDepth = maxDepth;
  walk.followLinks = c.followLinks;
  walk.filter = filter;
  walk.recordWhy = c.recordLeftOut;
  walk.threads = settings.threads > 0 ? settings.threads : qm::DefaultWalkThreads();
  walk.pumps = c.pumps;
  walk.stop = c.stop;
  return walk;
}

}  // namespace

qm::CEntryInfo CFileCollector::EntryInfoOf(std::string_view path) {
  if (keepLookedUp) {
    auto it = lookedUp.find(path);
    if (it != lookedUp.end()) return it->second.info;
  }
  return qm::GetEntryInfo(std::string(path));
}

int32_t CFileCollector::Expand(const CExpandSettings& settings, CVekList<CTextBuffer>* from,
                               CVekList<CTextBuffer>* to, bool clearFirst) {
  if (!from) from = &source;
  if (!to) to = &result;
  if (clearFirst && to->n > 0) to->t_DeleteList();
  const int maxDepth = settings.expandDepth >= 0 ? settings.expandDepth : 99;
  appendedFiles = 0;
  appendedDirs = 0;
  unlistedDirs.clear();
  leftOut.clear();
  ruleProblems.clear();
  CAppender append(settings, *to, *this, !(to->n == 0 && !ItemsMayOverlap(*from)));
  toldAppended = append.Tells();
  std::unique_ptr<qm::CWalkFilter> filter;
  if (rules && rules->Any()) filter = std::make_unique<qm::CWalkFilter>(*rules);
  const qm::CFolderWalkSettings walkSettings = WalkSettingsOf(*this, settings, maxDepth, filter.get());
  // Declared after the filter: its threads hold the filter's matchers until it is gone.
  std::unique_ptr<qm::CFolderWalk> walk;
  // The folders walked so far, by device and inode: one reached again through a link the user
  // named (or named twice) would give its entries a second time under other texts.
  std::set<std::pair<uint64_t, uint64_t>> walkedFolders;
  for (auto* p = from->first; p; p = p->next) {
    if (stop && stop->load(std::memory_order_relaxed)) break;
    std::string item = p->element.str();
    qm::CEntryInfo info = EntryInfoOf(item);
    if (info.kind == 0) continue;
    // What the item's entries may resolve through links: what the item itself may (an entry an
    // earlier expansion found), or the folder that holds the item it the user named.
    qm::CItemOrigin origin = qm::OriginOf(&origins, item);
    // A link to a folder that an expansion found is an entry like any other: entering it would
    // take the walk out of the tree. One the user named is walked like its target, unless the
    // collector is told otherwise (a wipe destroys the link it was given).
    const bool entersLink = info.link && (followLinks || (enterNamedLinks && !origin.found));
    if (info.kind == 1 || maxDepth == 0 || (info.link && !entersLink)) {
      append.Add(item, info.kind);
      continue;
    }
    const size_t holder = DirectoryPrefix(WithoutTrailingSlashes(item)).size();
    size_t trusted = origin.found ? origin.trusted : holder;
    // The named link is part of the path as the user gave it: its entries are reached through
    // it, and only the folders below it must be real folders.
    if (entersLink && !origin.found) trusted = WithoutTrailingSlashes(item).size() + 1;
    qm::os::CFd dir = qm::os::OpenFolder(item, trusted, entersLink);
    if (!dir) {
      unlistedDirs.emplace_back(item, std::strerror(errno));
      continue;
    }
    uint64_t dev = 0, ino = 0;
    if (qm::os::Identity(dir.Get(), dev, ino) && !walkedFolders.insert({dev, ino}).second) {
      append.Add(item, info.kind);
      continue;
    }
    // Everything found below the item resolves links only within trusted (a wipe only within
    // the folder that holds a named link); with links followed, the entries are as the user
    // named them.
    if (!followLinks) origins.RecordRoot(item, trusted, info.link ? holder : trusted);
    if (filter) {
      // A folder walked without the rules it was asked to keep to would take in what they leave
      // out: the expansion ends here, and whoever runs over the list must refuse.
      std::string problem;
      if (!filter->BeginRoot(item, problem)) {
        ruleProblems.push_back(item + ": " + problem);
        break;
      }
    }
    if (!walk) walk = std::make_unique<qm::CFolderWalk>(walkSettings);
    if (!walk->Walk(std::move(dir), item, append)) {
      if (!ruleProblems.empty()) break;
      continue;
    }
    if (stop && stop->load(std::memory_order_relaxed)) break;
    append.Add(item, info.kind);
  }
  // What the drop learnt is of that moment only.
  lookedUp.clear();
  keepLookedUp = false;
  return to->n;
}

bool CFileCollector::ExpandsToItself(const CExpandSettings& settings) {
  if (settings.expandFiles <= 0 || !settings.nameFilter.empty() || !settings.extFilter.empty()) return false;
  for (auto* p = result.first; p; p = p->next) {
    const qm::CEntryInfo info = EntryInfoOf(p->element.c_str());
    if (info.kind != 1) return false;
  }
  // Each item is a file (above), so only a repeat keeps the expansion from being the list.
  if (HoldsRepeats(result)) return false;
  appendedFiles = static_cast<uint32_t>(result.n);
  appendedDirs = 0;
  toldAppended = false;
  unlistedDirs.clear();
  leftOut.clear();
  ruleProblems.clear();
  lookedUp.clear();
  keepLookedUp = false;
  return true;
}

bool CFileCollector::ChooseFile(qm::IFileChooser& chooser, bool open, const std::string& defaultExt,
                                const std::string& filter, const std::string& initialDir) {
  if (!CFileChoice::ChooseFile(chooser, open, defaultExt, filter, initialDir)) return false;
  source.t_DeleteList();
  qm::CTextIndex index;
  qm::AppendItem(source, index, rememberedPath.str());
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

}  // namespace qm
