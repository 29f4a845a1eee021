#include "engine/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>

#include "engine/content_workers.h"
#include "engine/name_pass.h"
#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"
#include "regex/compile_error.h"

namespace qm {

namespace {

constexpr const char* kReportHeader =
    "------------------------------------------------------------------   Report   "
    "------------------------------------------------------------------";
constexpr const char* kProcessDone = "Process done, see report.";
constexpr uint32_t kPumpIntervalMs = 50;

const std::string kColonLine(36, ':');

// A run that shows nobody its occurrences reads the clock only every so many of them.
constexpr unsigned kUnaskedPerClockRead = 256;

}  // namespace

CRun::CRun(IItemSource& itemSource, IRunViews& runViews) : items(itemSource), views(runViews) {}
CRun::~CRun() = default;

// --- asynchronous requests ---

void CRun::SkipItem() {
  if (!running) return;
  skipItem = true;
}

void CRun::CancelRun() {
  if (!running) return;
  running = false;
}

// --- start ---

StartResult CRun::StartRun(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  prepared.Prepare(given, givenBuffer);
  return StartPrepared();
}

StartResult CRun::StartPrepared() {
  const CSearchOptions& given = prepared.Options();
  const CBufferSettings& givenBuffer = prepared.Buffer();
  if (!given.inContent && !given.inFileNames && !given.inDirNames) {
    ShowMessage("Attention! No checkbox checked at WHAT page!\r\n                   Nothing to search for.");
    return StartResult::Refused;
  }
  if (given.pattern.empty()) {
    ShowMessage("No phrase choosen!");
    return StartResult::Refused;
  }
  if (items.Count() <= 0) {
    ShowMessage("No file choosen!");
    return StartResult::Refused;
  }
  // The pattern was compiled once, with the run's options; the check judges it as written,
  // which only x and u can make differ (the other letters change no syntax).
  CompileError asWritten;
  bool valid = false;
  if (!given.extended && !given.utf) {
    valid = prepared.PatternCompiled();
    asWritten = prepared.PatternError();
  } else {
    valid = CRegexp::CompilesAsWritten(given.pattern, &asWritten);
  }
  if (!valid) {
    MessageBox(asWritten.message.empty() ? "Regexp error!" : "Regexp error!\r\n" + CompileErrorText("pattern", asWritten),
               "QM message");
    return StartResult::Refused;
  }
  if (!givenBuffer.IsValid()) {
    MessageBox(kBufferOverlapMessage, kQMendMessageCaption);
    return StartResult::Refused;
  }
  if (!given.searchOnly) {
    // A replacement that cannot be built would otherwise fail at the first accepted
    // occurrence, in the middle of a file.
    if (prepared.PatternCompiled() && !prepared.Replacement().valid) {
      MessageBox(kReplacementErrorMessage, "QM message");
      return StartResult::Refused;
    }
    if (!AskQuestion("Warning! You are about changing file/dir names\r\nand/or file contents. Sure?"))
      return StartResult::Declined;
  }
  if (!AskQuestion("Start search/replace?")) return StartResult::Declined;
  return RunPrepared() ? StartResult::Ran : StartResult::Failed;
}

void CRun::PushState() {
  views.ShowProcessAll(processAll != 0);
  views.ShowTotalFound(totalFound);
}

void CRun::EndRun() {
  running = false;
  processAll = 0;
  PushState();
  if (failures.empty()) views.ShowContextText(kProcessDone);
  else views.ShowContextText("Process done with " + NumberText(FailureCount()) + " errors, see report.");
}

void CRun::FolderChanged(int dir, const std::string& path) {
  if (!syncWrites) return;
  uint64_t dev = 0, ino = 0;
  if (!os::Identity(dir, dev, ino)) return;
  // Files of one folder come one after another: the last folder is the one to look at.
  if (!dirtyFolders.empty() && dirtyFolders.back().dev == dev && dirtyFolders.back().ino == ino) return;
  for (const CDirtyFolder& f : dirtyFolders)
    if (f.dev == dev && f.ino == ino) return;
  if (dirtyFolders.size() >= kFoldersPerFlush) FlushFolder();
  CDirtyFolder f;
  f.fd = os::Duplicate(dir);
  f.dev = dev;
  f.ino = ino;
  const std::string folderPath = DirectoryPart(WithoutTrailingSlashes(path));
  f.path = folderPath.empty() ? std::string(1, '.') : folderPath;
  if (f.fd) dirtyFolders.push_back(std::move(f));
}

void CRun::FlushFolder() {
  if (dirtyFolders.empty()) return;
  // The rename itself is atomic; the flush makes it durable, so that after a power loss the
  // folder does not show the old name or a lost file. The journal's records of the changes
  // reach the disk first, once for all the folders.
  if (Journal() && !journal->Sync()) JournalNotFlushed(errno);
  // Where one flush of a file system stands for the flush of each of its folders, the folders
  // there are flushed at once, and one of them on its own after it (which then costs little but
  // flushes the disk's cache where the file system's syncfs leaves that out, and is left out
  // where it does not).
  const size_t n = dirtyFolders.size();
  std::vector<bool> flushed(n, false);
  for (size_t k = 0; k < n; ++k) {
    if (flushed[k]) continue;
    const CDirtyFolder& f = dirtyFolders[k];
    size_t same = 0;
    for (size_t j = k; j < n; ++j) same += !flushed[j] && dirtyFolders[j].dev == f.dev;
    const bool together = same > 1 && os::SyncfsStandsForFsync(f.fd.Get()) && os::SyncFileSystem(f.fd.Get());
    for (size_t j = k; j < n; ++j) {
      if (flushed[j] || dirtyFolders[j].dev != f.dev) continue;
      // The renames are made, but a crash may still undo them: never a silent success.
      const bool own = !together || (j == k && !os::SyncfsFlushesDiskCache(f.fd.Get()));
      if (own && !os::SyncFolder(dirtyFolders[j].fd.Get())) {
        const int cause = errno;
        Report("folder flush error: " + dirtyFolders[j].path);
        Fail(FailureKind::Write, dirtyFolders[j].path,
             std::string("its changed entries could not be flushed to the disk: ") + std::strerror(cause));
      }
      flushed[j] = true;
    }
  }
  dirtyFolders.clear();
}

void CRun::JournalNotFlushed(int cause) {
  const std::string path = journal->StorePath() + "/" + journal->Id();
  Report("undo journal flush error: " + path);
  Fail(FailureKind::Write, path,
       std::string("the undo journal could not be flushed to the disk: ") + std::strerror(cause));
}

void CRun::Fail(FailureKind kind, const std::string& path, const std::string& cause) {
  failures.push_back({kind, path, cause});
  views.ShowFailure(path, cause);
}

bool CRun::RunItems(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  prepared.Prepare(given, givenBuffer);
  return RunPrepared();
}

bool CRun::RunPrepared() {
  const CSearchOptions& options = prepared.Options();
  const CBufferSettings& buffer = prepared.Buffer();
  running = true;
  processAll = processAllAtStart ? 1 : 0;
  skipItem = false;
  totalFound = 0;
  unaskedSincePump = 0;
  failures.clear();
  processedFiles.clear();
  plannedNames.clear();
  freedNames.clear();
  PushState();

  int count = items.Count();
  if (count < 0) count = 0;
  processedFiles.reserve(static_cast<size_t>(count));
  views.SetProgressRange(count);
  views.SetProgress(0);

  views.ClearReport();
  Report(kReportHeader);
  Report("Process started...");

  bool ready = buffer.IsValid() && prepared.Ready();
  if (ready) ready = window.Allocate(static_cast<size_t>(buffer.bufferSize), static_cast<size_t>(buffer.maxBufferSize));
  if (!ready) {
    window.Release();
    MessageBox("Initialization error!", kQMendMessageCaption);
    EndRun();
    Report("Error!");
    Report("Done.");
    return false;
  }

  // Started for every run, so that what it tells of the last run is of this one; a search
  // never makes a change and so never a journal folder.
  if (Journal()) journal->Start({options.pattern, options.replacement, ""}, syncWrites);
  lastPumpTick = os::TickMs();
  for (int i = 0; i < count && running;) {
    // One item left gains nothing from a worker, its recording would only cost, unless it is a
    // large file that several workers may search in parts. A run that flushes what it rewrites
    // takes a worker even for one thread: with the files written ahead of their turn, one flush
    // makes many of them durable.
    if ((jobs > 1 || FlushesTogether()) && processAll && options.inContent && !workersUnavailable &&
        (count - i > 1 || (jobs > 1 && MayShareOut() && LargeFile(items.At(i))))) {
      i = RunInParallel(i, count);
      continue;
    }
    RunItem(i++);
  }
  workers.reset();
  workersUnavailable = false;

  views.SetProgress(count);
  FlushFolder();
  const bool cancelled = !running;
  if (Journal() && !journal->Finish(totalFound, FailureCount(), cancelled)) JournalNotFlushed(errno);
  EndRun();
  Report("Total found: " + NumberText(totalFound));
  Report("Done.");
  views.RunEnded(totalFound, FailureCount(), cancelled);
  window.Release();
  return true;
}

void CRun::RunItem(int index) {
  const std::string item = items.At(index);
  const CItemOrigin origin = items.OriginAt(index);
  views.ShowCurrentItem(item);
  Report(item);
  RunPasses(item, origin);
  views.StepProgress();
  PumpIfDue();
}

void CRun::RunPasses(const std::string& item, const CItemOrigin& origin) {
  const CSearchOptions& options = prepared.Options();
  if (ContentOnlyItem(item)) {
    // The content pass learns the kind from its open; it asks for it only where the open
    // cannot tell (a stat less for every file).
    ProcessContent(item, origin, false);
  } else {
    const PathKind kind = GetPathKind(item);
    if (kind == PathKind::Missing && !item.empty()) {
      // Listed, but no longer there (or no longer reachable): say so rather than pass over it.
      int cause = errno;
      Report(kReadErrorLine);
      Fail(FailureKind::Read, item, std::strerror(cause ? cause : ENOENT));
    }
    if (options.inContent && kind == PathKind::File) ProcessContent(item, origin);
    if ((options.inFileNames && kind == PathKind::File) || (options.inDirNames && kind == PathKind::Folder))
      ProcessName(item, origin);
  }
}

bool CRun::ContentOnlyItem(const std::string& item) const {
  const CSearchOptions& options = prepared.Options();
  return options.inContent && !options.inFileNames && !options.inDirNames && !item.empty() &&
         item.size() <= kMaxPathLength && item.back() != '/' && !IsDotName(item.c_str());
}

CContentSettings CRun::ContentSettings() const {
  CContentSettings settings;
  settings.syncWrites = syncWrites;
  settings.skipBinary = skipBinary;
  settings.dryRun = dryRun;
  return settings;
}

// --- contents on several threads ---

bool CRun::MayRename(const std::string& path) const {
  const CSearchOptions& options = prepared.Options();
  // A dry run renames nothing: what later items find on the disk stays as it is.
  if (dryRun || !prepared.Replacing() || (!options.inFileNames && !options.inDirNames)) return false;
  CPathParts parts;
  SplitPath(WithoutTrailingSlashes(path), parts);
  Match m;
  // A search that gives up says nothing: the item is taken as one that may be renamed.
  return prepared.Pattern().Search(parts.name.data(), parts.name.size(), 0, kNone, m) != SearchResult::NoMatch;
}

bool CRun::MayShareOut() const {
  // A large file that is only searched may take several workers, when no match can cross the
  // line feeds its parts begin after. Shown occurrences are one at a time: none then.
  const CRegexp& pattern = prepared.Pattern();
  return !prepared.Replacing() && !prepared.Utf() && !views.WantsContext() && prepared.Prefilter().KeepsToLines() &&
         !pattern.UsesPreviousEnd() && !pattern.NeedsWholeSubject();
}

bool CRun::LargeFile(const std::string& path) const {
  struct stat st;
  return os::StatPath(path, st) && S_ISREG(st.st_mode) &&
         SharedOutBySize(static_cast<uint64_t>(st.st_size), prepared.Buffer().bufferSize);
}

int CRun::RunInParallel(int first, int count) {
  if (!workers) {
    CContentSettings settings = ContentSettings();
    settings.flushLater = FlushesTogether();
    // Only a large file's parts take workers beyond those for whole items.
    const int itemWorkers = std::min(jobs, itemJobs > 0 ? itemJobs : kItemWorkers);
    workers = std::make_unique<CContentWorkers>(prepared, settings, MayShareOut() ? jobs : std::min(itemWorkers, count - first),
                                                itemWorkers);
    if (workers->Count() == 0) {
      // No memory for a second window: the run goes on with its own, one item at a time.
      workers.reset();
      workersUnavailable = true;
      return first;
    }
  }
  const int most = workers->MostInFlight();
  std::deque<std::shared_ptr<CItemJob>> inFlight;
  int next = first, released = first, renamers = 0;
  // Anything a worker reads may be changed by an earlier item's rename: nothing after an item
  // that may be renamed is started before that item is released, as in a one-thread run.
  // Handed over in batches of half of what may be in flight, the workers woken once for each:
  // waking them costs this thread more than a small item, so it is done seldom; and the workers
  // have the other half to do while this thread waits (for a flush, say).
  const int low = std::max(1, most / 2);
  const bool shareOut = workers->Count() >= 2 && MayShareOut();
  std::vector<std::shared_ptr<CItemJob>> batch;
  auto dispatch = [&] {
    if (static_cast<int>(inFlight.size()) > low) return;
    while (running && next < count && renamers == 0 && static_cast<int>(inFlight.size()) < most) {
      auto job = std::make_shared<CItemJob>();
      job->position = next;
      job->path = items.At(next);
      job->origin = items.OriginAt(next);
      job->contentOnly = ContentOnlyItem(job->path);
      job->wantsContext = views.WantsContext();
      job->wantsPassed = views.WantsContentPassed();
      job->lineEndsOnly = views.PassedLineEndsSuffice();
      job->nearOnly = !job->lineEndsOnly && views.PassedBytesNearOccurrencesSuffice();
      job->renames = MayRename(job->path);
      job->mayShareOut = shareOut;
      job->journal = Journal();
      if (job->renames) ++renamers;
      batch.push_back(job);
      inFlight.push_back(std::move(job));
      ++next;
      // A long batch goes in pieces: the workers begin while the rest is made.
      if (static_cast<int>(batch.size()) >= kItemsPerHandOver) {
        workers->Submit(batch);
        batch.clear();
      }
    }
    if (!batch.empty()) workers->Submit(batch);
    batch.clear();
  };
  workers->ReleasesNext(first);
  dispatch();
  // "Process all !" switched off: the items not yet begun are asked one at a time again, on
  // this thread.
  while (!inFlight.empty() && running && processAll) {
    std::shared_ptr<CItemJob> job = std::move(inFlight.front());
    inFlight.pop_front();
    if (job->renames) --renamers;
    Release(*job);
    ++released;
    workers->ReleasesNext(released);
    dispatch();
  }
  // What was not released is dropped: its new contents are never placed.
  for (auto& job : inFlight) job->Abandon();
  if (!running) workers->Cancel();
  return released;
}

bool CRun::FlushesTogether() const { return syncWrites && !dryRun && prepared.Replacing(); }

void CRun::Release(CItemJob& job) {
  const CSearchOptions& options = prepared.Options();
  views.ShowCurrentItem(job.path);
  Report(job.path);
  if (!processAll && running) {
    // "Process all !" went off before anything of the item was shown: it is asked here, as a
    // one-thread run asks it; what the worker did is dropped.
    job.Abandon();
    job.WaitFinished();
    if (job.pass) job.pass->DropCommit();
    RunPasses(job.path, job.origin);
    views.StepProgress();
    PumpIfDue();
    return;
  }
  skipItem = false;
  CReplayState state;
  ReplayRecording(job, job.wantsContext, state);
  if (state.outcome == ReplayOutcome::Going && !job.parts.empty()) ReplayParts(job, state);
  switch (state.outcome) {
    case ReplayOutcome::Going:
      if (job.pass && job.pass->CommitPending()) {
        if (running && !skipItem) {
          // A new content whose flush was left to the workers' flusher waits for it here, the
          // front end still getting its events; the pass never places it unflushed.
          while (!job.AwaitFlushed(static_cast<int>(kPumpIntervalMs))) PumpIfDue();
          job.pass->CompleteCommit(*this);
        } else {
          // Cancelled or skipped while the item was shown: as the pass would have left it.
          job.WaitFinished();
          job.pass->DropCommit();
          Report("  file skipped.");
        }
      }
      break;
    case ReplayOutcome::Dropped:
    case ReplayOutcome::PartBroken:
      job.Abandon();
      job.WaitFinished();
      if (job.pass) job.pass->DropCommit();
      break;
    case ReplayOutcome::Stopped:
      // The user (or a view) ended the item at an occurrence: the worker went on past it.
      // The item is searched again on this thread up to that occurrence, to give what the pass
      // reports after it as a one-thread run gives it.
      job.Abandon();
      job.WaitFinished();
      if (job.pass) job.pass->DropCommit();
      Resume(job, state);
      break;
  }
  if (!job.contentOnly &&
      ((options.inFileNames && job.kind == PathKind::File) || (options.inDirNames && job.kind == PathKind::Folder)))
    ProcessName(job.path, job.origin);
  views.StepProgress();
  PumpIfDue();
}

void CRun::ReplayRecording(CItemJob& job, bool wantsContext, CReplayState& state) {
  CPassEvents batch;
  bool done = false;
  while (!done) {
    done = job.Take(batch, static_cast<int>(kPumpIntervalMs));
    for (const CPassEvent& e : batch.events) {
      Replay(e, batch.arena, wantsContext, state);
      if (state.outcome != ReplayOutcome::Going) return;
    }
    if (!done) PumpIfDue();
    if (!running) workers->Cancel();
  }
}

void CRun::ReplayParts(CItemJob& job, CReplayState& state) {
  CPassEnd last = job.ending;
  size_t k = 0;
  bool broken = false;
  for (; k < job.parts.size() && last.kind == CPassEnd::Kind::Boundary; ++k) {
    CItemJob& part = *job.parts[k];
    // The part gives what the whole file gives when the search before it stopped where the
    // part's own began (or before: nothing begins between).
    if (last.resumeAt > part.part.start || (last.resumeAt == part.part.start && last.notEmptyAtStart)) {
      broken = true;
      break;
    }
    state.inPart = true;
    ReplayRecording(part, false, state);
    state.inPart = false;
    if (state.outcome == ReplayOutcome::PartBroken) {
      state.outcome = ReplayOutcome::Going;
      broken = true;
      break;
    }
    if (state.outcome != ReplayOutcome::Going) return;  // stopped at an occurrence: the caller resumes
    last = part.ending;
  }
  for (size_t rest = k; rest < job.parts.size(); ++rest) job.parts[rest]->Abandon();
  if (!broken) {
    ReportContentEnd(*this, job.path, state.occurrences, false, last);
    return;
  }
  // The rest of the file is searched here, from where the search stands, as one pass would.
  CContentPass tail(prepared, ContentSettings(), window, *this);
  CPassRange range;
  range.start = last.resumeAt;
  range.passedFrom = job.parts[k]->part.start;
  range.notEmptyAtStart = last.notEmptyAtStart;
  range.claim = false;
  range.foundBefore = state.occurrences;
  tail.SetRange(range);
  tail.Run(job.path, job.origin, true);
}

void CRun::Resume(const CItemJob& job, const CReplayState& state) {
  CItemJob again;
  again.AskAs(job);
  again.StopAt(state.occurrences, state.decision, state.cancelled, state.skipped);
  const std::atomic<bool> cancelled{false};
  again.Work(prepared, ContentSettings(), window, nullptr, cancelled);
  CPassEvents rest;
  again.Take(rest, 0);
  CReplayState tail;
  for (const CPassEvent& e : rest.events) {
    Replay(e, rest.arena, job.wantsContext, tail);
    if (tail.outcome != ReplayOutcome::Going) break;
  }
  // A stopped pass leaves nothing to place; a later stop in the tail cannot happen (it holds no
  // occurrence).
  if (again.pass) again.pass->DropCommit();
}

void CRun::Replay(const CPassEvent& e, const std::string& arena, bool wantsContext, CReplayState& state) {
  const char* bytes = arena.data() + e.at;
  switch (e.kind) {
    case CPassEvent::Kind::Report:
      // A later part reports only when it could not search the file its first part saw.
      if (state.inPart) {
        state.outcome = ReplayOutcome::PartBroken;
        return;
      }
      if (views.TakesReportLines()) Report(std::string(bytes, e.size));
      return;
    case CPassEvent::Kind::Fail:
      if (state.inPart) {
        state.outcome = ReplayOutcome::PartBroken;
        return;
      }
      Fail(e.failure, std::string(bytes, e.size), arena.substr(e.secondAt, e.secondSize));
      return;
    case CPassEvent::Kind::Passed:
      views.ContentPassed(bytes, e.size, e.offset);
      return;
    case CPassEvent::Kind::LineEnds:
      views.LineEndsPassed(e.offset, e.size, e.inode);
      return;
    case CPassEvent::Kind::Skipped:
      views.ContentSkipped(e.offset, e.size, e.inode);
      return;
    case CPassEvent::Kind::Claim:
      if (state.inPart) {
        if (e.offset != state.dev || e.inode != state.ino) state.outcome = ReplayOutcome::PartBroken;
        return;
      }
      state.dev = e.offset;
      state.ino = e.inode;
      // The earlier item wins, as in a one-thread run: the rest of this one never happened.
      if (processedFiles.insert({e.offset, e.inode}).second) return;
      Report(kAlreadyProcessedLine);
      state.outcome = ReplayOutcome::Dropped;
      return;
    case CPassEvent::Kind::Occurrence: {
      ++state.occurrences;
      CountOccurrence();
      views.ContentOccurrence(bytes, e.size, e.offset, e.start, e.length);
      Decision decision = Decision::Accept;
      if (!e.shown) {
        decision = running ? Decision::Skip : Decision::Cancel;
      } else {
        if (e.hasReplacement) views.OccurrenceReplacement(replayText.assign(arena, e.thirdAt, e.thirdSize));
        // As ShowContentOccurrence and WaitForDecision with everything processed unasked: an
        // item whose replay began is processed whole even when "Process all !" goes off
        // meanwhile.
        auto wait = [&] {
          PumpIfDue();
          return !running ? Decision::Cancel : skipItem ? Decision::SkipItem : Decision::Accept;
        };
        if (!wantsContext) {
          if (running && processAll && ++unaskedSincePump < kUnaskedPerClockRead) {
            decision = Decision::Accept;
          } else {
            unaskedSincePump = 0;
            decision = wait();
          }
        } else {
          if (e.hasContext) views.ShowContext(replayText.assign(arena, e.secondAt, e.secondSize), e.selFrom, e.selTo);
          decision = wait();
        }
        if (e.hasReplacement) Decided(decision);
      }
      if (decision == Decision::SkipItem || decision == Decision::Cancel || !running || skipItem) {
        state.outcome = ReplayOutcome::Stopped;
        state.decision = decision;
        state.cancelled = !running;
        state.skipped = skipItem;
      }
      return;
    }
  }
}

int CRun::ProcessContent(const std::string& path, const CItemOrigin& origin, bool knownFile) {
  if (!window.Allocated() || !prepared.Ready()) return 0;  // no run prepared
  skipItem = false;
  CContentPass pass(prepared, ContentSettings(), window, *this);
  return pass.Run(path, origin, knownFile);
}

int CRun::ProcessName(const std::string& path, const CItemOrigin& origin) {
  skipItem = false;
  CNamePass pass(prepared, *this);
  return pass.Run(path, origin);
}

// --- showing occurrences ---

void CRun::PumpNow() {
  lastPumpTick = os::TickMs();
  PumpMessage();
}

void CRun::PumpIfDue() {
  if (os::TickMs() - lastPumpTick >= kPumpIntervalMs) PumpNow();
}

void CRun::CountOccurrence() {
  ++totalFound;
  views.ShowTotalFound(totalFound);
}

Decision CRun::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                                 bool show, const std::string* replacement) {
  CountOccurrence();
  views.ContentOccurrence(data, dataLength, offset, start, length);
  if (!show) return running ? Decision::Skip : Decision::Cancel;
  if (!replacement) return ShowContentOccurrence(data, dataLength, start, length);
  views.OccurrenceReplacement(*replacement);
  return Decided(ShowContentOccurrence(data, dataLength, start, length));
}

