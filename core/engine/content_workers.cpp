#include "engine/content_workers.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/run_views.h"
#include "platform/closer.h"
#include "platform/posix.h"

namespace qm {

namespace {

// A worker hands its events over in batches of about this size: one lock per batch, not per
// occurrence.
constexpr size_t kBatchBytes = 64 * 1024;
// Descriptors left to the run's own thread and the front end, and the old files' closes.
constexpr long kDescriptorsKept = 64 + os::kClosingsHeld;
// The most an item in flight holds at once: its folder, the file, the new content and a decoded
// text.
constexpr long kDescriptorsPerItem = 4;
// The most whole items a worker takes from the queue at once.
constexpr size_t kItemsTakenAtOnce = 8;

}  // namespace

bool OccurrenceContext(const char* text, size_t textLength, size_t s, size_t length, bool utf, std::string& context,
                       size_t& selFrom, size_t& selTo) {
  size_t from = s > kContextWidth ? s - kContextWidth : 0;
  size_t to = s + length + kContextWidth;
  if (textLength > 0 && to > textLength - 1) to = textLength - 1;
  if (utf && text) {
    // The window's edges stay off the middle of a character, which would show as stray bytes.
    auto inside = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    for (int k = 0; k < 3 && from < s && inside(from); ++k) ++from;
    for (int k = 0; k < 3 && to + 1 < textLength && to + 1 > s + length && inside(to + 1); ++k) ++to;
  }
  if (!text || textLength == 0 || from > to) return false;
  context.assign(text + from, to - from + 1);
  selFrom = s - from;
  selTo = s + length - from;
  return true;
}

// --- the recordings' room ---

void CRecordingRoom::Remove(size_t bytes) {
  if (bytes == 0) return;
  const size_t now = held.fetch_sub(bytes) - bytes;
  // A waiter counts itself under the lock before it looks at held: either it sees this, or it
  // is asleep before the lock is had here.
  if (now <= most && waiting.load() > 0) {
    std::lock_guard<std::mutex> guard(lock);
    freed.notify_all();
  }
}

void CRecordingRoom::WaitForRoom(int position) {
  std::unique_lock<std::mutex> guard(lock);
  ++waiting;
  freed.wait(guard, [&] { return held.load() <= most || woken.load() || position <= next.load(); });
  --waiting;
}

void CRecordingRoom::ReleasesNext(int position) {
  next.store(position);
  // As in Remove: a waiter counts itself under the lock before it looks at next.
  if (waiting.load() > 0) {
    std::lock_guard<std::mutex> guard(lock);
    freed.notify_all();
  }
}

void CRecordingRoom::Wake() {
  woken = true;
  std::lock_guard<std::mutex> guard(lock);
  freed.notify_all();
}

// --- the job, on the worker's side ---

void CItemJob::WaitForRoom() {
  if (recordings && recordings->Full()) recordings->WaitForRoom(position);
}

size_t CItemJob::Keep(const char* bytes, size_t length) {
  const size_t at = local.arena.size();
  local.arena.append(bytes, length);
  return at;
}

void CItemJob::Push(const CPassEvent& e) {
  if (!Recording()) {
    local.arena.resize(e.at);
    return;
  }
  local.events.push_back(e);
  if (local.Bytes() >= kBatchBytes) Publish(false);
}

void CItemJob::Publish(bool last) {
  std::unique_lock<std::mutex> guard(lock);
  const size_t before = shared.Bytes();
  if (shared.Empty()) {
    std::swap(shared, local);
  } else {
    const size_t base = shared.arena.size();
    shared.arena += local.arena;
    for (CPassEvent e : local.events) {
      e.at += base;
      e.secondAt += base;
      e.thirdAt += base;
      shared.events.push_back(e);
    }
  }
  local.Clear();
  if (recordings) {
    const size_t after = shared.Bytes();
    if (after >= before) recordings->Add(after - before);
    else recordings->Remove(before - after);
  }
  if (last) {
    finished = true;
    if (flushOwed) flush = Flush::Owed;
  }
  changed.notify_all();
  // A recording that the run does not take yet holds the worker here: its memory stays bounded.
  if (stopAt > 0) return;
  const size_t cap = isPart ? kPartRecordingCap : kRecordingCap;
  changed.wait(guard, [&] { return last || shared.Bytes() < cap || !Running(); });
}

CItemJob::~CItemJob() {
  if (recordings) recordings->Remove(shared.Bytes());
  if (isPart && pool) pool->PartDone();
}

void CItemJob::AskAs(const CItemJob& other) {
  path = other.path;
  origin = other.origin;
  contentOnly = other.contentOnly;
  wantsContext = other.wantsContext;
  wantsPassed = other.wantsPassed;
  lineEndsOnly = other.lineEndsOnly;
  nearOnly = other.nearOnly;
  journal = other.journal;
}

uint64_t CItemJob::ShareOut(int fd, uint64_t size) {
  if (!mayShareOut || !pool || !SharedOutBySize(size, bufferBytes)) return UINT64_MAX;
  const uint64_t most =
      std::min<uint64_t>(static_cast<uint64_t>(pool->Count()), size / (kPartBuffers * bufferBytes));
  if (most < 2) return UINT64_MAX;
  // Each part begins after a line feed, near an even share of the file: no match crosses a
  // line feed when the run shares out, so no match is cut. A share without a line feed within
  // reach goes with the part before.
  constexpr uint64_t kReach = 64 * 1024;
  std::vector<uint64_t> cuts;
  char probe[4096];
  for (uint64_t k = 1; k < most; ++k) {
    const uint64_t near = size * k / most;
    if (!cuts.empty() && near < cuts.back()) continue;
    for (uint64_t at = near; at < near + kReach && at < size;) {
      const long got = os::ReadAt(fd, probe, sizeof probe, at);
      if (got <= 0) break;
      if (const void* feed = std::memchr(probe, '\n', static_cast<size_t>(got))) {
        const uint64_t cut = at + static_cast<uint64_t>(static_cast<const char*>(feed) - probe) + 1;
        if (cut < size && (cuts.empty() || cut > cuts.back())) cuts.push_back(cut);
        break;
      }
      at += static_cast<uint64_t>(got);
    }
  }
  if (cuts.empty() || !pool->TakePartRoom(static_cast<int>(cuts.size()))) return UINT64_MAX;
  std::shared_ptr<CPartLines> lines = PartsFormat(fd, cuts);
  if (format && !lines) {
    // Its later parts' output depends on more than their line numbers: the run's thread
    // formats the file, and what the format made at its claim is dropped. The run's thread
    // learns it from the recording's first batch, which this ends.
    format = nullptr;
    CPassEvent e;
    e.kind = CPassEvent::Kind::Unformatted;
    Push(e);
    Publish(false);
  }
  std::vector<std::shared_ptr<CItemJob>> made;
  for (size_t k = 0; k < cuts.size(); ++k) {
    auto job = std::make_shared<CItemJob>();
    job->AskAs(*this);
    job->contentOnly = true;
    job->isPart = true;
    // Not in AskAs: an item searched again up to an occurrence stops where it is told.
    job->firstOnly = firstOnly;
    // A part's first lines may be the context of the last occurrence of the part before: they
    // pass whole, as the lines after an item's start do.
    job->pool = pool;
    job->part.start = job->part.passedFrom = cuts[k];
    job->part.end = k + 1 < cuts.size() ? cuts[k + 1] : UINT64_MAX;
    job->part.reportEnd = false;
    job->lastOccurrence = cuts[k];
    job->formatOnWorker = lines != nullptr;
    job->partLines = lines;
    job->partIndex = k;
    made.push_back(std::move(job));
  }
  {
    std::lock_guard<std::mutex> guard(lock);
    parts = made;
    partLines = lines;
  }
  pool->SubmitFirst(made);
  return cuts.front();
}

std::shared_ptr<CPartLines> CItemJob::PartsFormat(int fd, const std::vector<uint64_t>& cuts) {
  // Each part then copies only what is printed, and the run's thread only writes it.
  if (!format || !format->FormatsInParts()) return nullptr;
  os::CFd own = os::Duplicate(fd);
  if (!own) return nullptr;
  return std::make_shared<CPartLines>(std::move(own), cuts);
}

void CItemJob::LearnPartLine() {
  partLine = partLines ? partLines->LineAt(partIndex) : 0;
  if (partLine > 0) return;
  // A share before it could not be read: the file is not what its parts were cut from.
  format = nullptr;
  CPassEvent e;
  e.kind = CPassEvent::Kind::Unformatted;
  Push(e);
}

bool CItemJob::Running() const {
  if (stopAt > 0 && seen >= stopAt && cancelAfterStop) return false;
  return !cancel->load(std::memory_order_relaxed) && !abandoned.load();
}

bool CItemJob::ItemSkipRequested() const {
  return formatStopped || (firstOnly && seen > 0) || (stopAt > 0 && seen >= stopAt && skipAfterStop);
}

void CItemJob::StopAt(int occurrence, Decision decision, bool cancelledAfter, bool skippedAfter) {
  stopAt = occurrence;
  stopDecision = decision;
  cancelAfterStop = cancelledAfter;
  skipAfterStop = skippedAfter;
}

void CItemJob::Report(const std::string& line) {
  // A run that formats on the workers shows no report lines. (A later part reports only when it
  // could not search the file: the run's thread then takes none of it.)
  if (format && !isPart) return;
  FlushHeld();
  CPassEvent e;
  e.kind = CPassEvent::Kind::Report;
  e.at = Keep(line.data(), line.size());
  e.size = line.size();
  Push(e);
}

void CItemJob::Fail(FailureKind failureKind, const std::string& failedPath, const std::string& cause) {
  FlushHeld();
  if (format && !isPart) {
    // Its output goes out before the failure is named on standard error, as on the run's thread.
    FormatBegin();
    format->Failure(failedPath, cause);
    Collect(true);
  }
  CPassEvent e;
  e.kind = CPassEvent::Kind::Fail;
  e.failure = failureKind;
  e.at = Keep(failedPath.data(), failedPath.size());
  e.size = failedPath.size();
  e.secondAt = Keep(cause.data(), cause.size());
  e.secondSize = cause.size();
  Push(e);
}

Decision CItemJob::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start,
                                     size_t length, bool show, const std::string* replacement) {
  ++seen;
  if (format) {
    FormatBegin();
    if (!show) format->ContentBinary();
    format->ContentOccurrence(data, dataLength, offset, start, length);
    if (show && replacement) {
      format->OccurrenceReplacement(*replacement);
      format->OccurrenceDecided(true);
    }
    Collect(false);
    CPassEvent e;
    e.kind = CPassEvent::Kind::Occurrence;
    e.shown = show;
    Push(e);
    if (!Running()) return Decision::Cancel;
    return show ? Decision::Accept : Decision::Skip;
  }
  if (stopAt > 0 && seen <= stopAt) {
    // Given to the views already, by the first run of the item.
    lastOccurrence = offset + start;
    lastOccurrenceByte = lastOccurrence + (length > 0 ? length - 1 : 0);
    NearFrom(offset + start + length);
    if (seen == stopAt) return stopDecision;
    return show ? Decision::Accept : Decision::Skip;
  }
  // The views are given the bytes from the last occurrence's start on, as far as one byte past
  // this one: all they read of the window between two occurrences (from where the previous one
  // ended to this one's end), without a copy of the whole window per occurrence.
  const size_t from = lastOccurrence >= offset && lastOccurrence - offset <= start
                          ? static_cast<size_t>(lastOccurrence - offset)
                          : 0;
  const size_t to = std::min(dataLength, start + length + 1);
  const uint64_t first = offset + start;
  if (Recording()) FlushHeld();
  NearFrom(first + length);
  CPassEvent e;
  e.kind = CPassEvent::Kind::Occurrence;
  e.length = length;
  if (lineEndsOnly) {
    // A count reads of the bytes between two occurrences only whether a line feed is among
    // them: they become one byte in front of the occurrence, a line feed or not. The bytes
    // before the part's start or already passed are the views' already.
    uint64_t since = std::max(offset, part.passedFrom);
    if (lastOccurrenceByte != UINT64_MAX && lastOccurrenceByte >= since) since = lastOccurrenceByte;
    const bool feed = since < first && std::memchr(data + (since - offset), '\n', first - since) != nullptr;
    e.offset = first > 0 ? first - 1 : 0;
    e.start = first > 0 ? 1 : 0;
    e.at = local.arena.size();
    if (first > 0) local.arena.push_back(feed ? '\n' : ' ');
    Keep(data + start, to - start);
    e.size = e.start + (to - start);
  } else {
    e.offset = offset + from;
    e.start = start - from;
    e.at = Keep(data + from, to - from);
    e.size = to - from;
  }
  lastOccurrence = first;
  lastOccurrenceByte = first + (length > 0 ? length - 1 : 0);
  e.shown = show;
  if (show && replacement) {
    e.hasReplacement = true;
    e.thirdAt = Keep(replacement->data(), replacement->size());
    e.thirdSize = replacement->size();
  }
  if (show && wantsContext) {
    std::string context;
    if (OccurrenceContext(data, dataLength, start, length, utf, context, e.selFrom, e.selTo)) {
      e.hasContext = true;
      e.secondAt = Keep(context.data(), context.size());
      e.secondSize = context.size();
    }
  }
  Push(e);
  if (firstOnly && !isPart) AbandonParts();
  if (!Running()) return Decision::Cancel;
  return show ? Decision::Accept : Decision::Skip;
}

