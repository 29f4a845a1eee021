// A search/replace run over the item list. Prepare takes the run's settings once, compiles its
// pattern and replacement and says what the start would refuse; Start asks what must be asked
// and gives each item to a content pass and a name pass, on this thread or, while everything
// is processed unasked, on workers whose findings are replayed here in list order. The views
// show what the passes find and return the user's decisions. Three requests may come from the
// front end's event handling while the run goes on: CancelRun, SkipItem and SetProcessAll.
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
#include "engine/file_keys.h"
#include "engine/folder_flush.h"
#include "engine/pass_host.h"
#include "engine/prepared_run.h"
#include "engine/replay.h"
#include "engine/run_refusal.h"
#include "engine/run_settings.h"
#include "engine/run_views.h"
#include "items/item_origin.h"
#include "journal/journal.h"
#include "regex/search_options.h"

namespace qm {

class CContentWorkers;

// How Start ended.
enum class StartResult {
  Refused,   // a check failed; its message was shown
  Declined,  // the user answered No to a question
  Failed,    // the run could not be initialised ("Initialization error!")
  Ran,       // the run went over the items (possibly cancelled)
};

// The name of the temporary file that takes a rewritten file's place.
inline constexpr const char* kTempFileName = "quillmendtmp.vek";

class CRun : private IReplayHost {
 public:
  CRun(IItemSource& itemSource, IRunDisplay& runDisplay, IRunEvents& runEvents);
  CRun(IItemSource& itemSource, IRunViews& runViews) : CRun(itemSource, runViews, runViews) {}
  ~CRun() override;
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  // Takes the settings (copied: changing them during the run does not change the run),
  // compiles the pattern with the options' letters, parses the replacement and makes the
  // start's checks. Shows nothing: the refusal says what the start would refuse and why
  // (kind None: the run is ready).
  const CRunRefusal& Prepare(const CRunSettings& settings);
  const CRunRefusal& Refusal() const { return refusal; }
  // Starts what Prepare took: a refusal is shown as its message box, then a replacing run asks
  // whether to change files and every run whether to start, then the run goes over the items.
  // (A PatternWithLetters refusal is no refusal here: that run fails to initialise.)
  StartResult Start();

  // Each does nothing when no run is in progress. SkipItem leaves the current item as it is
  // (for a front end whose user may ask that while no occurrence waits).
  void CancelRun();
  void SkipItem();
  // "Process all !" switched while no occurrence waits (not guarded by running); an occurrence
  // that waits takes it from AwaitDecision as Decision::AcceptAll.
  void SetProcessAll(bool on) { processAll = on; }

  // The run's state as the passes see it, for the front end.
  bool Running() const override { return running; }
  bool ProcessingAll() const override { return processAll; }
  int TotalFound() const { return totalFound; }
  // The failures of the current (or last) run, in the order they happened.
  const std::vector<CRunFailure>& Failures() const { return failures; }
  int FailureCount() const { return static_cast<int>(failures.size()); }
  // What the current (or last) run took at its start.
  const CSearchOptions& RunOptions() const { return prepared.Options(); }
  Purpose RunPurpose() const { return prepared.RunPurpose(); }
  bool Replacing() const { return prepared.Replacing(); }

 private:
  IItemSource& items;
  IRunDisplay& display;
  IRunEvents& events;
  CPreparedRun prepared;
  CRunRefusal refusal;
  CRunRefusal refusalAtStart;  // what Start shows: the desktop's checks, which let a pattern the letters break pass
  // The rest of the settings, as Prepare took them.
  CViewWants wants;
  CJobCounts jobs;
  FlushPolicy flush = FlushPolicy::Durable;
  bool leaveBinaryUnchanged = false;
  journal::CJournal* journal = nullptr;
  bool acceptAllAtStart = false;
  // The front end's formats, where its workers make the output of the items they search (a
  // search that shows nobody its occurrences and no report line); else none.
  IItemFormats* workerFormats = nullptr;

  // --- asynchronous run state: read by the passes at every check ---
  bool running = false;
  bool processAll = false;
  bool skipItem = false;
  int totalFound = 0;

  CChunkWindow window;  // allocated only during a run
  uint32_t lastPumpTick = 0;
  int progressRange = 0;  // the progress bar's maximum as last given
  // Matches taken unasked since the clock was last read: a run with nobody to show them to
  // reads it only every so many.
  unsigned unaskedSincePump = 0;
  std::vector<CRunFailure> failures;
  // Every file whose content this run has searched.
  CFileKeys processedFiles;
  CFolderFlush folders{*this};
  // A dry run's renames as they would have left the folders (device, inode, name): the names
  // they would have taken and the ones they would have freed, so that a second rename onto one
  // name fails as it would in the real run.
  using CFolderEntry = std::tuple<uint64_t, uint64_t, std::string>;
  std::set<CFolderEntry> plannedNames, freedNames;
  // The items this run renamed (in a dry run: would have), as they were named before: an item
  // below one of them that is no longer there went with it, and is no error. Run's thread only.
  std::set<std::string, std::less<>> renamedItems;
  // Whether item gives only its path line: it lies below an item renamed earlier in the run and
  // is gone with it (in a dry run: would be), or it is "." or ".." (or ends in one).
  bool GivesPathLineOnly(const std::string& item) const override;
  std::unique_ptr<CContentWorkers> workers;
  bool workersUnavailable = false;

