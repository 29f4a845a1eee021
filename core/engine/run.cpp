#include "engine/run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>

#include "engine/content_workers.h"
#include "engine/name_pass.h"
#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/closer.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

namespace {

constexpr const char* kReportHeader =
    "------------------------------------------------------------------   Report   "
    "------------------------------------------------------------------";
constexpr const char* kProcessDone = "Process done, see report.";

const std::string kColonLine(36, ':');

// A run that shows nobody its occurrences reads the clock only every so many of them.
constexpr unsigned kUnaskedPerClockRead = 256;

}  // namespace

CRun::CRun(IItemSource& itemSource, IRunDisplay& runDisplay, IRunEvents& runEvents)
    : items(itemSource), display(runDisplay), events(runEvents) {}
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

const CRunRefusal& CRun::Prepare(const CRunSettings& settings) {
  prepared.Prepare(settings.search, settings.buffer, settings.purpose);
  wants = settings.views;
  jobs = DecideJobs(settings.jobs, settings.itemJobs);
  flush = settings.flush;
  leaveBinaryUnchanged = settings.leaveBinaryUnchanged;
  journal = settings.journal;
  acceptAllAtStart = settings.acceptAllAtStart;
  // Decided once: the order of what is printed is then the list's whichever thread makes it.
  const bool nobodyShown = wants.context == CViewWants::Context::Never && !wants.reportLines;
  // A dry run's diff needs no decision where every occurrence is accepted unasked.
  const bool undecided = prepared.RunPurpose() == Purpose::Search ||
                         (prepared.RunPurpose() == Purpose::DryRun && acceptAllAtStart);
  workerFormats = undecided && nobodyShown ? settings.formats : nullptr;
  // An empty list is refused: a list still being made is waited for until its first item.
  const int count = items.WaitFor(0, IItemSource::kNoWaitLimit) == ItemArrival::Here ? items.Count() : 0;
  refusal = CheckRun(prepared, count, true);
  refusalAtStart = refusal.kind == RefusalKind::PatternWithLetters ? CheckRun(prepared, count, false) : refusal;
  return refusal;
}

StartResult CRun::Start() {
  if (refusalAtStart.kind == RefusalKind::NotPrepared) return StartResult::Refused;
  if (!refusalAtStart.Ready()) {
    MessageBox(refusalAtStart.text, refusalAtStart.caption);
    return StartResult::Refused;
  }
  if (prepared.Replacing() &&
      !AskQuestion("Warning! You are about changing file/dir names\r\nand/or file contents. Sure?"))
    return StartResult::Declined;
  if (!AskQuestion("Start search/replace?")) return StartResult::Declined;
  return RunPrepared() ? StartResult::Ran : StartResult::Failed;
}

void CRun::PushState() {
  display.ShowProcessAll(processAll);
  display.ShowTotalFound(totalFound);
}

void CRun::EndRun() {
  running = false;
  processAll = false;
  PushState();
  if (failures.empty()) display.ShowContextText(kProcessDone);
  else display.ShowContextText("Process done with " + NumberText(FailureCount()) + " errors, see report.");
}

void CRun::Fail(FailureKind kind, const std::string& path, const std::string& cause) {
  failures.push_back({kind, path, cause});
  display.ShowFailure(path, cause);
}

void CRun::BeginRun(int count) {
  running = true;
  processAll = acceptAllAtStart;
  skipItem = false;
  totalFound = 0;
  unaskedSincePump = 0;
  failures.clear();
  processedFiles.Clear();
  plannedNames.clear();
  freedNames.clear();
  renamedItems.clear();
  folders.Begin(flush);
  PushState();

  processedFiles.Reserve(static_cast<size_t>(count));
  progressRange = count;
  display.SetProgressRange(count);
  display.SetProgress(0);

  display.ClearReport();
  Report(kReportHeader);
  Report("Process started...");
}

