// Content passes on several threads, with the serial run's result. A worker runs an item's
// content pass into a recording of what the pass would have told the run (report lines,
// failures, occurrences, content bytes, the file it claims) and leaves a finished but unnamed
// new content behind, flushed or (where the run flushes many together) with its flush owed. The
// run's own thread takes the items back in list order, replays
// each recording to the views, decides what depends on the order (a file already processed by
// an earlier item) and places the new content itself. So the views are only ever called from
// the run's thread, and every change lands in the order a one-worker run makes it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/chunk_window.h"
#include "engine/content_pass.h"
#include "engine/item_format.h"
#include "engine/part_lines.h"
#include "engine/pass_host.h"
#include "engine/pass_recording.h"
#include "engine/prepared_run.h"
#include "foundation/path.h"
#include "items/item_origin.h"
#include "regex/regexp.h"

namespace qm {

// The bytes a recording holds before its worker waits for the run to take them: the run's
// memory beyond the workers' buffers is bounded by this per item in flight.
inline constexpr size_t kRecordingCap = 256 * 1024;
// The items that may be in flight (dispatched, not yet released) for each worker.
inline constexpr int kItemsInFlightPerWorker = 4;
// The items that may be in flight, whatever the number of workers (but never fewer than above):
// the further the workers may run ahead, the more new contents one flush takes, and the more
// seldom the run's thread wakes them (a wake of all of them costs it more than a small file).
// Their recordings are bounded all together (CRecordingRoom). The run's thread takes the items
// in list order, so a worker descheduled in the middle of the next item (on a machine busy with
// other work) or a slow next item holds all the others to this many: on the kernel's tree, with
// the machine's 15 cores loaded by other builds, 256 took 381 ms on 15 workers against 277 ms
// on 8, where 1024 took 260 ms and 253 ms (4096 gained nothing more).
inline constexpr int kItemsInFlight = 1024;
// With the flush together, more: each flush costs the file system's journal and the disk's cache
// a few milliseconds whatever it takes, and the files it takes are those the workers finished
// during the last one. A replace-all where one file in eight changes put about seven files into
// each flush with 256 in flight (one cycle of the flusher for every seven changed files);
// this many make the cycles several times fewer. An item waiting for its turn holds a few
// kilobytes, whatever its file.
inline constexpr int kItemsInFlightFlushing = 4096;
// Jobs go to the workers in batches of at most this many, the first as soon as it is made.
inline constexpr int kItemsPerHandOver = 256;
// The workers that take whole items unless the run says how many. The run's own thread takes
// every item back in list order; it no longer formats the files (their workers do), and on the
// kernel's tree it is busy about 40 % of a search once the walk is done. But it is the only
// serial step: while it waits for a core (on a machine busy with other work it waited about as
// long as it ran), nothing is released or handed out, and the workers sleep on an empty queue
// (two thirds of their context switches). More workers then only add to the threads that keep
// it from its core and to those that take the process's table of open files at each open and
// close. Measured on that tree, the 15 cores shared with other builds, side by side, the median
// of 11 alternating runs: -j 4 271 ms, -j 8 253 ms, -j 11 256 ms, -j 15 260 ms at a load of 22;
// -j 8 175 ms against -j 15 236 ms at 11; -j 8 166 ms against -j 15 208 ms at 13. Neither a
// lock-free claim of the queued items, nor fewer listing threads in the walk (4 or 8 for 16),
// nor workers waking each other instead of the run's thread waking them all, nor taking 2 or 32
// items at once instead of 8, nor a lower priority for the workers changed that. The parts of a
// large file open it once each, and go to every worker.
inline constexpr int kItemWorkers = 8;
// With several workers, a new content is left for the flush together only while the system holds
// at most this much to be written beyond the run's own new contents waiting for that flush (which
// it writes in any case): that flush would also wait for all of it, where the workers' own
// flushes, side by side, are committed together by the file system anyway. (One worker's own
// flushes come one after another: one flush of everything still costs less.)
inline constexpr uint64_t kUnwrittenForFlushTogether = uint64_t{64} << 20;

// The bytes the recordings of all the items in flight hold, kept within what the items in
// flight of the fixed number per worker could hold: a worker starts no item while they are over
// that (an item's own recording is bounded by kRecordingCap as it runs), except the item the
// run releases next. That one never waits: the recordings that fill the room may all be later
// items', finished while its worker waited, which the run takes only after it (the bound is then
// passed by at most its own recording).
class CRecordingRoom {
 public:
  // Set before any item counts against it.
  void Bound(size_t bytes) { most = bytes; }
  // The list position of the item the run releases next: it and any before it start whatever
  // the recordings hold. Wakes the workers that wait, so that the one holding it goes on.
  void ReleasesNext(int position);
  // Nothing to count is not counted: the counter's line is shared by every thread of the run,
  // and most items end with an empty recording left.
  void Add(size_t bytes) {
    if (bytes > 0) held.fetch_add(bytes);
  }
  void Remove(size_t bytes);
  bool Full() const { return held.load() > most; }
  // Waits while the recordings hold more than the bound and the item at list position position
  // is not the next to be released, until Wake.
  void WaitForRoom(int position);
  void Wake();

