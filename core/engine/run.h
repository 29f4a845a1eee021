// A search/replace run over the item list. The run prepares its pattern and replacement once,
// then gives each item to a content pass and a name pass; the views show what the passes find
// and return the user's decisions. Two pieces of state stay asynchronous, changed from the front
// end's event handling while the run goes on: Cancel (running) and "Process all !" (processAll).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/chunk_window.h"
#include "engine/content_pass.h"
#include "engine/pass_host.h"
#include "engine/prepared_run.h"
#include "engine/run_views.h"
#include "items/item_origin.h"
#include "journal/journal.h"
#include "platform/fd.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm {

class CContentWorkers;
class CItemJob;
struct CPassEvent;

// How StartRun ended.
enum class StartResult {
  Refused,   // a check failed; its message was shown
  Declined,  // the user answered No to a question
  Failed,    // RunItems could not prepare the run ("Initialization error!")
  Ran,       // the run went over the items (possibly cancelled)
};

// The name of the temporary file that takes a rewritten file's place.
inline constexpr const char* kTempFileName = "quillmendtmp.vek";

// Shown (caption "QM message") when a replacing run is refused because its replacement text
// cannot be built.
inline constexpr const char* kReplacementErrorMessage =
    "Error in the replacement text!\r\n"
    "A \"$\" must be followed by \"&\", \"`\", \"'\" or the number of a group of the pattern,\r\n"
    "and a \"\\\" cannot end the text (write \"\\\\\" for a backslash, \"\\$\" for a dollar sign).";

class CRun : private IPassHost {
 public:
  // --- asynchronous run state: read by the passes at every check ---
  int processAll = 0;
  int totalFound = 0;
  bool running = false;

  // What "Process all !" is set to when a run starts (a front end that answers everything
  // with yes, such as qmend --yes, sets it; the desktop leaves it off).
  bool processAllAtStart = false;
  // Flush a rewritten file to the disk before it takes the original's place. Only a benchmark
  // turns this off, to measure what the flush costs.
  bool syncWrites = true;
  // A file whose first bytes hold a NUL is searched and counted but not rewritten ("  binary
  // file skipped"); off, every file is text.
  bool skipBinary = false;
  // A dry run changes nothing: no file is rewritten and no item renamed, but everything else
  // happens as in a real run (its checks, its report, its failures, the views' calls), so that
  // the views learn what the real run would do and the outcome is the one it would have.
  bool dryRun = false;
  // Where a replacing run records each change before it is made, so that it can be taken back;
  // none: the run keeps no journal. A change the journal cannot record is not made.
  journal::CJournal* journal = nullptr;
  // The threads that search contents while everything is processed unasked ("Process all !"):
  // 1 is the one-thread run. Whatever the number, the report, the counts and the files come out
  // as a one-thread run gives them.
  int jobs = 1;
  // Of those, how many take whole items at once (0: jobs, but at most kItemWorkers); the others
  // take only the parts of a large file.
  int itemJobs = 0;

  CRun(IItemSource& itemSource, IRunViews& runViews);
  ~CRun();
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  // Each does nothing when no run is in progress. SkipItem leaves the current item as it is
  // (for a front end whose user may ask that while no occurrence waits).
  void CancelRun();
  void SkipItem();
  // "Process all !" (not guarded by running).
  void SetProcessAll(bool on) { processAll = on ? 1 : 0; }

  // The checks and questions, then RunItems. The settings are copied here, once: changing an
  // option during the run does not change the run.
  StartResult StartRun(const CSearchOptions& options, const CBufferSettings& buffer);
  // The same in two steps, for a front end that wants the compiled pattern's verdict before
  // the start: Prepare takes the settings and compiles (showing nothing), StartPrepared then
  // checks, asks and runs with what was prepared.
  bool Prepare(const CSearchOptions& options, const CBufferSettings& buffer) {
    return prepared.Prepare(options, buffer);
  }
  const CPreparedRun& Prepared() const { return prepared; }
  StartResult StartPrepared();
  // False when the run could not be prepared (buffer or compile).
  bool RunItems(const CSearchOptions& options, const CBufferSettings& buffer);

