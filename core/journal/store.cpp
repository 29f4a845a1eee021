#include "journal/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool Digits(const std::string& name, size_t from, size_t to) {
  for (size_t k = from; k < to; ++k)
    if (name[k] < '0' || name[k] > '9') return false;
  return true;
}

bool IsRunId(const std::string& name) {
  // YYYYMMDD-HHMMSS-NN, as the journal named its runs before; then YYYYMMDD-HHMMSS-UUUUUU-PID-N.
  if (name.size() < 18 || name[8] != '-' || name[15] != '-' || !Digits(name, 0, 8) || !Digits(name, 9, 15))
    return false;
  if (name.size() == 18) return Digits(name, 16, 18);
  if (name.size() < 26 || name[22] != '-' || !Digits(name, 16, 22)) return false;
  const size_t dash = name.find('-', 23);
  return dash != std::string::npos && dash > 23 && dash + 1 < name.size() && Digits(name, 23, dash) &&
         Digits(name, dash + 1, name.size());
}

// The microseconds since 1970 an id of either form names (an old one: its second).
int64_t IdMicroseconds(const std::string& id) {
  struct tm t {};
  t.tm_year = std::atoi(id.substr(0, 4).c_str()) - 1900;
  t.tm_mon = std::atoi(id.substr(4, 2).c_str()) - 1;
  t.tm_mday = std::atoi(id.substr(6, 2).c_str());
  t.tm_hour = std::atoi(id.substr(9, 2).c_str());
  t.tm_min = std::atoi(id.substr(11, 2).c_str());
  t.tm_sec = std::atoi(id.substr(13, 2).c_str());
  const int64_t seconds = static_cast<int64_t>(timegm(&t));
  return seconds * 1000000 + (id.size() > 18 ? std::atoll(id.substr(16, 6).c_str()) : 0);
}

// A run started in this process: the last part of its ids, so that two runs of one process in
// one microsecond still differ.
std::atomic<unsigned> runsStarted{0};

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
  // For "/a/b" this makes "/a", then "/a/b"; starting at 1 skips the root.
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(0, slash);
    // A folder that is already there is the normal case, also when another process has just made
    // it. If the name is taken by something else, the open after the loop reports it.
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
    // Callers such as UndoRun print errno, so a refused id needs a cause as well.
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
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t micro = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  // The ids sort as the runs began, to the microsecond; the process id and a count of this
  // process's runs make each one unique, whatever number of runs start at once from however many
  // processes: no id is ever refused for being taken, and the folder is made exclusively anyway.
  std::vector<std::string> ids = RunIds();
  // The clock went back: keep the order by starting after the newest id.
  if (!ids.empty() && IdMicroseconds(ids.back()) > micro) micro = IdMicroseconds(ids.back()) + 1;
  for (int tries = 0; tries < 1000; ++tries) {
    const std::time_t seconds = static_cast<std::time_t>(micro / 1000000);
    struct tm utc;
    gmtime_r(&seconds, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    char name[80];
    std::snprintf(name, sizeof name, "%s-%06lld-%ld-%u", stamp, static_cast<long long>(micro % 1000000),
                  static_cast<long>(::getpid()), runsStarted++);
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
    ++micro;  // a folder left by a process of the same id, long gone: the next microsecond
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