 private:
  size_t most = 0;
  std::atomic<size_t> held{0};
  std::atomic<int> next{0};
  std::atomic<int> waiting{0};
  std::atomic<bool> woken{false};
  std::mutex lock;
  std::condition_variable freed;
};

// A file only searched is shared out in parts from this many read buffers on (16 MiB with the
// default buffer), each part at least kPartBuffers: one file then takes as many workers as many
// files do.
inline constexpr uint64_t kShareOutBuffers = 256;
inline constexpr uint64_t kPartBuffers = 128;
inline bool SharedOutBySize(uint64_t size, uint64_t bufferBytes) {
  return bufferBytes > 0 && size >= kShareOutBuffers * bufferBytes;
}
// What a part's recording may hold before its worker waits: a part runs far ahead of the run
// (a count's findings of a whole 16 MiB part fit), not by a small file's worth; its storage may
// take up to twice this. At most one part per worker is alive.
inline constexpr size_t kPartRecordingCap = 2u << 20;

class CContentWorkers;

// One item handed to the workers. The run's thread fills the request, a worker the result; the
// events pass between them under the lock.
class CItemJob : private IPassHost {
 public:
  // --- the request (written before Submit, read-only after) ---
  std::string path;
  CItemOrigin origin;
  bool contentOnly = false;   // only the content is searched: the pass learns the kind itself
  bool wantsContext = false;  // the views take the occurrence's context
  bool wantsPassed = false;   // the views take the content bytes
  bool lineEndsOnly = false;  // of those, only where their line feeds are
  bool nearOnly = false;      // of those, only the bytes near occurrences (the rest counted)
  bool firstOnly = false;     // nothing after the first occurrence is wanted (a part's own first)
  bool renames = false;       // its name pass may rename it: later items wait for its release
  // It gives its path line only (gone with a folder renamed earlier in the run, or "." / ".."):
  // nothing to do.
  bool goneWithFolder = false;
  bool mayShareOut = false;   // a large file's content may be searched in parts, on several workers
  // Its worker's format makes its output (Output events, an Occurrence event without bytes for
  // each occurrence) unless its file is shared out (then an Unformatted event comes first).
  bool formatOnWorker = false;
  journal::CJournal* journal = nullptr;  // the run's, which takes changes from several threads
  bool isPart = false;        // a part of another item's file: part says which
  CPassRange part;
  // Where the parts of a file format their own lines (the first part's job holds it too), and
  // which of them this is.
  std::shared_ptr<CPartLines> partLines;
  size_t partIndex = 0;

