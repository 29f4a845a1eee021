#include "journal/store.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/dir_ops.h"
#include "platform/keep_file.h"
#include "platform/posix.h"

namespace qm::journal {

namespace {

bool IsRunId(const std::string& name) {
  // YYYYMMDD-HHMMSS-NN
  if (name.size() != 18 || name[8] != '-' || name[15] != '-') return false;
  for (size_t k = 0; k < name.size(); ++k)
    if (k != 8 && k != 15 && (name[k] < '0' || name[k] > '9')) return false;
  return true;
}

}  // namespace

std::string CStore::DefaultPath() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return std::string(state) + "/quillmend";
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return std::string(home) + "/.local/state/quillmend";
  return std::string();
}

bool CStore::Open(bool create, std::string& error) {
  if (path.empty() || path[0] != '/') {
    error = "no folder for the undo journal (set XDG_STATE_HOME or HOME)";
    return false;
  }
  folder = os::OpenPath(path, O_RDONLY | O_DIRECTORY);
  if (folder) return true;
  missing = errno == ENOENT;
  if (errno != ENOENT || !create) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // Each missing folder on the way, private as the XDG base directory rules ask.
  size_t at = 1;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(0, slash);
    if (!os::MakeFolderAt(AT_FDCWD, part, 0700, false) && errno != EEXIST) {
      error = part + ": " + std::strerror(errno);
      return false;
    }
    at = slash + 1;
  }
  folder = os::OpenPath(path, O_RDONLY | O_DIRECTORY);
  if (!folder) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

std::vector<std::string> CStore::RunIds() const {
  std::vector<std::string> ids;
  std::vector<os::DirEntry> entries;
  if (!folder || !os::ListFolder(folder.Get(), entries)) return ids;
  for (const auto& e : entries)
    if (IsRunId(e.name)) ids.push_back(e.name);
  std::sort(ids.begin(), ids.end());
  return ids;
}

os::CFd CStore::OpenRun(const std::string& id) const {
  if (!IsRunId(id)) {
    errno = ENOENT;
    return os::CFd();
  }
  return os::OpenAt(folder.Get(), id, O_RDONLY | O_DIRECTORY);
}

bool CStore::ReadManifest(const std::string& id, CManifest& manifest, std::string& error) const {
  os::CFd run = OpenRun(id);
  if (!run) {
    error = "no run " + id + " in " + path;
    return false;
  }
  os::CFd file = os::OpenAt(run.Get(), kManifestName, O_RDONLY);
  if (!file) {
    error = path + "/" + id + "/" + kManifestName + ": " + std::strerror(errno);
    return false;
  }
  std::string text;
  if (!os::ReadWhole(file.Get(), text)) {
    error = path + "/" + id + "/" + kManifestName + ": " + std::strerror(errno);
    return false;
  }
  if (!ParseManifest(text, manifest)) {
    error = path + "/" + id + "/" + kManifestName + ": not a manifest of the undo journal";
    return false;
  }
  if (manifest.id.empty()) manifest.id = id;
  return true;
}

bool CStore::NewRun(os::CFd& runFolder, std::string& id, std::string& error) {
  std::time_t now = std::time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
  // A later run of the same second gets the next number; an id once taken is never reused
  // while its folder is there, and the ids stay in the order the runs began.
  std::vector<std::string> ids = RunIds();
  int next = 0;
  for (const auto& taken : ids)
    if (taken.compare(0, 15, stamp) == 0) next = std::max(next, std::atoi(taken.c_str() + 16) + 1);
  if (!ids.empty() && ids.back().compare(0, 15, stamp) > 0) {
    // The clock went back: keep the order by taking the newest id's second.
    std::memcpy(stamp, ids.back().data(), 15);
    next = std::atoi(ids.back().c_str() + 16) + 1;
  }
  for (; next < 100; ++next) {
    char name[40];
    std::snprintf(name, sizeof name, "%s-%02d", stamp, next);
    if (os::MakeFolderAt(folder.Get(), name, 0700, false)) {
      id = name;
      runFolder = os::OpenAt(folder.Get(), id, O_RDONLY | O_DIRECTORY);
      if (runFolder) return true;
      error = path + "/" + id + ": " + std::strerror(errno);
      return false;
    }
    if (errno != EEXIST) {
      error = path + "/" + name + ": " + std::strerror(errno);
      return false;
    }
  }
  error = path + ": too many runs in one second";
  return false;
}