void CItemJob::AbandonParts() {
  // The views end the item at this, its first occurrence: its later parts need not read on.
  std::vector<std::shared_ptr<CItemJob>> later;
  {
    std::lock_guard<std::mutex> guard(lock);
    later = parts;
  }
  for (auto& other : later) other->Abandon();
}

void CItemJob::PushPassed(const char* data, size_t length, uint64_t offset) {
  CPassEvent e;
  e.kind = CPassEvent::Kind::Passed;
  e.offset = offset;
  e.at = Keep(data, length);
  e.size = length;
  Push(e);
}

void CItemJob::FlushHeld() {
  if (held.empty()) return;
  // The skipped bytes end after the line feed that has kTailLineFeeds more after it.
  size_t from = held.size();
  int feeds = 0;
  while (from > 0 && feeds <= IRunEvents::kTailLineFeeds) {
    const void* feed = ::memrchr(held.data(), '\n', from);
    if (!feed) break;
    from = static_cast<size_t>(static_cast<const char*>(feed) - held.data());
    ++feeds;
  }
  size_t tail = 0;
  if (feeds > IRunEvents::kTailLineFeeds) {
    tail = from + 1;
    CPassEvent e;
    e.kind = CPassEvent::Kind::Skipped;
    e.offset = heldFrom;
    e.size = tail;
    e.inode = CountLineFeeds(held.data(), tail);
    Push(e);
  }
  if (tail < held.size()) PushPassed(held.data() + tail, held.size() - tail, heldFrom + tail);
  held.clear();
}

