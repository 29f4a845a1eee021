// The walk below one folder, on several threads: folders are listed (and the walk's rules
// consulted) by whichever thread is free, but what the walk found reaches its receiver on the
// calling thread in the order of a walk on one thread: post-order, a folder's entries in byte
// order of their names, each folder after what it holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "items/entry.h"
#include "items/walk_rules.h"
#include "platform/fd.h"

namespace qm {

// What the walk tells, in order.
class IWalkReceiver {
 public:
  virtual ~IWalkReceiver() = default;
  // An entry to keep or drop by the caller's filters: a file, a link not entered, a folder
  // not entered (depth), or a folder after everything below it.
  virtual void Found(const std::string& path, const CEntryInfo& info) = 0;
  // A folder that could not be opened or listed, or an entry that could not be looked at
  // (error: its errno); nothing below it was walked and it is not Found.
  virtual void Unlisted(const std::string& path, int error) = 0;
  // An entry the rules left out, and the rule (empty unless the walk records it).
  virtual void LeftOut(const std::string& path, const std::string& why) = 0;
  // The folder's rules could not be applied (problem says why): it is not walked, and the walk
  // tells nothing more, since what it would tell could hold what the rules leave out.
  virtual void RulesFailed(const std::string& path, const std::string& problem) = 0;
};

struct CFolderWalkSettings {
  int maxDepth = 99;         // entries at this depth are not entered
  bool followLinks = false;  // enter links to folders (a folder is not entered below itself)
  CWalkFilter* filter = nullptr;
  bool recordWhy = false;  // LeftOut names the rule
  int threads = 1;         // 1: everything on the calling thread
  // Whether the front end's events are pumped while the walk goes on; not for a walk on a
  // thread of its own, since the front end is the business of its own thread.
  bool pumps = true;
  // Once set, the walk tells nothing more and ends soon (null: it goes to its end).
  const std::atomic<bool>* stop = nullptr;
};

class CFolderWalk {
 public:
  explicit CFolderWalk(const CFolderWalkSettings& settings);
  ~CFolderWalk();
  CFolderWalk(const CFolderWalk&) = delete;
  CFolderWalk& operator=(const CFolderWalk&) = delete;

  // Walks the open folder dir, named path, whose entries are at depth 1. False (after
  // Unlisted) when it cannot be listed, or (after RulesFailed) when the rules of a folder of the
  // walk could not be applied. With a filter, its BeginRoot for this folder must have been
  // called.
  bool Walk(os::CFd dir, const std::string& path, IWalkReceiver& receiver);

 private:
  struct CImpl;
  std::unique_ptr<CImpl> impl;
};

// The number of threads a walk uses when asked for 0.
int DefaultWalkThreads();

}  // namespace qm
