// What a content pass or a name pass needs from the run it works for. The pass owns its file's
// state; everything the run shares between items (the counts, the report, the files already
// processed, the folder to flush, the views and the user) it reaches through this one
// interface, so that a pass can run wherever its host is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/run_views.h"
#include "journal/journal.h"

namespace qm {

// What went wrong with one item of a run. Every failure is counted; the run's outcome is a
// failure when any item failed, whatever was found.
enum class FailureKind { Write, Read, Rename, Refused, Limit };
struct CRunFailure {
  FailureKind kind;
  std::string path;
  std::string cause;
};

// Report lines of failures and of what a rewrite could not keep.
inline constexpr const char* kReadErrorLine = "  file read error";
inline constexpr const char* kRefusedLinkLine = "  refused: a folder of the path is now a link";
inline constexpr const char* kRefusedLinkCause = "a folder of the path is now a link; not followed";
inline constexpr const char* kAlreadyProcessedLine = "  already processed";
inline constexpr const char* kOwnerChangedLine = "  owner changed";
inline constexpr const char* kHardLinkSplitLine = "  hard link split";

// The longest the front end waits for its events while a run goes on without asking anything
// (Breathe lets it handle them once this has passed since the last time).
inline constexpr uint32_t kPumpIntervalMs = 50;

class IPassHost {
 public:
  virtual ~IPassHost() = default;
  // False once the run is cancelled.
  virtual bool Running() const = 0;
  // "Process all !": every occurrence is taken unasked.
  virtual bool ProcessingAll() const = 0;
  // The user asked, outside a wait, to leave the current item as it is.
  virtual bool ItemSkipRequested() const = 0;
  // Running and no skip asked: the check a pass makes at every step, in one call.
  virtual bool ItemGoesOn() const { return Running() && !ItemSkipRequested(); }

  virtual void Report(const std::string& line) = 0;
  // A failure of path, after its report line.
  virtual void Fail(FailureKind kind, const std::string& path, const std::string& cause) = 0;

  // An occurrence in the content: data holds the file's bytes from offset on (dataLength of
  // them), the occurrence is [start, start + length). Counted and given to the views; shown and
  // decided when show, otherwise left as it is. replacement (a replacing run only) is the text
  // that takes its place when accepted: the views show it with the occurrence.
  virtual Decision ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start,
                                     size_t length, bool show, const std::string* replacement) = 0;
  // An occurrence in an item's name, counted, shown and decided.
  virtual Decision NameOccurrence(const std::string& name, size_t start, size_t length,
                                  const std::string* replacement) = 0;
  // Content bytes searched and left behind (see IRunEvents::ContentPassed).
  virtual void ContentPassed(const char* data, size_t length, uint64_t offset) = 0;
  // Whether the views take ContentPassed at all: a pass that knows nobody counts lines may
  // leave it out.
  virtual bool WantsContentPassed() const { return true; }

  // Claims the file (device, inode) for this run: false when the run has already processed it.
  virtual bool ClaimFile(uint64_t dev, uint64_t ino) = 0;
  // A folder whose entries the pass changed, at path's entry (the flush is the run's, once per
  // folder; a failed one is reported for the folder path is in).
  virtual void FolderChanged(int dir, const std::string& path) = 0;
  virtual void ContentReplaced(const std::string& path) = 0;
  virtual void ItemRenamed(const std::string& path, const std::string& newName) = 0;
  virtual void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) {
    (void)path, (void)newName, (void)cause;
  }
  // In a dry run (nothing is written or renamed, everything else happens as in a real run),
  // the rename of entry in folder to newName as the run would leave the folder:
  // false (errno set) where the real rename would fail, as onto a name an earlier rename took.
  virtual bool PlanRename(int folder, const std::string& entry, const std::string& newName) {
    (void)folder, (void)entry, (void)newName;
    return false;
  }
  // Where the pass records each change before it makes it, so that the run can be taken back;
  // none: the run keeps no journal.
  virtual journal::CJournal* Journal() { return nullptr; }
  // A chance for the front end to handle its events during a long item.
  virtual void Breathe() = 0;
  // A search of a file of size bytes (open as fd) that may be shared out: where the pass's own
  // part ends, the rest being searched elsewhere, or UINT64_MAX to search it all here.
  virtual uint64_t ShareOut(int fd, uint64_t size) {
    (void)fd, (void)size;
    return UINT64_MAX;
  }
};

}  // namespace qm
