// Where the undo journal lives: $XDG_STATE_HOME/quillmend/ (~/.local/state/quillmend/ when that
// is unset or not absolute), private to the user (0700), one folder per run named by its id
// (YYYYMMDD-HHMMSS-UUUUUU-PID-N: UTC to the microsecond, so that the names sort as the runs
// happened, then the process and its count of runs; older journals named them YYYYMMDD-HHMMSS-NN). A run folder holds the
// manifest and the old contents, named k1, k2, ... after their records. Nothing of the journal
// is ever written next to the user's files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "journal/manifest.h"
#include "platform/fd.h"

namespace qm::journal {

inline constexpr const char* kManifestName = "manifest";

// How much the journal keeps: the last runs, and old contents up to a number of bytes (hard
// links count too: they keep the old file's blocks in use). The newest run is always kept.
struct CRetention {
  int runs = 20;
  uint64_t bytes = uint64_t(1) << 30;
};

class CStore {
 public:
  // The default folder from the environment; empty when neither XDG_STATE_HOME (absolute) nor
  // HOME says where.
  static std::string DefaultPath();
  explicit CStore(std::string folderPath) : path(std::move(folderPath)) {}

  const std::string& Path() const { return path; }
  // Opens the folder, creating it (and the missing folders above it, 0700) when create. False
  // with error set ("PATH: CAUSE").
  bool Open(bool create, std::string& error);
  int Fd() const { return folder.Get(); }
  // After a failed Open: the folder does not exist (no run was ever journaled there).
  bool Missing() const { return missing; }

  // The runs' ids, oldest first.
  std::vector<std::string> RunIds() const;
  bool ReadManifest(const std::string& id, CManifest& manifest, std::string& error) const;
  // Opens a run's folder.
  os::CFd OpenRun(const std::string& id) const;
  // A new, empty run folder for a run that starts now.
  bool NewRun(os::CFd& runFolder, std::string& id, std::string& error);
  // Removes the oldest runs while more than the retention allows, never keep nor a run whose
  // manifest another process holds locked (a run or an undo going on). The ids removed.
  std::vector<std::string> Prune(const CRetention& retention, const std::string& keep);
  // Prune in two halves, for a run that leaves the removal to another thread: the runs Prune
  // would remove (each counted as gone), each manifest held locked from now on so that no
  // other run or undo takes it; then their removal, which may take long (every old file a run
  // kept is freed), and may be called on any thread. The ids removed.
  struct CDoomedRun {
    std::string id;
    os::CFd lockedManifest;
  };
  std::vector<CDoomedRun> Doomed(const CRetention& retention, const std::string& keep);
  std::vector<std::string> RemoveRuns(std::vector<CDoomedRun>& runs);
  bool RemoveRun(const std::string& id);

 private:
  std::string path;
  os::CFd folder;
  bool missing = false;
};

}  // namespace qm::journal