void CItemJob::ContentPassed(const char* data, size_t length, uint64_t offset) {
  if (!wantsPassed || !Recording()) return;
  if (format) {
    FormatBegin();
    format->ContentPassed(data, length, offset);
    Collect(false);
    return;
  }
  CPassEvent e;
  e.offset = offset;
  if (lineEndsOnly) {
    e.kind = CPassEvent::Kind::LineEnds;
    const void* last = length > 0 ? ::memrchr(data, '\n', length) : nullptr;
    e.inode = last ? offset + static_cast<uint64_t>(static_cast<const char*>(last) - data) : UINT64_MAX;
    e.size = length;
    Push(e);
    return;
  }
  if (!nearOnly) {
    PushPassed(data, length, offset);
    return;
  }
  // The bytes before the occurrence's end and those up to the line feeds that follow it pass
  // whole; the rest waits in held.
  size_t whole = offset < nearFrom ? static_cast<size_t>(std::min<uint64_t>(length, nearFrom - offset)) : 0;
  while (whole < length && nearFeeds > 0) {
    const void* feed = std::memchr(data + whole, '\n', length - whole);
    if (!feed) {
      whole = length;
      break;
    }
    whole = static_cast<size_t>(static_cast<const char*>(feed) - data) + 1;
    --nearFeeds;
  }
  if (whole > 0) {
    FlushHeld();
    PushPassed(data, whole, offset);
  }
  if (whole == length) return;
  if (held.empty()) heldFrom = offset + whole;
  held.append(data + whole, length - whole);
  // Held bytes are few: beyond this much, what is before the last lines goes over as skipped.
  constexpr size_t kHeldMost = 64 * 1024;
  if (held.size() > kHeldMost) FlushHeld();
}