bool CRun::RunPrepared() {
  const CSearchOptions& options = prepared.Options();
  const CBufferSettings& buffer = prepared.Buffer();
  const int count = std::max(items.Count(), 0);
  BeginRun(count);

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
  if (Journal()) {
    journal->Start({options.pattern, options.replacement, ""}, flush == FlushPolicy::Durable);
    journal->SetLeftoverName(kTempFileName);
  }
  lastPumpTick = os::TickMs();
  for (int i = 0; running && ItemThere(i, i);) {
    if (GoesParallel(i)) {
      i = RunInParallel(i);
      continue;
    }
    RunItem(i++);
  }
  workers.reset();
  workersUnavailable = false;

  display.SetProgress(items.Count());
  folders.Flush();
  const bool cancelled = !running;
  if (Journal() && !journal->Finish(totalFound, FailureCount(), cancelled)) JournalNotFlushed(*this, *journal, errno);
  // The old files the run freed are gone before it ends.
  os::FinishBackgroundCloses();
  EndRun();
  Report("Total found: " + NumberText(totalFound));
  Report("Done.");
  events.RunEnded(totalFound, FailureCount(), cancelled);
  window.Release();
  return true;
}

bool CRun::GoesParallel(int index) {
  // One item left gains nothing from a worker, its recording would only cost, unless it is a
  // large file that several workers may search in parts. A run that flushes what it rewrites
  // takes a worker even for one thread: with the files written ahead of their turn, one flush
  // makes many of them durable.
  const bool many = jobs.jobs > 1;
  return (many || FlushesTogether(flush, prepared)) && processAll && prepared.Options().inContent &&
         !workersUnavailable && (ItemThere(index + 1, index) || (many && MayShareOut() && LargeFile(items.At(index))));
}

void CRun::RunItem(int index) {
  const std::string item = items.At(index);
  const CItemOrigin origin = items.OriginAt(index);
  display.ShowCurrentItem(item);
  Report(item);
  RunPasses(item, origin);
  display.StepProgress();
  PumpIfDue();
}

bool CRun::GivesPathLineOnly(const std::string& item) const {
  if (IsDotName(item.c_str())) return true;
  if (renamedItems.empty()) return false;
  // Each folder above the item is looked up, not each renamed item compared: a run may rename
  // many thousands of files.
  const std::string_view text(item);
  bool below = false;
  for (size_t slash = text.find('/', 1); slash != std::string_view::npos && !below; slash = text.find('/', slash + 1))
    below = slash + 1 < text.size() && renamedItems.find(text.substr(0, slash)) != renamedItems.end();
  if (!below) return false;
  // A dry run renamed nothing: what the real run would no longer find is still there.
  if (prepared.DryRun()) return true;
  const int cause = errno;
  struct stat st;
  const bool gone = !os::StatPath(WithoutTrailingSlashes(item), st);
  errno = cause;
  return gone;
}