  // --- the result (read by the run's thread once the pass finished) ---
  PathKind kind = PathKind::Missing;
  std::unique_ptr<CContentPass> pass;
  CPassEnd ending;  // how the content pass ended
  // The other parts of its file, in order, when the pass shared it out (the run's thread reads
  // them once the item finished).
  std::vector<std::shared_ptr<CItemJob>> parts;

  ~CItemJob() override;
  // The request of other (what is searched and what the views take), for a pass run again or
  // a part of its file.
  void AskAs(const CItemJob& other);

  // The run's thread: waits up to timeoutMs for events or the end, and takes what is there into
  // into (cleared first). True once the pass has finished and everything was taken.
  bool Take(CPassEvents& into, int timeoutMs);
  // The run's thread: nothing more of this item is wanted (the worker stops at its next check).
  void Abandon();
  // The worker, at the item's first occurrence when nothing after it is wanted: its parts stop
  // at their next check, as at Abandon.
  void AbandonParts();
  // The run's thread, after Abandon: waits until the worker is done with the item (its events
  // dropped) and no flush of its new content is under way or to come, so that kind and pass may
  // be read and the pass dropped.
  void WaitFinished();
  // The run's thread, once the item is finished: waits up to timeoutMs for the flush of its new
  // content when that was left to the workers' flusher; whether none is owed any more.
  bool AwaitFlushed(int timeoutMs);
  // The recordings' common bound, which this item's events count against (none: not counted).
  void CountIn(CRecordingRoom* room) { recordings = room; }
  // Its place in the list (the run's items, from 0), which the recordings' bound looks at.
  int position = 0;

  // Before Work, for a pass run again where the run stopped the first one: the pass makes the
  // same decisions up to its occurrence number occurrence (1 the first), takes decision there,
  // and then sees the run cancelled or the item skipped as the run was. Only what comes after
  // that occurrence is recorded, and the recording is never waited on (Work may run on the
  // run's own thread).
  void StopAt(int occurrence, Decision decision, bool cancelledAfter, bool skippedAfter);

  // Runs the item on window with scratch (null: the pattern's own, the run's thread only);
  // workers (if any) take the parts of a file it shares out.
  void Work(const CPreparedRun& prepared, const CContentSettings& settings, CChunkWindow& window,
            CMatchScratch* scratch, const std::atomic<bool>& cancelled, CContentWorkers* workers = nullptr,
            IItemFormat* workerFormat = nullptr);

 private:
  const std::atomic<bool>* cancel = nullptr;
  std::atomic<bool> abandoned{false};
  int stopAt = 0;  // 0: the first run of the item
  Decision stopDecision = Decision::Accept;
  bool cancelAfterStop = false, skipAfterStop = false;
  int seen = 0;  // occurrences so far
  bool Recording() const { return stopAt == 0 || seen >= stopAt; }
  bool utf = false;
  uint64_t lastOccurrence = 0;  // file offset where the last occurrence began
  uint64_t lastOccurrenceByte = UINT64_MAX;  // and its last byte (its position when empty)
  CContentWorkers* pool = nullptr;  // a part holds one of its parts' room
  // With formatOnWorker: the worker's format (none once the file is shared out), begun at the
  // item's first event for it; the bytes it made not yet recorded, and their signals; whether
  // it asked that the rest of the file be left unread.
  IItemFormat* format = nullptr;
  bool formatBegun = false;
  bool formatStopped = false;
  int64_t partLine = 0;  // a part's first line number, where it formats its own lines
  std::string formatted, piece;
  CFormatMarks formattedMarks;
  uint64_t bufferBytes = 0;     // the run's read buffer
  CPassEvents local;            // the worker's batch, not yet published
  // With nearOnly: the bytes from nearFrom on pass whole until nearFeeds more line feeds have
  // passed; after them, passed bytes wait in held (from file offset heldFrom), to be handed over
  // as skipped but for their last few lines when the next occurrence, another event or the end
  // comes. The item's start counts as an occurrence's end.
  uint64_t nearFrom = 0;
  int nearFeeds = IRunEvents::kNearLineFeeds;
  std::string held;
  uint64_t heldFrom = 0;
  std::mutex lock;
  std::condition_variable changed;
  CPassEvents shared;  // guarded by lock
  bool finished = false;  // guarded by lock
  // The flush of the new content, where the workers' flusher makes it (guarded by lock): Owed
  // from the item's end, Flushing while the flusher has it, Done once it is paid (or failed:
  // the pass tells), Dropped when the run no longer wants it.
  enum class Flush { None, Owed, Flushing, Done, Dropped };
  Flush flush = Flush::None;
  bool flushOwed = false;  // the worker's, until the item ends
  CRecordingRoom* recordings = nullptr;
  friend class CContentWorkers;
  // The flusher's: takes the flush (false: it is not wanted) and says it is done.
  bool ClaimFlush();
  void Flushed();
  // The worker's: it waits for room for the item's recording before it begins.
  void WaitForRoom();