bool CItemJob::ClaimFile(uint64_t dev, uint64_t ino) {
  // Whether an earlier item processed the file is known only in the list's order: the run
  // decides when it replays this, and drops the rest of the item if it was.
  FlushHeld();
  if (format) {
    // What the format makes at the file's start is out even when an earlier item processed it.
    FormatBegin();
    Collect(true);
  }
  CPassEvent e;
  e.kind = CPassEvent::Kind::Claim;
  e.offset = dev;
  e.inode = ino;
  Push(e);
  return true;
}

void CItemJob::Work(const CPreparedRun& prepared, const CContentSettings& settings, CChunkWindow& window,
                    CMatchScratch* scratch, const std::atomic<bool>& cancelled, CContentWorkers* workers,
                    IItemFormat* workerFormat) {
  cancel = &cancelled;
  if (formatOnWorker && workerFormat) {
    format = workerFormat;
    formatBegun = formatStopped = false;
    if (isPart) LearnPartLine();
  }
  if (workers) pool = workers;
  bufferBytes = prepared.Buffer().bufferSize;
  utf = prepared.Utf();
  if (Running() && !goneWithFolder) {
    CContentSettings own = settings;
    own.deferCommit = true;
    own.scratch = scratch;
    IPassHost& recorder = *this;
    if (contentOnly) {
      pass = std::make_unique<CContentPass>(prepared, own, window, recorder);
      if (isPart) pass->SetRange(part);
      pass->Run(path, origin, false);
    } else {
      kind = ItemKind(path, origin);
      if (kind == PathKind::Missing && !path.empty()) {
        // Listed, but no longer there (or no longer reachable): say so rather than pass over it.
        int cause = errno;
        Report(kReadErrorLine);
        Fail(FailureKind::Read, path, std::strerror(cause ? cause : ENOENT));
      }
      if (kind == PathKind::File) {
        pass = std::make_unique<CContentPass>(prepared, own, window, recorder);
        pass->Run(path, origin);
      }
    }
  }
  if (pass) ending = pass->Ending();
  // A pass with nothing to place closes its files here, not on the run's thread.
  if (pass && !pass->CommitPending()) pass.reset();
  flushOwed = pass && pass->OwedFlush();
  FlushHeld();
  if (format) {
    FormatBegin();
    if (pass && pass->CommitPending()) {
      pass->CheckPlaceAhead();
      FormatPending();
    }
    format->End();
    Collect(true, true);
    format = nullptr;
  }
  Publish(true);
}