  // The passes over one item (a run must be prepared by RunItems). They return the matches found.
  int ProcessContent(const std::string& path, const CItemOrigin& origin = CItemOrigin(), bool knownFile = true);
  int ProcessName(const std::string& path, const CItemOrigin& origin = CItemOrigin());

  // Show an occurrence and return the decision on it (at once in process-all mode).
  Decision ShowContentOccurrence(const char* buffer, size_t bufferLength, size_t s, size_t length);
  Decision ShowNameOccurrence(const std::string& name, size_t s, size_t length);
  Decision WaitForDecision();

  // The failures of the current (or last) run, in the order they happened.
  const std::vector<CRunFailure>& Failures() const { return failures; }
  int FailureCount() const { return static_cast<int>(failures.size()); }
  // Records a failure of path and hands it to the views (after its report line).
  void Fail(FailureKind kind, const std::string& path, const std::string& cause) override;

  // The settings the current (or last) run took at its start.
  const CSearchOptions& RunOptions() const { return prepared.Options(); }
  const CBufferSettings& RunBuffer() const { return prepared.Buffer(); }

 private:
  IItemSource& items;
  IRunViews& views;
  CPreparedRun prepared;
  CChunkWindow window;  // allocated only during a run
  uint32_t lastPumpTick = 0;
  // Matches taken unasked since the clock was last read: a run with nobody to show them to
  // reads it only every so many.
  unsigned unaskedSincePump = 0;
  bool skipItem = false;
  std::vector<CRunFailure> failures;
  // Every file whose content this run has searched (device, inode): a file reached through a
  // second path (a link, "dir/../dir") is searched and rewritten once.
  struct CFileKeyHash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& k) const {
      return std::hash<uint64_t>()(k.second * 0x9E3779B97F4A7C15ull ^ k.first);
    }
  };
  // Hashed, not ordered: one insert for every file of a long list, on the run's thread.
  std::unordered_set<std::pair<uint64_t, uint64_t>, CFileKeyHash> processedFiles;
  // The folders whose entries changed and are not yet flushed: each is flushed once, when
  // kFoldersPerFlush have gathered and at the run's end, not after every file. The renames are
  // atomic without the flush (every file is old or new under its name); the flush only makes
  // them durable, and gathering the folders lets the undo journal reach the disk once for many.
  struct CDirtyFolder {
    os::CFd fd;
    uint64_t dev = 0, ino = 0;
    std::string path;  // as the items name it, for a failed flush
  };
  static constexpr size_t kFoldersPerFlush = 64;
  std::vector<CDirtyFolder> dirtyFolders;
  void FlushFolder();
  // A failed flush of the journal's records (cause an errno), reported as a write failure.
  void JournalNotFlushed(int cause);
  bool RunPrepared();
  // A dry run's renames as they would have left the folders (device, inode, name): the names
  // they would have taken and the ones they would have freed, so that a second rename onto one
  // name fails as it would in the real run.
  using CFolderEntry = std::tuple<uint64_t, uint64_t, std::string>;
  std::set<CFolderEntry> plannedNames, freedNames;
  // One item in the list's order, on this thread.
  void RunItem(int index);
  // Its content and name passes, once it is shown and reported.
  void RunPasses(const std::string& item, const CItemOrigin& origin);
  // Whether only the item's content is searched, and its kind is left to the content pass.
  bool ContentOnlyItem(const std::string& item) const;
  CContentSettings ContentSettings() const;
  // Items from first on, their contents searched on the workers, until the end, a cancel or
  // "Process all !" switched off; the index of the first item not run.
  int RunInParallel(int first, int count);
  // Replays a worker's item to the views and makes its changes, as RunItem would have.
  void Release(CItemJob& job);
  // Whether the workers leave the flush of what they rewrite to their flusher, which flushes
  // the new contents together before this thread places them.
  bool FlushesTogether() const;
  enum class ReplayOutcome {
    Going,
    Dropped,  // the file was processed by an earlier item: the rest never happened
    Stopped,  // the item ended at an occurrence (skipped, cancelled)
    PartBroken,  // a part of a shared-out file did not see the file its first part saw
  };
  struct CReplayState {
    ReplayOutcome outcome = ReplayOutcome::Going;
    int occurrences = 0;  // replayed so far
    Decision decision = Decision::Accept;  // Stopped: the decision on the last one
    bool cancelled = false, skipped = false;  // Stopped: what the pass saw after it
    uint64_t dev = 0, ino = 0;  // the file the item claimed
    bool inPart = false;        // the events are a later part's
  };
  // The recording of job given to the views as it comes, until it ends or stops the item.
  void ReplayRecording(CItemJob& job, bool wantsContext, CReplayState& state);
  // The later parts of a shared-out file, in order, and the file's end.
  void ReplayParts(CItemJob& job, CReplayState& state);
  // The event e of a recording whose bytes are arena, given to the views as the pass would
  // have given it.
  void Replay(const CPassEvent& e, const std::string& arena, bool wantsContext, CReplayState& state);
  // The rest of an item stopped at an occurrence: its pass run again on this thread up to
  // there, and what it gives after that replayed.
  void Resume(const CItemJob& job, const CReplayState& state);
  // Whether the name pass could rename the item path (its name holds a match).
  bool MayRename(const std::string& path) const;
  // Whether a large file's content may be searched in parts on several workers, and whether
  // path is one (a regular file of that size).
  bool MayShareOut() const;
  bool LargeFile(const std::string& path) const;
  std::unique_ptr<CContentWorkers> workers;
  std::string replayText;  // a replayed text, its storage kept from one to the next
  bool workersUnavailable = false;

  // Lets the front end handle an event when ~50 ms have passed since the last one, so that a
  // run that does not wait for decisions still shows progress and can be cancelled.
  void PumpNow();
  void PumpIfDue();
  void CountOccurrence();
  void PushState();
  void EndRun();

  // IPassHost
  bool Running() const override { return running; }
  bool ProcessingAll() const override { return processAll != 0; }
  bool ItemSkipRequested() const override { return skipItem; }
  bool ItemGoesOn() const override { return running && !skipItem; }
  void Report(const std::string& line) override { views.AddReportLine(line); }
  Decision ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                             bool show, const std::string* replacement) override;
  Decision NameOccurrence(const std::string& name, size_t start, size_t length,
                          const std::string* replacement) override;
  // The decision on an occurrence whose replacement the views were shown.
  Decision Decided(Decision decision);
  void ContentPassed(const char* data, size_t length, uint64_t offset) override {
    views.ContentPassed(data, length, offset);
  }
  bool WantsContentPassed() const override { return views.WantsContentPassed(); }
  bool ClaimFile(uint64_t dev, uint64_t ino) override { return processedFiles.insert({dev, ino}).second; }
  void FolderChanged(int dir, const std::string& path) override;
  void ContentReplaced(const std::string& path) override { views.ContentReplaced(path); }
  void ItemRenamed(const std::string& path, const std::string& newName) override {
    views.ItemRenamed(path, newName);
  }
  void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) override {
    views.RenameFailed(path, newName, cause);
  }
  bool DryRun() const override { return dryRun; }
  bool PlanRename(int folder, const std::string& entry, const std::string& newName) override;
  // A dry run changes nothing, so it has nothing to take back.
  journal::CJournal* Journal() override {
    if (dryRun || !journal) return nullptr;
    // A change the user decided on is made durable with its record; changes taken unasked are
    // made durable together, before their folders are flushed.
    journal->SetEachChangeDurable(!processAll);
    return journal;
  }
  void Breathe() override { PumpIfDue(); }
};

}  // namespace qm