Decision CRun::NameOccurrence(const std::string& name, size_t start, size_t length, const std::string* replacement) {
  CountOccurrence();
  views.NameOccurrence(name, start, length);
  if (!replacement) return ShowNameOccurrence(name, start, length);
  views.OccurrenceReplacement(*replacement);
  return Decided(ShowNameOccurrence(name, start, length));
}

Decision CRun::Decided(Decision decision) {
  // Skipping the item or cancelling leaves the item as it was: no occurrence of it is decided.
  if (decision == Decision::Accept || decision == Decision::Skip) views.OccurrenceDecided(decision == Decision::Accept);
  return decision;
}

Decision CRun::ShowContentOccurrence(const char* text, size_t textLength, size_t s, size_t length) {
  // The context is built only for a view that shows it now: in a run that nobody watches it
  // would be a copy per match for nothing.
  if (!views.WantsContext()) {
    if (running && processAll && ++unaskedSincePump < kUnaskedPerClockRead) return Decision::Accept;
    unaskedSincePump = 0;
    return WaitForDecision();
  }
  std::string context;
  size_t selFrom = 0, selTo = 0;
  if (OccurrenceContext(text, textLength, s, length, prepared.Utf(), context, selFrom, selTo))
    views.ShowContext(context, selFrom, selTo);
  return WaitForDecision();
}