void CItemJob::FormatPending() {
  // What came before goes first; the diff then goes in pieces, each a recording's batch at most,
  // so that a file's diff of any size is never held whole here.
  Collect(true);
  auto push = [this](const std::string& text, bool withheld) {
    CPassEvent e;
    e.kind = CPassEvent::Kind::Output;
    e.at = Keep(text.data(), text.size());
    e.size = text.size();
    e.marks.whenReplaced = true;
    e.marks.withheld = withheld;
    Push(e);
  };
  const std::string why = format->ContentReplaced([&](const std::string& text) {
    for (size_t at = 0; at < text.size(); at += kBatchBytes) push(text.substr(at, kBatchBytes), false);
  });
  if (!why.empty()) push(why, true);
}

void CItemJob::Collect(bool now, bool last) {
  CFormatMarks got;
  piece.clear();
  format->Take(piece, got);
  // Only a search formats here, and a search may leave the rest of a file unread: the pass
  // learns it at its next look, as where the run's thread formats.
  if (format->StopsReading()) formatStopped = true;
  if (got.opensGroup) {
    // The bytes that open the file's first group go apart from what came before them.
    PushFormatted(false);
    formattedMarks.opensGroup = true;
  }
  formatted += piece;
  if (now || formatted.size() >= kBatchBytes) PushFormatted(last);
}