void CRun::RunPasses(const std::string& item, const CItemOrigin& origin) {
  const CSearchOptions& options = prepared.Options();
  if (GivesPathLineOnly(item)) return;
  if (ContentOnlyItem(item)) {
    // The content pass learns the kind from its open; it asks for it only where the open
    // cannot tell (a stat less for every file).
    ProcessContent(item, origin, false);
  } else {
    const PathKind kind = ItemKind(item, origin);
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
  // A path deeper than the system takes is opened through its folder, as any other is when the
  // quick open cannot tell.
  return options.inContent && !options.inFileNames && !options.inDirNames && !item.empty() &&
         item.back() != '/' && !IsDotName(item.c_str());
}

CContentSettings CRun::ContentSettings() const {
  CContentSettings settings;
  settings.syncWrites = flush == FlushPolicy::Durable;
  settings.leaveBinaryUnchanged = leaveBinaryUnchanged;
  return settings;
}

bool CRun::ContextWanted() const {
  switch (wants.context) {
    case CViewWants::Context::Always:
      return true;
    case CViewWants::Context::WhenAsked:
      return running && !processAll;
    case CViewWants::Context::Never:
      return false;
  }
  return true;
}

// --- contents on several threads ---

bool CRun::MayRename(const std::string& path) const {
  const CSearchOptions& options = prepared.Options();
  // A dry run renames nothing: what later items find on the disk stays as it is.
  if (prepared.DryRun() || !prepared.Replacing() || (!options.inFileNames && !options.inDirNames)) return false;
  const std::string name = ItemName(path);
  Match m;
  // A search that gives up says nothing: the item is taken as one that may be renamed.
  return prepared.Pattern().Search(name.data(), name.size(), 0, kNone, m) != SearchResult::NoMatch;
}

bool CRun::MayShareOut() const {
  // A large file that is only searched may take several workers, when no match can cross the
  // line feeds its parts begin after. Shown occurrences are one at a time: none then.
  const CRegexp& pattern = prepared.Pattern();
  return !prepared.Replacing() && !prepared.Utf() && !ContextWanted() && prepared.Prefilter().KeepsToLines() &&
         !pattern.UsesPreviousEnd() && !pattern.NeedsWholeSubject();
}

bool CRun::LargeFile(const std::string& path) const {
  struct stat st;
  return os::StatPath(path, st) && S_ISREG(st.st_mode) &&
         SharedOutBySize(static_cast<uint64_t>(st.st_size), prepared.Buffer().bufferSize);
}

bool CRun::HaveWorkers(int first) {
  if (workers) return true;
  CContentSettings settings = ContentSettings();
  settings.flushLater = FlushesTogether(flush, prepared);
  // Only a large file's parts take workers beyond those for whole items.
  const int itemWorkers = jobs.itemJobs;
  workers = std::make_unique<CContentWorkers>(prepared, settings,
                                              MayShareOut() ? jobs.jobs : ItemsAhead(first, itemWorkers),
                                              itemWorkers, workerFormats);
  if (workers->Count() > 0) return true;
  // No memory for a second window: the run goes on with its own, one item at a time.
  workers.reset();
  workersUnavailable = true;
  return false;
}

std::shared_ptr<CItemJob> CRun::JobFor(int index, bool shareOut) {
  auto job = std::make_shared<CItemJob>();
  job->position = index;
  job->path = items.At(index);
  job->origin = items.OriginAt(index);
  job->goneWithFolder = GivesPathLineOnly(job->path);
  job->contentOnly = ContentOnlyItem(job->path);
  job->wantsContext = ContextWanted();
  job->wantsPassed = wants.contentPassed;
  job->lineEndsOnly = wants.lineEndsSuffice;
  job->nearOnly = !job->lineEndsOnly && wants.nearOccurrencesSuffice;
  // Only a search may leave the rest of a file unread: a replacing run must finish the file.
  job->firstOnly = wants.firstOccurrenceSuffices && prepared.Options().searchOnly;
  job->renames = MayRename(job->path);
  job->mayShareOut = shareOut;
  job->formatOnWorker = workerFormats && job->contentOnly;
  job->journal = Journal();
  return job;
}

int CRun::RunInParallel(int first) {
  if (!HaveWorkers(first)) return first;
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
    // The list may still grow: its next item is waited for only while nothing is in flight.
    while (running && renamers == 0 && static_cast<int>(inFlight.size()) < most &&
           ItemThere(next, released, inFlight.empty())) {
      std::shared_ptr<CItemJob> job = JobFor(next, shareOut);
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
  CReplay replay(prepared, ContentSettings(), window, *workers, *this, workerFormats);
  workers->ReleasesNext(first);
  dispatch();
  // "Process all !" switched off: the items not yet begun are asked one at a time again, on
  // this thread.
  while (!inFlight.empty() && running && processAll) {
    std::shared_ptr<CItemJob> job = std::move(inFlight.front());
    inFlight.pop_front();
    if (job->renames) --renamers;
    replay.Release(*job);
    ++released;
    workers->ReleasesNext(released);
    dispatch();
  }
  // What was not released is dropped: its new contents are never placed.
  for (auto& job : inFlight) job->Abandon();
  if (!running) workers->Cancel();
  return released;
}

// --- the items as they come ---

bool CRun::ItemThere(int index, int done, bool wait) {
  for (;;) {
    switch (items.WaitFor(index, wait ? static_cast<int>(kPumpIntervalMs) : 0)) {
      case ItemArrival::Here:
        if (index >= progressRange) GrowProgress(done);
        return true;
      case ItemArrival::Beyond:
        if (items.Count() != progressRange) GrowProgress(done);
        return false;
      case ItemArrival::Pending:
        if (!wait) return false;
        // The front end's events go on while the list is being made (a cancel among them).
        PumpNow();
        if (!running) return false;
        break;
    }
  }
}

int CRun::ItemsAhead(int first, int most) {
  int n = 0;
  while (n < most && ItemThere(first + n, first)) ++n;
  return n;
}

void CRun::GrowProgress(int done) {
  progressRange = items.Count();
  display.SetProgressRange(progressRange);
  display.SetProgress(done);
}

// --- the passes on this thread ---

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
  display.ShowTotalFound(totalFound);
}

bool CRun::TakenWithoutClock() {
  if (running && processAll && ++unaskedSincePump < kUnaskedPerClockRead) return true;
  unaskedSincePump = 0;
  return false;
}

Decision CRun::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                                 bool show, const std::string* replacement) {
  CountOccurrence();
  if (!show) events.ContentBinary();
  events.ContentOccurrence(data, dataLength, offset, start, length);
  if (!show) return running ? Decision::Skip : Decision::Cancel;
  if (!replacement) return ShowContentOccurrence(data, dataLength, start, length);
  events.OccurrenceReplacement(*replacement);
  return Decided(ShowContentOccurrence(data, dataLength, start, length));
}