  // The run over the items once the start's questions are answered; false when it could not
  // be initialised.
  bool RunPrepared();
  // Its state reset and shown, the report begun.
  void BeginRun(int count);
  // One item in the list's order, on this thread.
  void RunItem(int index);
  // Whether the items from index on go to the workers.
  bool GoesParallel(int index);
  // Whether only the item's content is searched, and its kind is left to the content pass.
  bool ContentOnlyItem(const std::string& item) const;
  CContentSettings ContentSettings() const;
  // Whether ShowContext is to be given a content occurrence's context now.
  bool ContextWanted() const;
  // Items from first on, their contents searched on the workers, until the end, a cancel or
  // "Process all !" switched off; the index of the first item not run.
  int RunInParallel(int first);
  // Whether the workers can be had (made on the first call of a run), for items from first on.
  bool HaveWorkers(int first);
  // The job of the item at index, as the workers take it.
  std::shared_ptr<CItemJob> JobFor(int index, bool shareOut);
  // Whether the name pass could rename the item path (its name holds a match).
  bool MayRename(const std::string& path) const;
  // Whether a large file's content may be searched in parts on several workers, and whether
  // path is one (a regular file of that size).
  bool MayShareOut() const;
  bool LargeFile(const std::string& path) const;

  // Whether the item at index is in the list, waited for (the front end's events pumped
  // meanwhile) unless wait is false; false also when the run was cancelled while it waited.
  // done: the items run so far, for the progress, whose range grows with a list being made.
  bool ItemThere(int index, int done, bool wait = true);
  // How many of the most items from first on are in the list, waited for as ItemThere does.
  int ItemsAhead(int first, int most);
  void GrowProgress(int done);

  // The passes over one item on this thread. They return the matches found.
  int ProcessContent(const std::string& path, const CItemOrigin& origin, bool knownFile = true);
  int ProcessName(const std::string& path, const CItemOrigin& origin);

  // Show an occurrence and return the decision on it (at once in process-all mode).
  Decision ShowContentOccurrence(const char* buffer, size_t bufferLength, size_t s, size_t length);
  Decision ShowNameOccurrence(const std::string& name, size_t s, size_t length);
  Decision WaitForDecision();

  // Lets the front end handle an event when kPumpIntervalMs have passed since the last one, so
  // that a run that does not wait for decisions still shows progress and can be cancelled.
  void PumpNow();
  void PumpIfDue();
  void PushState();
  void EndRun();

  // IPassHost
  bool ItemSkipRequested() const override { return skipItem; }
  bool ItemGoesOn() const override { return running && !skipItem; }
  void Report(const std::string& line) override { display.AddReportLine(line); }
  // Records a failure of path and hands it to the views (after its report line).
  void Fail(FailureKind kind, const std::string& path, const std::string& cause) override;
  Decision ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                             bool show, const std::string* replacement) override;
  Decision NameOccurrence(const std::string& name, size_t start, size_t length,
                          const std::string* replacement) override;
  void ContentPassed(const char* data, size_t length, uint64_t offset) override {
    events.ContentPassed(data, length, offset);
  }
  bool WantsContentPassed() const override { return wants.contentPassed; }
  bool ClaimFile(uint64_t dev, uint64_t ino) override { return processedFiles.Insert(dev, ino); }
  void FolderChanged(int dir, const std::string& path) override { folders.Changed(dir, path); }
  void ContentReplaced(const std::string& path) override { events.ContentReplaced(path); }
  void ItemRenamed(const std::string& path, const std::string& newName) override {
    renamedItems.insert(WithoutTrailingSlashes(path));
    events.ItemRenamed(path, newName);
  }
  void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) override {
    events.RenameFailed(path, newName, cause);
  }
  bool PlanRename(int folder, const std::string& entry, const std::string& newName) override;
  // A dry run changes nothing, so it has nothing to take back.
  journal::CJournal* Journal() override {
    if (prepared.DryRun() || !journal) return nullptr;
    // A change the user decided on is made durable with its record; changes taken unasked are
    // made durable together, before their folders are flushed.
    journal->SetEachChangeDurable(!processAll);
    return journal;
  }
  void Breathe() override { PumpIfDue(); }

  // IReplayHost
  IRunDisplay& Display() override { return display; }
  IRunEvents& Events() override { return events; }
  const CViewWants& Wants() const override { return wants; }
  void CountOccurrence() override;
  bool TakenWithoutClock() override;
  Decision Decided(Decision decision) override;
  void ItemBegins() override { skipItem = false; }
  void RunPasses(const std::string& item, const CItemOrigin& origin) override;
  void RunNamePass(const std::string& path, const CItemOrigin& origin) override { ProcessName(path, origin); }
};

}  // namespace qm