void CItemJob::PushFormatted(bool last) {
  const bool matched = last && seen > 0;
  if (formatted.empty() && !matched) return;
  CPassEvent e;
  e.kind = CPassEvent::Kind::Output;
  e.at = Keep(formatted.data(), formatted.size());
  e.size = formatted.size();
  e.marks = formattedMarks;
  e.marks.matched = matched;
  formatted.clear();
  formattedMarks = CFormatMarks();
  Push(e);
}

// --- the job, on the run's side ---

bool CItemJob::Take(CPassEvents& into, int timeoutMs) {
  into.Clear();
  std::unique_lock<std::mutex> guard(lock);
  if (shared.Empty() && !finished)
    changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return !shared.Empty() || finished; });
  std::swap(into, shared);
  if (recordings) recordings->Remove(into.Bytes());
  const bool done = finished && shared.Empty();
  changed.notify_all();
  return done;
}

void CItemJob::Abandon() {
  std::vector<std::shared_ptr<CItemJob>> others;
  {
    std::lock_guard<std::mutex> guard(lock);
    abandoned = true;
    others = parts;
    changed.notify_all();
  }
  for (auto& other : others) other->Abandon();
}

void CItemJob::WaitFinished() {
  std::unique_lock<std::mutex> guard(lock);
  changed.wait(guard, [&] {
    if (recordings) recordings->Remove(shared.Bytes());
    shared.Clear();
    // The new content's flush, not begun, is not wanted any more; one under way is waited for,
    // so that the pass may be dropped.
    if (finished && flush == Flush::Owed) {
      flush = Flush::Dropped;
      if (pass) pass->OweNoMore();
    }
    return finished && flush != Flush::Flushing;
  });
}

bool CItemJob::AwaitFlushed(int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock);
  return changed.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                          [&] { return flush != Flush::Owed && flush != Flush::Flushing; });
}

bool CItemJob::ClaimFlush() {
  std::lock_guard<std::mutex> guard(lock);
  // An item the run dropped is not flushed: its new content goes unplaced.
  if (flush != Flush::Owed || abandoned) {
    if (flush == Flush::Owed) {
      flush = Flush::Dropped;
      if (pass) pass->OweNoMore();
    }
    return false;
  }
  flush = Flush::Flushing;
  return true;
}

void CItemJob::Flushed() {
  std::lock_guard<std::mutex> guard(lock);
  flush = Flush::Done;
  if (pass) pass->OweNoMore();
  changed.notify_all();
}

// --- the workers ---