Decision CRun::ShowNameOccurrence(const std::string& name, size_t s, size_t length) {
  std::string text;
  if (!prepared.Options().searchOnly) text += "\r\n\r\nReplace this occurence?\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n\r\n";
  size_t p = text.size();
  text += name;
  text += "\r\n\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine;
  views.ShowContext(text, p + s, p + s + length);
  return WaitForDecision();
}

Decision CRun::WaitForDecision() {
  if (running && !processAll) {
    const Decision decision = views.AwaitDecision();
    if (decision == Decision::Cancel) CancelRun();
    if (!running) return Decision::Cancel;
    // "Process all !" while it waited takes this occurrence too.
    return processAll ? Decision::Accept : decision;
  }
  // Even without waiting, the front end gets its events now and then.
  PumpIfDue();
  if (!running) return Decision::Cancel;
  if (skipItem) return Decision::SkipItem;
  return Decision::Accept;
}

bool CRun::PlanRename(int folder, const std::string& entry, const std::string& newName) {
  uint64_t dev = 0, ino = 0;
  if (!os::Identity(folder, dev, ino)) return false;
  const CFolderEntry target{dev, ino, newName}, source{dev, ino, entry};
  struct stat st;
  // As the rename that never replaces an entry: taken is what is there now and not freed by an
  // earlier rename of this run, or what an earlier rename would have taken.
  const bool there = os::StatAt(folder, newName, st) && freedNames.count(target) == 0;
  if (there || plannedNames.count(target) > 0) {
    errno = EEXIST;
    return false;
  }
  plannedNames.erase(source);
  freedNames.insert(source);
  plannedNames.insert(target);
  freedNames.erase(target);
  return true;
}

}  // namespace qm
