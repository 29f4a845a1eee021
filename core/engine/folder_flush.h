// When a run makes its changes durable. A rewritten file reaches the disk before it takes the
// original's place (the content pass, or the workers' flusher for many at once); the folders
// whose entries changed are gathered here and flushed together, kFoldersPerFlush at a time and
// at the run's end, not after every file. The renames are atomic without the flush (every file
// is old or new under its name); the flush only makes them durable, and gathering the folders
// lets the undo journal reach the disk once for many.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/pass_host.h"
#include "engine/prepared_run.h"
#include "engine/run_settings.h"
#include "platform/fd.h"

namespace qm {

class CFolderFlush {
 public:
  // Failures are reported to run, and the journal's records (run.Journal()) are flushed before
  // the folders they describe.
  explicit CFolderFlush(IPassHost& run) : host(run) {}
  CFolderFlush(const CFolderFlush&) = delete;
  CFolderFlush& operator=(const CFolderFlush&) = delete;

  // At a run's start: gathers folders only when the run's changes are to be durable.
  void Begin(FlushPolicy policy);
  // A folder whose entries changed, at path's entry (dir open on it).
  void Changed(int dir, const std::string& path);
  // Flushes every folder gathered; a flush that failed is a write failure of its folder.
  void Flush();

 private:
  struct CDirtyFolder {
    os::CFd fd;
    uint64_t dev = 0, ino = 0;
    std::string path;  // as the items name it, for a failed flush
  };
  static constexpr size_t kFoldersPerFlush = 64;
  IPassHost& host;
  bool durable = true;
  std::vector<CDirtyFolder> folders;
};

// Whether a run's workers leave the flush of what they rewrite to their flusher, which flushes
// the new contents together before the run's thread places them.
bool FlushesTogether(FlushPolicy policy, const CPreparedRun& prepared);

// A failed flush of the journal's records (cause an errno), reported to run as a write failure.
void JournalNotFlushed(IPassHost& run, const journal::CJournal& journal, int cause);

}  // namespace qm