int CContentWorkers::MostInFlight() const {
  const int base = Count() * kItemsInFlightPerWorker;
  const int wanted = settings.flushLater ? kItemsInFlightFlushing : kItemsInFlight;
  // A search's item holds descriptors only while its worker searches it (and a file shared out,
  // one more until it is released: at most one for each worker, as its parts are): the items
  // waiting for their turn hold none. Under the usual limit of 1024 the bound below left a
  // search 224 items ahead.
  if (!prepared.Replacing()) return std::max(base, wanted);
  // As many as the descriptors allow.
  const long descriptors = (os::OpenFileLimit() - kDescriptorsKept) / kDescriptorsPerItem;
  return static_cast<int>(std::max<long>(base, std::min<long>(wanted, descriptors)));
}

CContentWorkers::CContentWorkers(const CPreparedRun& run, const CContentSettings& given, int count, int itemCount,
                                 IItemFormats* formats)
    : prepared(run), settings(given) {
  const CBufferSettings& buffer = prepared.Buffer();
  // More workers than the descriptors allow would fail where one thread does not.
  const long fit = (os::OpenFileLimit() - kDescriptorsKept) / (kDescriptorsPerItem * kItemsInFlightPerWorker);
  count = static_cast<int>(std::min<long>(count, std::max(fit, 0L)));
  for (int k = 0; k < count; ++k) {
    auto worker = std::make_unique<Worker>();
    if (!worker->window.Allocate(static_cast<size_t>(buffer.bufferSize), static_cast<size_t>(buffer.maxBufferSize)))
      break;
    worker->scratch = std::make_unique<CMatchScratch>(prepared.Pattern());
    if (!worker->scratch->Ready()) break;
    worker->takesItems = itemCount <= 0 || k < itemCount;
    // Every worker: the parts of a large file may format their own lines.
    if (formats) worker->format = formats->MakeItemFormat();
    partsOnly = partsOnly || !worker->takesItems;
    workers.push_back(std::move(worker));
  }
  if (workers.size() > 1) settings.flushLaterUpTo = kUnwrittenForFlushTogether;
  settings.owedBytes = &owedBytes;
  // What the recordings of the fixed number of items per worker could hold, less the one each
  // running item may add beyond the bound.
  room.Bound(workers.size() * (kItemsInFlightPerWorker - 1) * kRecordingCap);
  // Room for every descriptor the items in flight may hold, before the workers start: a run
  // that flushes together keeps a new content open for each changed file until its flush, and
  // on the corpus each growth of the table on the way to a few thousand stopped every worker's
  // open for 16 to 20 ms.
  const long held = prepared.Replacing() ? kDescriptorsPerItem * MostInFlight()
                                         : (kDescriptorsPerItem + 1) * static_cast<long>(workers.size());
  if (!workers.empty()) os::ReserveDescriptors(kDescriptorsKept + held);
  // The front end's signal handlers run on the run's thread, as without workers.
  const os::CSignalsBlocked quiet;
  // Before the workers, which hand it what they leave unflushed (only where flushLater).
  if (!workers.empty() && settings.flushLater && settings.syncWrites && !prepared.DryRun())
    flusher = std::thread([this] { FlushLoop(); });
  for (auto& worker : workers) threads.emplace_back([this, w = worker.get()] { Loop(*w); });
}

CContentWorkers::~CContentWorkers() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  queued.notify_all();
  partsQueued.notify_all();
  room.Wake();
  for (auto& thread : threads) thread.join();
  // Nobody waits for a flush any more: what was not flushed is dropped with its item.
  if (flusher.joinable()) {
    {
      std::lock_guard<std::mutex> guard(flushLock);
      flusherStopping = true;
    }
    flushQueued.notify_all();
    flusher.join();
  }
}

