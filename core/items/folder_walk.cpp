#include "items/folder_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/dir_ops.h"

namespace qm {

namespace {

struct CFolder;

// One entry of a listed folder, as the thread that listed it judged it. Small, since a walk
// may hold much of a large tree at once: the name lives in its folder's names, the rule that
// left it out and the folder to walk in their own lists.
struct CItem {
  uint32_t nameAt = 0, nameLength = 0;  // in CFolder::names
  int32_t error = 0;                    // kind 0: the errno of the look at it
  int32_t folder = -1;                  // in CFolder::subfolders: to be walked
  int32_t why = -1;                     // in CFolder::whys: left out, and the rule when recorded
  uint8_t kind = 0;
  bool link = false, regular = false, special = false, leftOut = false;
  CEntryInfo Info() const {
    CEntryInfo info;
    info.kind = kind;
    info.link = link;
    info.regular = regular;
    info.special = special;
    return info;
  }
};

enum : int { kWaiting = 0, kListing = 1, kListed = 2 };

struct CFolder {
  std::string path;  // as the list names it
  std::string rel;   // below the walked folder ("" for it)
  std::string name;  // in its parent
  int childDepth = 1;
  bool viaLink = false;  // its entry is a link, entered because links are followed
  CFolder* parent = nullptr;  // lives while this folder may be listed: it is walked after its entries
  // The parent, open until this folder has been opened through it.
  std::shared_ptr<os::CFd> parentFd;
  os::CFd rootFd;  // the walked folder's own descriptor, given by the caller

  // Written by the one thread that moved state from kWaiting to kListing, read by the others
  // after they saw kListed.
  std::atomic<int> state{kWaiting};
  int error = 0;      // it could not be opened or listed
  std::string ruleProblem;  // its rules could not be applied: it is not walked
  bool loop = false;  // already being walked above: kept, not entered again
  bool hasId = false;
  uint64_t dev = 0, ino = 0;
  CFolderRules rules;  // what the ignore rules of its entries need
  std::vector<CItem> items;
  std::string names;  // the entries' names, one after the other
  std::vector<std::shared_ptr<CFolder>> subfolders;
  std::vector<std::string> whys;
};

}  // namespace

int DefaultWalkThreads() {
  // The cores this process may run on (taskset, a container's limit), not all the machine has.
  unsigned n = os::UsableCores();
  if (n == 0) n = std::thread::hardware_concurrency();
  // Listing is bound by the file system's locks well before this many.
  return n == 0 ? 1 : static_cast<int>(std::min(n, 16u));
}

struct CFolderWalk::CImpl {
  CFolderWalkSettings settings;
  CWalkFilter::CThreadPtr mainFilter;

  // The folders waiting for a thread, the next to list last. Guarded by mutex.
  std::mutex mutex;
  std::condition_variable work;    // a folder was queued, or the walk ends
  std::condition_variable listed;  // a folder was listed
  std::vector<std::shared_ptr<CFolder>> queue;
  bool stopping = false;
  std::vector<std::thread> workers;

  explicit CImpl(const CFolderWalkSettings& s) : settings(s) {
    if (settings.filter) mainFilter = settings.filter->NewThread();
  }

  ~CImpl() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    work.notify_all();
    for (std::thread& t : workers) t.join();
  }

  // On the first folder queued: a walk of a folder without sub-folders starts no thread.
  std::once_flag started;
  void StartWorkers() {
    std::call_once(started, [this] {
      for (int i = 1; i < settings.threads; ++i) workers.emplace_back([this] { Work(); });
    });
  }

