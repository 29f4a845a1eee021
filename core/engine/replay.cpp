#include "engine/replay.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "engine/content_workers.h"

namespace qm {

void CReplay::Release(CItemJob& job) {
  const CSearchOptions& options = prepared.Options();
  CReplayState state;
  CPassEvents batch;
  bool done = false;
  // (A front end that formats on the workers shows nobody an occurrence: "Process all !" stays.)
  if (host.ProcessingAll() && job.formatOnWorker && formats) {
    done = TakeFirst(job, batch);
    state.formatted = std::none_of(batch.events.begin(), batch.events.end(),
                                   [](const CPassEvent& e) { return e.kind == CPassEvent::Kind::Unformatted; });
    if (state.formatted) formats->NextItemFormatted();
  }
  host.Display().ShowCurrentItem(job.path);
  host.Report(job.path);
  if (host.GivesPathLineOnly(job.path)) {
    job.Abandon();
    job.WaitFinished();
    if (job.pass) job.pass->DropCommit();
    return;
  }
  if (!host.ProcessingAll() && host.Running()) {
    AskAgain(job);
    return;
  }
  host.ItemBegins();
  ReplayRecording(job, job.wantsContext, state, batch, done);
  if (state.outcome == ReplayOutcome::Going && !job.parts.empty()) ReplayParts(job, state);
  switch (state.outcome) {
    case ReplayOutcome::Going:
      Place(job);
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
    host.RunNamePass(job.path, job.origin);
  host.Display().StepProgress();
  host.Breathe();
}

void CReplay::AskAgain(CItemJob& job) {
  // "Process all !" went off before anything of the item was shown: it is asked here, as a
  // one-thread run asks it; what the worker did is dropped.
  job.Abandon();
  job.WaitFinished();
  if (job.pass) job.pass->DropCommit();
  host.RunPasses(job.path, job.origin);
  host.Display().StepProgress();
  host.Breathe();
}

void CReplay::Place(CItemJob& job) {
  if (!job.pass || !job.pass->CommitPending()) return;
  if (host.ItemGoesOn()) {
    // A new content whose flush was left to the workers' flusher waits for it here, the
    // front end still getting its events; the pass never places it unflushed.
    while (!job.AwaitFlushed(static_cast<int>(kPumpIntervalMs))) host.Breathe();
    job.pass->CompleteCommit(host);
  } else {
    // Cancelled or skipped while the item was shown: as the pass would have left it.
    job.WaitFinished();
    job.pass->DropCommit();
    host.Report("  file skipped.");
  }
}

bool CReplay::TakeFirst(CItemJob& job, CPassEvents& batch) {
  for (;;) {
    const bool done = job.Take(batch, static_cast<int>(kPumpIntervalMs));
    if (done || !batch.Empty()) return done;
    host.Breathe();
    if (!host.Running()) workers.Cancel();
  }
}

void CReplay::ReplayRecording(CItemJob& job, bool wantsContext, CReplayState& state, CPassEvents& batch, bool done) {
  bool taken = done || !batch.Empty();
  for (bool last = false; !last;) {
    if (!taken) done = job.Take(batch, static_cast<int>(kPumpIntervalMs));
    taken = false;
    last = done;
    for (const CPassEvent& e : batch.events) {
      Replay(e, batch.arena, wantsContext, state);
      if (state.outcome != ReplayOutcome::Going) return;
    }
    if (!done) host.Breathe();
    if (!host.Running()) workers.Cancel();
  }
}

void CReplay::ReplayParts(CItemJob& job, CReplayState& state) {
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
    CPassEvents batch;
    ReplayRecording(part, false, state, batch, false);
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
    ReportContentEnd(host, job.path, state.occurrences, false, last);
    return;
  }
  // The rest of the file is searched here, from where the search stands, as one pass would.
  if (state.formatted && !FormatRest(job, k, state)) return;
  CContentPass tail(prepared, settings, window, host);
  CPassRange range;
  range.start = last.resumeAt;
  range.passedFrom = job.parts[k]->part.start;
  range.notEmptyAtStart = last.notEmptyAtStart;
  range.claim = false;
  range.foundBefore = state.occurrences;
  tail.SetRange(range);
  tail.Run(job.path, job.origin, true);
}

bool CReplay::FormatRest(const CItemJob& job, size_t part, const CReplayState& state) {
  // The parts before made their own lines: the format here begins where the broken part began,
  // with the line number it would have begun with.
  const int64_t line = job.partLines ? job.partLines->LineAt(part) : 0;
  if (line > 0) {
    formats->FormatFrom(job.parts[part]->part.start, line);
    return true;
  }
  // The file no longer reaches where it was cut: what follows cannot be told right.
  CPassEnd unread;
  unread.kind = CPassEnd::Kind::ReadFailed;
  unread.readError = EIO;
  ReportContentEnd(host, job.path, state.occurrences, false, unread);
  return false;
}

void CReplay::Resume(const CItemJob& job, const CReplayState& state) {
  CItemJob again;
  again.AskAs(job);
  again.StopAt(state.occurrences, state.decision, state.cancelled, state.skipped);
  const std::atomic<bool> cancelled{false};
  again.Work(prepared, settings, window, nullptr, cancelled);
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

void CReplay::Replay(const CPassEvent& e, const std::string& arena, bool wantsContext, CReplayState& state) {
  const char* bytes = arena.data() + e.at;
  switch (e.kind) {
    case CPassEvent::Kind::Report:
      // A later part reports only when it could not search the file its first part saw.
      if (state.inPart) {
        state.outcome = ReplayOutcome::PartBroken;
        return;
      }
      if (host.Wants().reportLines) host.Report(std::string(bytes, e.size));
      return;
    case CPassEvent::Kind::Fail:
      if (state.inPart) {
        state.outcome = ReplayOutcome::PartBroken;
        return;
      }
      host.Fail(e.failure, std::string(bytes, e.size), arena.substr(e.secondAt, e.secondSize));
      return;
    case CPassEvent::Kind::Passed:
      host.Events().ContentPassed(bytes, e.size, e.offset);
      return;
    case CPassEvent::Kind::LineEnds:
      host.Events().LineEndsPassed(e.offset, e.size, e.inode);
      return;
    case CPassEvent::Kind::Skipped:
      host.Events().ContentSkipped(e.offset, e.size, e.inode);
      return;
    case CPassEvent::Kind::Claim:
      if (state.inPart) {
        if (e.offset != state.dev || e.inode != state.ino) state.outcome = ReplayOutcome::PartBroken;
        return;
      }
      state.dev = e.offset;
      state.ino = e.inode;
      // The earlier item wins, as in a one-thread run: the rest of this one never happened.
      if (host.ClaimFile(e.offset, e.inode)) return;
      host.Report(kAlreadyProcessedLine);
      state.outcome = ReplayOutcome::Dropped;
      return;
    case CPassEvent::Kind::Occurrence:
      if (state.formatted) {
        // Shown already, as its worker formatted it; nobody is asked of it.
        ++state.occurrences;
        host.CountOccurrence();
        if (!host.TakenWithoutClock()) host.Breathe();
        return;
      }
      ReplayOccurrence(e, arena, wantsContext, state);
      return;
    case CPassEvent::Kind::Output:
      // What the format made before the file was found shared out is not the output.
      if (state.formatted) formats->WriteFormatted(bytes, e.size, e.marks);
      return;
    case CPassEvent::Kind::Unformatted:
      // A later part that could not learn its first line's number made no output: the rest of
      // the file is searched here.
      if (state.inPart) state.outcome = ReplayOutcome::PartBroken;
      return;
  }
}

void CReplay::ReplayOccurrence(const CPassEvent& e, const std::string& arena, bool wantsContext,
                               CReplayState& state) {
  ++state.occurrences;
  host.CountOccurrence();
  if (!e.shown) host.Events().ContentBinary();
  host.Events().ContentOccurrence(arena.data() + e.at, e.size, e.offset, e.start, e.length);
  Decision decision = Decision::Accept;
  if (!e.shown) {
    decision = host.Running() ? Decision::Skip : Decision::Cancel;
  } else {
    if (e.hasReplacement) host.Events().OccurrenceReplacement(text.assign(arena, e.thirdAt, e.thirdSize));
    // As the run's own passes are decided with everything processed unasked: an item whose
    // replay began is processed whole even when "Process all !" goes off meanwhile.
    auto wait = [&] {
      host.Breathe();
      return !host.Running() ? Decision::Cancel : host.ItemSkipRequested() ? Decision::SkipItem : Decision::Accept;
    };
    if (!wantsContext) {
      decision = host.TakenWithoutClock() ? Decision::Accept : wait();
    } else {
      if (e.hasContext) host.Display().ShowContext(text.assign(arena, e.secondAt, e.secondSize), e.selFrom, e.selTo);
      decision = wait();
    }
    if (e.hasReplacement) host.Decided(decision);
  }
  if (decision == Decision::SkipItem || decision == Decision::Cancel || !host.Running() || host.ItemSkipRequested()) {
    state.outcome = ReplayOutcome::Stopped;
    state.decision = decision;
    state.cancelled = !host.Running();
    state.skipped = host.ItemSkipRequested();
  }
}

}  // namespace qm