bool CStore::RemoveRun(const std::string& id) {
  os::CFd run = OpenRun(id);
  if (!run) return false;
  std::vector<os::DirEntry> entries;
  if (!os::ListFolder(run.Get(), entries)) return false;
  // Each unlink of a kept old content frees its inode, which on a file system that discards
  // what it frees waits for the disk: a few threads share them out, and the manifest goes last,
  // so that a run seen at all is still named by its manifest.
  constexpr size_t kRemovers = 4;
  constexpr size_t kPerRemover = 256;
  std::atomic<bool> ok{true};
  auto removeFrom = [&](size_t first, size_t step) {
    for (size_t k = first; k < entries.size(); k += step)
      if (entries[k].name != kManifestName && !os::UnlinkAt(run.Get(), entries[k].name, false)) ok = false;
  };
  const size_t shares = std::max<size_t>(1, std::min(kRemovers, entries.size() / kPerRemover));
  std::vector<std::thread> removers;
  size_t started = 1;
  {
    const os::CSignalsBlocked quiet;
    for (; started < shares; ++started) {
      try {
        removers.emplace_back(removeFrom, started, shares);
      } catch (...) {
        break;
      }
    }
  }
  // This thread takes the first share, and those no thread could be started for.
  removeFrom(0, shares);
  for (size_t k = started; k < shares; ++k) removeFrom(k, shares);
  for (std::thread& t : removers) t.join();
  for (const auto& e : entries)
    if (e.name == kManifestName && !os::UnlinkAt(run.Get(), e.name, false)) ok = false;
  return ok && os::UnlinkAt(folder.Get(), id, true);
}

std::vector<CStore::CDoomedRun> CStore::Doomed(const CRetention& retention, const std::string& keep) {
  std::vector<CDoomedRun> doomed;
  std::vector<std::string> ids = RunIds();
  std::vector<uint64_t> bytes(ids.size(), 0);
  uint64_t total = 0;
  for (size_t k = 0; k < ids.size(); ++k) {
    CManifest m;
    std::string ignored;
    if (ReadManifest(ids[k], m, ignored)) bytes[k] = m.KeptBytes();
    total += bytes[k];
  }
  size_t count = ids.size();
  for (size_t k = 0; k + 1 < ids.size(); ++k) {
    bool tooMany = retention.runs >= 0 && count > static_cast<size_t>(std::max(retention.runs, 1));
    bool tooLarge = total > retention.bytes;
    if (!tooMany && !tooLarge) break;
    if (ids[k] == keep) continue;
    os::CFd run = OpenRun(ids[k]);
    os::CFd manifest = run ? os::OpenAt(run.Get(), kManifestName, O_RDONLY) : os::CFd();
    // A run or an undo going on holds its manifest locked; the lock goes with the descriptor.
    if (manifest && !os::LockFile(manifest.Get(), false)) continue;
    doomed.push_back({ids[k], std::move(manifest)});
    --count;
    total -= bytes[k];
  }
  return doomed;
}

std::vector<std::string> CStore::RemoveRuns(std::vector<CDoomedRun>& runs) {
  std::vector<std::string> removed;
  for (CDoomedRun& run : runs) {
    if (RemoveRun(run.id)) removed.push_back(run.id);
    run.lockedManifest.Reset();
  }
  return removed;
}

std::vector<std::string> CStore::Prune(const CRetention& retention, const std::string& keep) {
  std::vector<CDoomedRun> doomed = Doomed(retention, keep);
  return RemoveRuns(doomed);
}

}  // namespace qm::journal