  void Work() {
    CWalkFilter::CThreadPtr filterThread;
    if (settings.filter) filterThread = settings.filter->NewThread();
    for (;;) {
      std::shared_ptr<CFolder> folder;
      {
        std::unique_lock<std::mutex> lock(mutex);
        work.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) return;
        folder = std::move(queue.back());
        queue.pop_back();
      }
      if (Claim(*folder)) List(*folder, filterThread.get());
    }
  }

  static bool Claim(CFolder& folder) {
    int expected = kWaiting;
    return folder.state.compare_exchange_strong(expected, kListing, std::memory_order_acq_rel);
  }

  bool IsAncestor(const CFolder& folder, uint64_t dev, uint64_t ino) const {
    for (const CFolder* p = folder.parent; p; p = p->parent) {
      if (p->hasId && p->dev == dev && p->ino == ino) return true;
    }
    return false;
  }

  // Opens the folder through the one that listed it (the walked folder: the caller's
  // descriptor). False, the folder Done, when it cannot be opened or, links followed, is
  // reached again below itself.
  bool Open(CFolder& folder, os::CFd& fd) {
    if (!folder.parent) {
      fd = std::move(folder.rootFd);
    } else {
      // Reached through the folder that listed it, never by its path string again.
      fd = os::OpenAt(folder.parentFd->Get(), folder.name, O_RDONLY | O_DIRECTORY);
      if (!fd && folder.viaLink)
        fd = os::OpenTargetAt(folder.parentFd->Get(), folder.name, O_RDONLY | O_DIRECTORY);
      int openError = errno;
      folder.parentFd.reset();
      if (!fd) {
        folder.error = openError;
        Done(folder);
        return false;
      }
    }
    if (settings.followLinks && os::Identity(fd.Get(), folder.dev, folder.ino)) {
      folder.hasId = true;
      if (folder.parent && IsAncestor(folder, folder.dev, folder.ino)) {
        folder.loop = true;
        Done(folder);
        return false;
      }
    }
    return true;
  }

  // Opens, lists and judges one folder; its sub-folders are queued for any thread.
  void List(CFolder& folder, CWalkFilter::CThread* filterThread) {
    os::CFd fd;
    if (!Open(folder, fd)) return;
    std::vector<os::DirEntry> entries;
    // A folder below the walked one was opened by Open just now; the walked one is the caller's.
    if (!os::ListFolder(fd.Get(), entries, folder.parent != nullptr)) {
      folder.error = errno;
      Done(folder);
      return;
    }
    if (CWalkFilter* filter = settings.filter) {
      CIgnoreFilesSeen seen;
      for (const os::DirEntry& e : entries) seen.Note(e.name);
      std::string problem;
      folder.rules = filter->EnterFolder(*filterThread, fd.Get(), folder.rel, seen,
                                         folder.parent ? folder.parent->rules : CFolderRules(), problem);
      if (!problem.empty()) {
        folder.ruleProblem = std::move(problem);
        Done(folder);
        return;
      }
    }
    const size_t prefix = JoinPath(folder.path, std::string()).size();
    folder.items.resize(entries.size());
    size_t namesLength = 0;
    for (const os::DirEntry& e : entries) namesLength += e.name.size();
    folder.names.reserve(namesLength);
    std::vector<std::shared_ptr<CFolder>> subfolders;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (auto sub = Judge(folder, fd.Get(), entries[i], prefix, folder.items[i], filterThread))
        subfolders.push_back(std::move(sub));
    }
    entries = std::vector<os::DirEntry>();
    if (!subfolders.empty()) Queue(std::move(fd), subfolders);
    Done(folder);
  }

  // Looks at one entry of the folder open as dirFd (prefix: the length of the folder's path
  // with its separator) and fills its item: its kind, whether the rules leave it out, and the
  // folder to walk below it, which it returns (null for none).
  std::shared_ptr<CFolder> Judge(CFolder& folder, int dirFd, const os::DirEntry& entry, size_t prefix, CItem& item,
                                 CWalkFilter::CThread* filterThread) {
    const std::string& name = entry.name;
    item.nameAt = static_cast<uint32_t>(folder.names.size());
    item.nameLength = static_cast<uint32_t>(name.size());
    folder.names += name;
    CEntryInfo info = GetListedEntryInfo(dirFd, name, prefix + name.size(), entry.type);
    item.kind = static_cast<uint8_t>(info.kind);
    item.link = info.link;
    item.regular = info.regular;
    item.special = info.special;
    if (info.kind == 0) {
      item.error = errno;
      return nullptr;
    }
    const bool enters = info.kind == 2 && (!info.link || settings.followLinks);
    std::string rel = JoinPath(folder.rel, name);
    if (CWalkFilter* filter = settings.filter) {
      // Left out before it is opened: a pruned folder costs its one entry, nothing below it.
      std::string why;
      if (filter->LeavesOut(*filterThread, dirFd, name, rel, enters, info.regular, folder.rules,
                            settings.recordWhy ? &why : nullptr)) {
        item.leftOut = true;
        if (settings.recordWhy) {
          item.why = static_cast<int32_t>(folder.whys.size());
          folder.whys.push_back(std::move(why));
        }
        return nullptr;
      }
    }
    if (!enters || folder.childDepth >= settings.maxDepth) return nullptr;
    auto sub = std::make_shared<CFolder>();
    sub->path = JoinPath(folder.path, name);
    sub->rel = std::move(rel);
    sub->name = name;
    sub->childDepth = folder.childDepth + 1;
    sub->viaLink = info.link;
    sub->parent = &folder;
    item.folder = static_cast<int32_t>(folder.subfolders.size());
    folder.subfolders.push_back(sub);
    return sub;
  }

  // The sub-folders of the folder open as fd, each to be opened through it (held until the
  // last one is), queued for any thread when the walk has several.
  void Queue(os::CFd fd, std::vector<std::shared_ptr<CFolder>>& subfolders) {
    auto shared = std::make_shared<os::CFd>(std::move(fd));
    for (auto& sub : subfolders) sub->parentFd = shared;
    if (settings.threads <= 1) return;
    StartWorkers();
    {
      std::lock_guard<std::mutex> lock(mutex);
      // The first sub-folder is taken first: the caller's thread needs it next.
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it) queue.push_back(std::move(*it));
    }
    work.notify_all();
  }

  void Done(CFolder& folder) {
    {
      // Under the lock, so that a waiter cannot miss the change between its check and its wait.
      std::lock_guard<std::mutex> lock(mutex);
      folder.state.store(kListed, std::memory_order_release);
    }
    listed.notify_all();
  }

  // Makes sure the folder is listed: lists it here unless another thread already does.
  void Await(CFolder& folder) {
    if (folder.state.load(std::memory_order_acquire) == kListed) return;
    if (Claim(folder)) {
      List(folder, mainFilter.get());
      return;
    }
    std::unique_lock<std::mutex> lock(mutex);
    if (!settings.pumps) {
      listed.wait(lock, [&folder] { return folder.state.load(std::memory_order_acquire) == kListed; });
      return;
    }
    while (folder.state.load(std::memory_order_acquire) != kListed) {
      // The front end's events go on while another thread lists a large folder.
      if (listed.wait_for(lock, std::chrono::milliseconds(20)) == std::cv_status::timeout) {
        lock.unlock();
        PumpMessage();
        lock.lock();
      }
    }
  }

  // Set once a folder's rules could not be applied: nothing more is told.
  bool refused = false;
  bool Stopped() const { return refused || (settings.stop && settings.stop->load(std::memory_order_relaxed)); }

  // Tells what the listed folder holds, in order, each sub-folder after what it holds.
  void Tell(CFolder& folder, IWalkReceiver& receiver) {
    // One path for all the folder's entries, its name part written anew for each: no
    // allocation per entry (the receiver copies what it keeps).
    std::string path = JoinPath(folder.path, std::string());
    const size_t prefix = path.size();
    for (CItem& item : folder.items) {
      if (Stopped()) break;
      path.resize(prefix);
      path.append(folder.names, item.nameAt, item.nameLength);
      if (item.leftOut) {
        receiver.LeftOut(path, item.why >= 0 ? folder.whys[static_cast<size_t>(item.why)] : std::string());
        continue;
      }
      if (item.kind == 0) {
        // Listed by its folder but not to be examined: it is left out, and that must be said.
        if (item.error != ENOENT) receiver.Unlisted(path, item.error);
      } else if (item.folder >= 0) {
        std::shared_ptr<CFolder>& held = folder.subfolders[static_cast<size_t>(item.folder)];
        CFolder& sub = *held;
        Await(sub);
        if (!sub.ruleProblem.empty()) {
          receiver.RulesFailed(path, sub.ruleProblem);
          refused = true;
        } else if (sub.error != 0) {
          receiver.Unlisted(path, sub.error);
        } else {
          if (!sub.loop) Tell(sub, receiver);
          // A stopped walk tells nothing more: what it told is the beginning of the list.
          if (!Stopped()) receiver.Found(path, item.Info());
        }
        held.reset();
      } else {
        receiver.Found(path, item.Info());
      }
      if (settings.pumps) PumpMessage();
    }
    folder.items = std::vector<CItem>();
    folder.names = std::string();
    folder.subfolders = std::vector<std::shared_ptr<CFolder>>();
    folder.whys = std::vector<std::string>();
  }
};

CFolderWalk::CFolderWalk(const CFolderWalkSettings& settings) : impl(std::make_unique<CImpl>(settings)) {}

CFolderWalk::~CFolderWalk() = default;

bool CFolderWalk::Walk(os::CFd dir, const std::string& path, IWalkReceiver& receiver) {
  CImpl& m = *impl;
  CFolder root;
  root.path = path;
  root.rootFd = std::move(dir);
  root.state.store(kListing);
  m.refused = false;
  m.List(root, m.mainFilter.get());
  bool listed = root.error == 0 && root.ruleProblem.empty();
  if (!root.ruleProblem.empty()) receiver.RulesFailed(path, root.ruleProblem);
  else if (!listed) receiver.Unlisted(path, root.error);
  else m.Tell(root, receiver);
  if (m.refused) listed = false;
  // What is left queued was listed by the caller's thread already; the next folder's walk
  // must not meet it.
  std::lock_guard<std::mutex> lock(m.mutex);
  m.queue.clear();
  return listed;
}

}  // namespace qm
