// The run's thread takes back, in list order, the items its workers searched ahead of it: each
// recording is given to the views as the pass would have given it, what depends on the order
// (a file an earlier item processed) is decided here, and the new contents are placed here, so
// that every change lands as a one-thread run makes it. An item whose replay the user stopped
// at an occurrence is searched again on this thread up to there, and goes on from there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/chunk_window.h"
#include "engine/content_pass.h"
#include "engine/pass_host.h"
#include "engine/pass_recording.h"
#include "engine/prepared_run.h"
#include "engine/run_views.h"
#include "items/item_origin.h"

namespace qm {

class CContentWorkers;
class CItemJob;

// What a replay needs of its run beyond what a pass needs: the views, and the steps of an item
// that the run's thread makes.
class IReplayHost : public IPassHost {
 public:
  virtual IRunDisplay& Display() = 0;
  virtual IRunEvents& Events() = 0;
  virtual const CViewWants& Wants() const = 0;
  // Counts an occurrence and shows the new total.
  virtual void CountOccurrence() = 0;
  // An occurrence taken unasked that nobody is shown: true while the clock need not be read
  // for the front end's events (it is read only every so many of them).
  virtual bool TakenWithoutClock() = 0;
  // The decision on an occurrence whose replacement the views were shown, told to the views.
  virtual Decision Decided(Decision decision) = 0;
  // The item is about to be given to the views: no skip is asked for it yet.
  virtual void ItemBegins() = 0;
  // The item's passes on this thread, as a one-thread run makes them: all of them, or its name
  // pass alone.
  virtual void RunPasses(const std::string& item, const CItemOrigin& origin) = 0;
  virtual void RunNamePass(const std::string& path, const CItemOrigin& origin) = 0;
  // Whether the item gives its path line only: it went with a folder renamed earlier in the run
  // (a dry run's workers may have searched it before the rename was planned), or it is "." or
  // "..", which name no entry of their own.
  virtual bool GivesPathLineOnly(const std::string& item) const = 0;
};

class CReplay {
 public:
  // settings and window are what the run's own passes use, for a pass run again here; formats
  // takes what the workers formatted (none: no item is formatted on its worker).
  CReplay(const CPreparedRun& run, const CContentSettings& given, CChunkWindow& storage, CContentWorkers& pool,
          IReplayHost& runHost, IItemFormats* itemFormats = nullptr)
      : prepared(run), settings(given), window(storage), workers(pool), host(runHost), formats(itemFormats) {}
  CReplay(const CReplay&) = delete;
  CReplay& operator=(const CReplay&) = delete;

  // Gives a worker's finished (or running) item to the views and makes its changes, as the run
  // would have on its own thread.
  void Release(CItemJob& job);

 private:
  enum class ReplayOutcome {
    Going,
    Dropped,     // the file was processed by an earlier item: the rest never happened
    Stopped,     // the item ended at an occurrence (skipped, cancelled)
    PartBroken,  // a part of a shared-out file did not see the file its first part saw
  };
  struct CReplayState {
    ReplayOutcome outcome = ReplayOutcome::Going;
    int occurrences = 0;                     // replayed so far
    Decision decision = Decision::Accept;    // Stopped: the decision on the last one
    bool cancelled = false, skipped = false;  // Stopped: what the pass saw after it
    uint64_t dev = 0, ino = 0;               // the file the item claimed
    bool inPart = false;                     // the events are a later part's
    bool formatted = false;                  // its worker made its output: occurrences are only counted
  };

  const CPreparedRun& prepared;
  const CContentSettings settings;
  CChunkWindow& window;
  CContentWorkers& workers;
  IReplayHost& host;
  IItemFormats* formats;
  std::string text;  // a replayed text, its storage kept from one to the next

  // The item asked again on this thread ("Process all !" went off before it was shown).
  void AskAgain(CItemJob& job);
  // The new content of a replayed item placed, or dropped where the item ended meanwhile.
  void Place(CItemJob& job);
  // The recording of job given to the views as it comes, until it ends or stops the item; batch
  // holds what was taken of it already (done: all of it).
  void ReplayRecording(CItemJob& job, bool wantsContext, CReplayState& state, CPassEvents& batch, bool done);
  // Waits for the recording's first events (or its end): whether its worker formatted the item
  // is known from them.
  bool TakeFirst(CItemJob& job, CPassEvents& batch);
  // The later parts of a shared-out file, in order, and the file's end.
  void ReplayParts(CItemJob& job, CReplayState& state);
  // Where the later parts of a file formatted their own lines and part k could not be taken:
  // the rest of the file goes to the formats as events from part k's start; false (the file's
  // failure reported) when its line there cannot be known.
  bool FormatRest(const CItemJob& job, size_t part, const CReplayState& state);
  // The event e of a recording whose bytes are arena, given to the views as the pass would
  // have given it.
  void Replay(const CPassEvent& e, const std::string& arena, bool wantsContext, CReplayState& state);
  void ReplayOccurrence(const CPassEvent& e, const std::string& arena, bool wantsContext, CReplayState& state);
  // The rest of an item stopped at an occurrence: its pass run again on this thread up to
  // there, and what it gives after that replayed.
  void Resume(const CItemJob& job, const CReplayState& state);
};

}  // namespace qm