Decision CRun::NameOccurrence(const std::string& name, size_t start, size_t length, const std::string* replacement) {
  CountOccurrence();
  events.NameOccurrence(name, start, length);
  if (!replacement) return ShowNameOccurrence(name, start, length);
  events.OccurrenceReplacement(*replacement);
  return Decided(ShowNameOccurrence(name, start, length));
}

Decision CRun::Decided(Decision decision) {
  // Skipping the item or cancelling leaves the item as it was: no occurrence of it is decided.
  if (decision == Decision::Accept || decision == Decision::Skip) events.OccurrenceDecided(decision == Decision::Accept);
  return decision;
}

Decision CRun::ShowContentOccurrence(const char* buffer, size_t bufferLength, size_t s, size_t length) {
  // The context is built only for a view that shows it now: in a run that nobody watches it
  // would be a copy per match for nothing.
  if (!ContextWanted()) return TakenWithoutClock() ? Decision::Accept : WaitForDecision();
  std::string context;
  size_t selFrom = 0, selTo = 0;
  if (OccurrenceContext(buffer, bufferLength, s, length, prepared.Utf(), context, selFrom, selTo))
    display.ShowContext(context, selFrom, selTo);
  return WaitForDecision();
}

Decision CRun::ShowNameOccurrence(const std::string& name, size_t s, size_t length) {
  std::string text;
  if (prepared.Replacing()) text += "\r\n\r\nReplace this occurence?\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n\r\n";
  size_t p = text.size();
  text += name;
  text += "\r\n\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine;
  display.ShowContext(text, p + s, p + s + length);
  return WaitForDecision();
}

Decision CRun::WaitForDecision() {
  if (running && !processAll) {
    const Decision decision = display.AwaitDecision();
    if (decision == Decision::Cancel) CancelRun();
    if (decision == Decision::AcceptAll) processAll = true;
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