  size_t Keep(const char* bytes, size_t length);
  void PushPassed(const char* data, size_t length, uint64_t offset);
  // Hands over what held holds: the bytes before its last kTailLineFeeds line feeds' lines as
  // skipped (all of them whole when too few line feeds are there), the rest whole. Before any
  // event that is not passed bytes, so that the events stay in file order.
  void FlushHeld();
  // An occurrence (or the stop of a pass run again) ended at file offset end: the bytes after it
  // pass whole for a while.
  void NearFrom(uint64_t end) {
    nearFrom = end;
    nearFeeds = IRunEvents::kNearLineFeeds;
  }
  void Push(const CPassEvent& e);
  // Takes what the format made; records it when now, when it is many bytes, or before bytes
  // that open a group (last: the item's end, which also says whether it had an occurrence).
  void Collect(bool now, bool last = false);
  void FormatBegin() {
    if (formatBegun) return;
    formatBegun = true;
    if (isPart) format->BeginAt(path, part.start, partLine);
    else format->Begin(path);
  }
  // A part's worker: learns the number of the part's first line, or leaves the part's output
  // to the run's thread (which then takes none of it: see the replay).
  void LearnPartLine();
  // The first part's, sharing its file out: whether its parts format their own lines.
  std::shared_ptr<CPartLines> PartsFormat(int fd, const std::vector<uint64_t>& cuts);
  void PushFormatted(bool last);
  // A dry run's file with a change pending: its diff, recorded to be written when the run's
  // turn confirms the change.
  void FormatPending();
  // Hands the worker's batch to the run; waits while the run has not taken enough of it.
  void Publish(bool last);

  // IPassHost, as the worker's pass sees it
  bool Running() const override;
  bool ProcessingAll() const override { return true; }
  bool ItemSkipRequested() const override;
  bool ItemGoesOn() const override { return Running() && !ItemSkipRequested(); }
  void Report(const std::string& line) override;
  void Fail(FailureKind failureKind, const std::string& failedPath, const std::string& cause) override;
  Decision ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                             bool show, const std::string* replacement) override;
  Decision NameOccurrence(const std::string&, size_t, size_t, const std::string*) override { return Decision::Cancel; }
  void ContentPassed(const char* data, size_t length, uint64_t offset) override;
  bool WantsContentPassed() const override { return wantsPassed; }
  bool ClaimFile(uint64_t dev, uint64_t ino) override;
  // Only a placed content changes a folder, and placing is the run's.
  void FolderChanged(int, const std::string&) override {}
  void ContentReplaced(const std::string&) override {}
  void ItemRenamed(const std::string&, const std::string&) override {}
  void Breathe() override {}
  uint64_t ShareOut(int fd, uint64_t size) override;
  // The guard of a new content is made and told the new file is ready here, on the worker; its
  // record is made where the run places the file.
  journal::CJournal* Journal() override { return journal; }
};