void CContentWorkers::Submit(const std::vector<std::shared_ptr<CItemJob>>& jobs) {
  if (jobs.empty()) return;
  for (const auto& job : jobs) job->CountIn(&room);
  {
    std::lock_guard<std::mutex> guard(lock);
    queue.insert(queue.end(), jobs.begin(), jobs.end());
  }
  if (jobs.size() == 1) queued.notify_one();
  else queued.notify_all();
}

void CContentWorkers::SubmitFirst(const std::vector<std::shared_ptr<CItemJob>>& jobs) {
  if (jobs.empty()) return;
  {
    std::lock_guard<std::mutex> guard(lock);
    queue.insert(queue.begin(), jobs.begin(), jobs.end());
  }
  queued.notify_all();
  if (partsOnly) partsQueued.notify_all();
}

bool CContentWorkers::TakePartRoom(int count) {
  int alive = partsAlive.load();
  do {
    if (alive + count > Count()) return false;
  } while (!partsAlive.compare_exchange_weak(alive, alive + count));
  return true;
}

void CContentWorkers::Loop(Worker& worker) {
  std::vector<std::shared_ptr<CItemJob>> taken;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(lock);
      // Jobs are taken in the order submitted, so the item the run waits for is always running
      // or done, never queued behind later ones that wait for it. Parts are queued in front.
      if (worker.takesItems) {
        queued.wait(guard, [&] { return stopping || !queue.empty(); });
      } else {
        partsQueued.wait(guard, [&] { return stopping || (!queue.empty() && queue.front()->isPart); });
        if (!queue.empty() && !queue.front()->isPart) return;  // stopping
      }
      if (queue.empty()) return;
      // Where many wait, a few whole items at once, in their order: on a tree of small files
      // every worker took the lock for each one, and they queued on it more than they searched.
      // An item taken so waits only for earlier ones, which the run releases before it anyway.
      const size_t share = std::clamp<size_t>(queue.size() / (2 * workers.size() + 1), 1, kItemsTakenAtOnce);
      for (size_t k = 0; k < share && !queue.empty() && !queue.front()->isPart; ++k) {
        taken.push_back(std::move(queue.front()));
        queue.pop_front();
      }
      if (taken.empty()) {
        taken.push_back(std::move(queue.front()));
        queue.pop_front();
      }
    }
    for (auto& job : taken) {
      job->WaitForRoom();
      job->Work(prepared, settings, worker.window, worker.scratch.get(), cancelled, this, worker.format.get());
      if (job->flushOwed) {
        {
          std::lock_guard<std::mutex> guard(flushLock);
          sealed.push_back(std::move(job));
        }
        flushQueued.notify_one();
      }
    }
    taken.clear();
  }
}

void CContentWorkers::FlushLoop() {
  std::vector<std::shared_ptr<CItemJob>> batch, claimed;
  std::vector<CTempOutput*> group;
  for (;;) {
    {
      std::unique_lock<std::mutex> guard(flushLock);
      flushQueued.wait(guard, [&] { return flusherStopping || !sealed.empty(); });
      if (flusherStopping) return;
      batch.swap(sealed);
    }
    // Every item here ended (its new content sealed, all written) before it was handed over, so
    // before the flush begins. One flush for each file system the new contents are on.
    claimed.clear();
    for (auto& job : batch)
      if (job->ClaimFlush()) claimed.push_back(std::move(job));
    batch.clear();
    std::vector<bool> done(claimed.size(), false);
    for (size_t k = 0; k < claimed.size(); ++k) {
      if (done[k]) continue;
      const uint64_t device = claimed[k]->pass->OwedFlush()->FlushDevice();
      group.clear();
      for (size_t j = k; j < claimed.size(); ++j) {
        if (done[j]) continue;
        CTempOutput* out = claimed[j]->pass->OwedFlush();
        if (out->FlushDevice() != device) continue;
        group.push_back(out);
        done[j] = true;
      }
      CTempOutput::FlushTogether(group);
    }
    for (auto& job : claimed) job->Flushed();
    claimed.clear();
  }
}

}  // namespace qm