// The context a view shows for an occurrence [s, s + length) of text: the text around it and
// the selection within it. False when there is nothing to show.
bool OccurrenceContext(const char* text, size_t textLength, size_t s, size_t length, bool utf, std::string& context,
                       size_t& selFrom, size_t& selTo);

// The threads, each with its own window and PCRE2 scratch, taking jobs in the order submitted.
// The memory they hold beyond their windows is bounded per item in flight: the recording
// (kRecordingCap, plus a batch and one event of at most a window's bytes) and the new
// content's pending block; with more items in flight (a run that flushes together), the
// recordings all together as for the fixed number per worker (CRecordingRoom).
class CContentWorkers {
 public:
  // Starts up to count workers (fewer where a window's memory is not there; Count says how
  // many), of which the first itemCount (all when 0) take whole items as well as parts and the
  // others only parts. formats (if any) gives each worker a format of its own.
  CContentWorkers(const CPreparedRun& run, const CContentSettings& given, int count, int itemCount = 0,
                  IItemFormats* formats = nullptr);
  CContentWorkers(const CContentWorkers&) = delete;
  CContentWorkers& operator=(const CContentWorkers&) = delete;
  // Lets the workers finish what they hold (cancelled, they stop at their next check) and joins
  // them.
  ~CContentWorkers();

  int Count() const { return static_cast<int>(threads.size()); }
  // The items that may be in flight at once (kItemsInFlight, or kItemsInFlightFlushing where the
  // new contents are flushed together, where the descriptors allow).
  int MostInFlight() const;
  // Queues the jobs, in their order.
  void Submit(const std::vector<std::shared_ptr<CItemJob>>& jobs);
  // Queues the parts of a file before everything queued: they belong to an earlier item.
  void SubmitFirst(const std::vector<std::shared_ptr<CItemJob>>& jobs);
  // The run's thread: the item at list position position is the next it releases.
  void ReleasesNext(int position) { room.ReleasesNext(position); }
  // Takes room for count parts, false when the parts alive would outnumber the workers; and
  // gives one back.
  bool TakePartRoom(int count);
  void PartDone() { partsAlive.fetch_sub(1); }
  // Every pass stops at its next check; the run discards what it has not released.
  void Cancel() {
    cancelled = true;
    room.Wake();
  }

 private:
  struct Worker {
    CChunkWindow window;
    std::unique_ptr<CMatchScratch> scratch;
    std::unique_ptr<IItemFormat> format;  // for the items that are formatted on their worker
    bool takesItems = true;
  };
  const CPreparedRun& prepared;
  CContentSettings settings;
  std::atomic<bool> cancelled{false};
  // Before the queue: a job that still counts against it may be dropped with the queue.
  CRecordingRoom room;
  // The bytes of the new contents whose flush is owed (see CContentSettings::owedBytes).
  std::atomic<uint64_t> owedBytes{0};
  std::atomic<int> partsAlive{0};
  std::vector<std::unique_ptr<Worker>> workers;
  std::vector<std::thread> threads;
  std::mutex lock;
  std::condition_variable queued;       // a job was queued (the workers that take items wait here)
  std::condition_variable partsQueued;  // a part was (the others wait here)
  bool partsOnly = false;               // some workers take only parts
  std::deque<std::shared_ptr<CItemJob>> queue;  // guarded by lock
  bool stopping = false;                        // guarded by lock
  void Loop(Worker& worker);

  // Where the new contents are left unflushed (flushLater), one thread flushes them together
  // as the workers finish them: while it waits for the disk the workers go on, and each flush
  // takes all that were finished meanwhile. Items reach it once their passes have ended.
  std::thread flusher;
  std::mutex flushLock;
  std::condition_variable flushQueued;
  std::vector<std::shared_ptr<CItemJob>> sealed;  // guarded by flushLock
  bool flusherStopping = false;                    // guarded by flushLock
  void FlushLoop();
};

}  // namespace qm
