// The content pass: one file through the chunk window.
//
// The window holds the file's bytes [base, base + length). Everything before the search
// position h is settled: no match begins there, and (when replacing) every byte before
// copiedTo has been given to the output exactly once. When the buffer is refilled, the bytes
// from a margin before the new search position are kept in front, so that "^", "\b" and
// look-behind see the real text before it. On every chunk but the file's last, a match that
// could still grow with the bytes that follow comes back as partial: the refill then keeps it
// whole, and it is found in the next chunk; when it fills the whole buffer the buffer grows
// (doubling, up to the settings' maximum) until it holds it. So the matches do not depend on the
// buffer size or the overlap; a possible match past the maximum, or a search that gives up on a
// limit of the regex engine, leaves the file unchanged and counts as a failure.
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "engine/content_pass.h"
#include "foundation/display_text.h"
#include "foundation/path.h"
#include "foundation/replaceable.h"
#include "foundation/binary_probe.h"
#include "platform/closer.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

namespace {

// The fewest new bytes each refill brings besides the kept margin and the overlap: enough for
// the search to advance; a buffer as small as that is slow, never wrong.
constexpr size_t kMinimumFreshBytes = 1;

// In UTF-8 mode no chunk edge may fall inside a character: PCRE2 would see a truncated one
// (Utf8CharStart moves an edge back, which only keeps more or searches less, both safe).

}  // namespace

// Opens the file whose content path holds: through its folder, never through a link below the
// part of the path that may be resolved. A link the user named gives its target's content (the
// link stays a link); a link the expansion found is an entry, not content.
CContentPass::Opening CContentPass::Open(const CItemOrigin& origin) {
  // Not even opened: opening a FIFO wakes its writer, and a device may act on an open.
  if (origin.found && origin.special) return Opening::NotContent;
  // A pass that writes nothing needs no handle on the folder while it reads: one open instead
  // of two (and a close) for every file, which is a good part of a search's cost over many
  // small files; a dry run opens the folder only for a file it would change. Whatever the
  // quick open cannot tell goes the folder's way below, for the exact cause.
  trusted = origin.trusted;
  if (!replacing || run.DryRun()) {
    in = os::OpenFileQuickly(path, origin.trusted, O_RDONLY | O_NONBLOCK, name);
    if (in) return Opening::Opened;
  }
  folder = os::OpenParent(path, origin.trusted, name);
  if (!folder) return RefusedByOrigin(errno, origin) ? Opening::Refused : Opening::Failed;
  // The entry is opened without following a link; only when that fails on a link is it looked
  // at (a regular file, the common case, costs no stat of its own).
  in = os::OpenAt(folder.Get(), name, O_RDONLY | O_NONBLOCK);
  if (in) return Opening::Opened;
  if (errno != ELOOP) return Opening::Failed;
  struct stat st;
  if (!os::StatAt(folder.Get(), name, st)) return Opening::Failed;
  if (!S_ISLNK(st.st_mode)) {
    errno = ELOOP;
    return Opening::Refused;
  }
  if (origin.found) return Opening::NotContent;
  std::string target;
  if (!os::ResolvedPath(path, target)) return Opening::Failed;
  folder = os::OpenParent(target, os::kFollowAll, name);
  if (!folder) return Opening::Failed;
  in = os::OpenAt(folder.Get(), name, O_RDONLY | O_NONBLOCK);
  if (!in) return errno == ELOOP ? Opening::Refused : Opening::Failed;
  return Opening::Opened;
}

namespace {

// GetPathKind for a path deeper than the system takes in one call: asked of its folder, opened a
// piece at a time.
PathKind KindThroughFolder(const std::string& path, size_t trusted) {
  std::string name;
  os::CFd folder = os::OpenParent(path, trusted, name);
  struct stat st;
  if (!folder || !os::StatTargetAt(folder.Get(), name, st)) return PathKind::Missing;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::File;
}

PathKind KindOf(const std::string& path, size_t trusted) {
  return path.size() > kMaxPathLength ? KindThroughFolder(path, trusted) : GetPathKind(path);
}

}  // namespace

PathKind ItemKind(const std::string& path, const CItemOrigin& origin) {
  if (origin.found && origin.special) return PathKind::File;
  const PathKind kind = KindOf(path, origin.trusted);
  if (kind != PathKind::Missing || !origin.found) return kind;
  // A found link whose target is gone is still an entry of its folder (its content is never
  // followed): missing is only what is not there at all.
  const int cause = errno;
  struct stat st;
  if (os::StatPath(path, st) && S_ISLNK(st.st_mode)) return PathKind::File;
  errno = cause;
  return kind;
}

bool CContentPass::EndedByKind() {
  const int openError = errno;
  const PathKind kind = KindOf(path, trusted);
  if (kind == PathKind::Missing) {
    // Listed, but no longer there (or no longer reachable): say so rather than pass over it.
    const int cause = errno;
    host.Report(kReadErrorLine);
    host.Fail(FailureKind::Read, path, std::strerror(cause ? cause : ENOENT));
    return true;
  }
  errno = openError;
  return kind == PathKind::Folder;
}

bool CContentPass::Opened(Opening opening) {
  // An entry that is no content needs no look at its kind: a dangling link would look missing.
  if (opening == Opening::NotContent) return false;
  if (!knownFile && opening != Opening::Opened && EndedByKind()) return false;
  switch (opening) {
    case Opening::Opened:
      return true;
    case Opening::NotContent:
      return false;
    case Opening::Refused:
      host.Report(kRefusedLinkLine);
      host.Fail(FailureKind::Refused, path, kRefusedLinkCause);
      return false;
    case Opening::Failed: {
      int cause = errno;
      host.Report(kReadErrorLine);
      host.Fail(FailureKind::Read, path, std::strerror(cause));
      return false;
    }
  }
  return false;
}

int CContentPass::Run(const std::string& given, const CItemOrigin& origin, bool fileKnown) {
  path = given;
  knownFile = fileKnown;
  replacing = run.Replacing();
  if (!Opened(Open(origin))) return 0;
  if (!Begin()) {
    turn.Release();
    return found;
  }
  CFdSource bytes(source);
  const size_t working = run.Margin() + run.Buffer().overlap + kMinimumFreshBytes;
  // Whether the file is UTF-16 is told by its first two bytes, which the first fill reads
  // anyway: asking for them on their own cost a read of every file searched.
  const bool askOrder = in.Valid() && range.start == 0 && run.Options().DecodesUtf16(run.Utf());
  // A part that begins inside the file is read from its look-behind on, as a refill keeps it.
  uint64_t at = 0;
  if (range.start > 0 && in.Valid()) {
    at = range.start - std::min<uint64_t>(range.start, run.Margin());
    if (os::Seek(source, static_cast<int64_t>(at), SEEK_SET) < 0) {
      ending.kind = CPassEnd::Kind::ReadFailed;
      ending.readError = errno;
      host.Report(kReadErrorLine);
      host.Fail(FailureKind::Read, path, std::strerror(ending.readError));
      return found;
    }
  }
  window.Start(in.Valid() ? &bytes : nullptr, working, at);
  window.Fill();
  CFdSource decodedBytes(-1);
  if (askOrder) {
    order = window.Length() >= 2 || window.AtEnd() ? Utf16OrderOfStart(window.Data(), window.Length())
                                                   : Utf16OrderOf(in.Get());
    if (order != Utf16Order::None) {
      if (!DecodeUtf16()) return found;
      decodedBytes = CFdSource(source);
      window.Start(&decodedBytes, working, 0);
      window.Fill();
    }
  }
  h = static_cast<size_t>(std::min<uint64_t>(range.start - at, window.Length()));
  lastEnd = at + h;
  if (range.notEmptyAtStart) emptyAt = range.start;
  // A binary file is only counted: its occurrences are neither shown nor replaced. (A UTF-16
  // file holds NUL bytes by nature; decoded, it is text.) The first bytes are usually in the
  // window already; only a window smaller than the probe reads them again. A later part is
  // searched only when the first found the file to be text.
  if (settings.leaveBinaryUnchanged && in.Valid() && order == Utf16Order::None && range.start == 0) {
    if (window.AtEnd() || window.Length() >= kBinaryProbeBytes)
      binary = std::memchr(window.Data(), 0, std::min(window.Length(), kBinaryProbeBytes)) != nullptr;
    else
      binary = StartsBinary(in.Get());
  }
  if (binary) replacing = false;
  // A large file that is only searched may be shared out in parts, each searched on its own.
  if (!binary && !replacing && in.Valid() && order == Utf16Order::None && range.start == 0 &&
      range.end == UINT64_MAX && !window.AtEnd()) {
    const uint64_t own = host.ShareOut(in.Get(), static_cast<uint64_t>(before.st_size));
    if (own != UINT64_MAX) {
      range.end = own;
      range.reportEnd = false;
    }
  }
  Search();
  Finish();
  // A file left as it is ends its turn here; one whose commit waits keeps it until then.
  if (!commitPending) turn.Release();
  // The next file starts on the run's own storage, with nothing of this one's source.
  window.Start(nullptr, 0);
  return found;
}

bool CContentPass::Begin() {
  // Only a regular file has content; a FIFO or a device would block or never end, and is read
  // as an empty file.
  if (!os::StatOpen(in.Get(), before)) {
    // Unknown is not empty: the file's content was not seen.
    int cause = errno;
    host.Report(kReadErrorLine);
    host.Fail(FailureKind::Read, path, std::strerror(cause));
    return false;
  }
  if (!knownFile && S_ISDIR(before.st_mode)) return false;  // a folder has no content
  if (!S_ISREG(before.st_mode)) in.Reset();
  if (in.Valid() && replacing && !run.DryRun() && range.claim) TakeTurn();
  if (in.Valid()) {
    if (range.claim && !host.ClaimFile(static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino))) {
      host.Report(kAlreadyProcessedLine);
      return false;
    }
    // Read ahead only matters when the file takes more than one window.
    if (static_cast<uint64_t>(before.st_size) > window.Capacity()) os::AdviseSequential(in.Get());
  }
  source = in.Get();
  // A part after the first: whether the file is UTF-16 is not in its window (the first part
  // found it was not, or the file would not have been shared out).
  order = in.Valid() && range.start > 0 && run.Options().DecodesUtf16(run.Utf()) ? Utf16OrderOf(in.Get())
                                                                                 : Utf16Order::None;
  return order == Utf16Order::None || DecodeUtf16();
}

bool CContentPass::DecodeUtf16() {
  if (!decoded.Decode(in.Get(), order)) {
    int cause = errno;
    host.Report(kNotUtf16Line);
    host.Fail(FailureKind::Read, path,
              cause == EILSEQ ? "not valid UTF-16 (left as it is; --encoding none searches its bytes)"
                              : std::strerror(cause));
    return false;
  }
  source = decoded.Fd();
  return true;
}

void CContentPass::TakeTurn() {
  // Each new file under the name is another run's commit made while this one waited; the count
  // only bounds a name that never settles.
  // While another run has the file, the front end still handles its events, and a cancel or a
  // skip ends the wait (the search then ends at once, before anything is written).
  const auto waiting = [this] {
    host.Breathe();
    return host.ItemGoesOn();
  };
  for (int tries = 0; tries < 64 && turn.Take(in.Get(), before, waiting); ++tries) {
    struct stat named;
    if (!os::StatAt(folder.Get(), name, named) || (named.st_dev == before.st_dev && named.st_ino == before.st_ino))
      return;
    // Whatever is not a file to read under the name now is left to the commit's check, which
    // refuses it.
    os::CFd successor = os::OpenAt(folder.Get(), name, O_RDONLY | O_NONBLOCK);
    struct stat st;
    if (!successor || !os::StatOpen(successor.Get(), st) || !S_ISREG(st.st_mode)) return;
    turn.Release();
    in = std::move(successor);
    before = st;
  }
}

void CContentPass::Search() {
  const CRegexp& pattern = run.Pattern();
  const bool utf = run.Utf();
  const bool previousEnd = pattern.UsesPreviousEnd();
  Match m;
  while (state == ItemState::Going && host.ItemGoesOn()) {
    const char* buf = window.Data();
    const size_t length = window.Length();
    const uint64_t base = window.Base();
    if (length == 0) {
      state = ItemState::EndReached;
      ending.kind = CPassEnd::Kind::End;
      break;
    }
    const bool more = !window.AtEnd();
    unsigned flags = base > 0 ? kNotBol : kNone;
    if (more) flags |= kMoreFollows;
    size_t from = h;
    if (previousEnd) {
      // No match begins between the last match's end and h (a match there that reached past
      // the old chunk would have come back partial), so searching from the last match's end
      // while it is in the buffer (always with its look-behind, see the refill) finds the
      // same, with "\G" right; once it has left, "\G" cannot hold anywhere the search goes.
      if (lastEnd >= base && lastEnd - base <= h) from = static_cast<size_t>(lastEnd - base);
      else flags |= kNoPreviousEnd;
    }
    if (base + from == emptyAt) flags |= kNotEmptyAtStart;
    if (base + from >= range.end) {
      EndPart(base + from, (flags & kNotEmptyAtStart) != 0);
      break;
    }
    // Before the file's end the buffer's last byte is held back from the search: it shows that
    // more follows what is searched (a full buffer may end where the file ends), which a
    // multiline "^" after a newline at the searched end relies on.
    size_t end = more ? length - 1 : length;
    if (utf && more) end = Utf8CharStart(buf, end);
    // The prefilter passes over what cannot begin a match; PCRE2 decides every match.
    SearchResult r = from <= end ? run.Prefilter().Search(pattern, buf, end, from, flags, m, settings.scratch)
                                 : SearchResult::NoMatch;

    if (r == SearchResult::Limit || r == SearchResult::Error) {
      stopLine = "  search gave up: pattern too complex";
      stopCause = "pattern too complex (PCRE2 match limit)";
      break;
    }
    if (r == SearchResult::Found) {
      // A match that begins past the part's end is the next part's first.
      if (base + m.start >= range.end) {
        EndPart(base + from, (flags & kNotEmptyAtStart) != 0);
        break;
      }
      if (!Occurrence(m)) break;
      continue;
    }
    if (!more) {
      state = ItemState::EndReached;
      ending.kind = CPassEnd::Kind::End;
      break;
    }
    // Nothing begins from the search's start up to the part's end: the part is done.
    if (base + end >= range.end && (r == SearchResult::NoMatch || base + m.start >= range.end)) {
      EndPart(base + from, (flags & kNotEmptyAtStart) != 0);
      break;
    }
    if (!Refill(r == SearchResult::Partial, m.start, from, end)) break;
  }
  if (state == ItemState::Going) state = ItemState::Skipped;  // cancelled or skipped unasked
}

void CContentPass::EndPart(uint64_t next, bool notEmptyAtStart) {
  state = ItemState::EndReached;
  ending.kind = CPassEnd::Kind::Boundary;
  ending.resumeAt = next;
  ending.notEmptyAtStart = notEmptyAtStart;
}

void CContentPass::Passed(const char* bytes, size_t length, uint64_t base) {
  const uint64_t from = std::max(base, range.passedFrom);
  const uint64_t to = std::min(base + length, range.end);
  if (to > from) host.ContentPassed(bytes + (from - base), static_cast<size_t>(to - from), from);
}

void ReportContentEnd(IPassHost& to, const std::string& path, int total, bool binaryKept, const CPassEnd& end) {
  if (end.kind == CPassEnd::Kind::ReadFailed) {
    // A read error makes the rest of the file look like its end: nothing found or replaced
    // there may be trusted.
    to.Report(kReadErrorLine);
    to.Fail(FailureKind::Read, path, std::strerror(end.readError));
    return;
  }
  to.Report(total > 0 ? "  found in content: " + NumberText(total) : std::string("  pattern not found in content"));
  if (binaryKept && total > 0) to.Report("  binary file skipped");
  if (end.stopLine) {
    // What the search did not reach is unknown: the file stays as it is.
    to.Report(end.stopLine);
    to.Fail(FailureKind::Limit, path, end.stopCause);
  }
}

bool CContentPass::Occurrence(const Match& m) {
  const char* buf = window.Data();
  const size_t length = window.Length();
  const uint64_t base = window.Base();
  const size_t s = m.start, L = m.Length();
  ++found;
  std::string piece;
  if (replacing) {
    // $' reaches to the end of the replacement window: overlap bytes past the match's start,
    // or the end of the chunk. Built before the decision, so that the views can show what the
    // occurrence would become.
    const size_t afterTo = std::min(s + run.Buffer().overlap + 1, length);
    piece = ExpandReplacement(run.Replacement(), buf, m, s, afterTo);
  }
  const Decision decision = host.ContentOccurrence(buf, length, base, s, L, !binary, replacing ? &piece : nullptr);
  if (decision == Decision::SkipItem || decision == Decision::Cancel) state = ItemState::Skipped;
  if (replacing && state == ItemState::Going && !run.DryRun()) {
    if (!outStarted) {
      // Nothing was written before the first occurrence; the bytes already behind the
      // buffer come from the file itself.
      outStarted = true;
      if (out.Create(folder.Get())) {
        if (order != Utf16Order::None) out.EncodeAs(order);
        else if (os::HasHoles(in.Get(), before)) out.KeepHoles();
        if (host.Journal()) out.HashAsWritten();
        out.AppendFromFile(source, base);
      }
      copiedTo = base;
    }
    size_t copied = static_cast<size_t>(copiedTo - base);
    out.Append(buf + copied, s - copied);
    if (decision == Decision::Accept) out.Append(piece.data(), piece.size());
    else out.Append(buf + s, L);
    copiedTo = base + s + L;
  }
  h = m.end;
  lastEnd = base + h;
  emptyAt = L == 0 ? base + h : UINT64_MAX;
  return state == ItemState::Going;
}

bool CContentPass::Refill(bool partial, size_t partialStart, size_t from, size_t end) {
  // No complete match from the search's start in this chunk. Refill and search again from
  // the first byte that may still begin one: the possible match's start, or the chunk's end.
  // A pattern whose one failing attempt can end the whole search keeps its search's start
  // instead, so that its "no match" is only taken once the search has seen the file's end.
  const size_t margin = run.Margin();
  const uint64_t base = window.Base();
  size_t next = partial ? partialStart : std::max(end, from);
  if (run.Pattern().NeedsWholeSubject()) next = std::min(next, from);
  size_t keepFrom = next > margin ? next - margin : 0;
  if (run.Pattern().UsesPreviousEnd() && lastEnd >= base + keepFrom) {
    // The last match's end stays in the buffer: keep its look-behind with it, so that the
    // search from there sees what it saw before.
    size_t at = static_cast<size_t>(lastEnd - base);
    keepFrom = std::min(keepFrom, at > margin ? at - margin : 0);
  }
  if (run.Utf()) keepFrom = Utf8CharStart(window.Data(), keepFrom);
  if (keepFrom == 0 && window.Full()) {
    // The possible match (with its look-behind) fills the buffer: double the buffer while the
    // limit allows, so that the match is found whole as the file would give it.
    switch (window.Grow()) {
      case CChunkWindow::Growth::Grown:
        break;
      case CChunkWindow::Growth::AtMaximum:
        stopLine = "  match too long for the buffer";
        stopCause = "match too long for the buffer (maximum buffer size reached)";
        return false;
      case CChunkWindow::Growth::OutOfMemory:
        stopLine = "  match too long for the buffer";
        stopCause = "match too long for the buffer (out of memory)";
        return false;
    }
  }
  // The shown context wants as many bytes in front as the look-behind needs, or more: keep
  // them too where the buffer still has half its room for new bytes (a match right after the
  // refill then shows its whole context; the search itself sees no difference).
  const size_t length = window.Length();
  const size_t capacity = window.Capacity();
  const size_t contextFrom = next > kContextWidth ? next - kContextWidth : 0;
  const size_t roomFrom = length > capacity / 2 ? length - capacity / 2 : 0;
  keepFrom = std::min(keepFrom, std::max(contextFrom, roomFrom));
  const char* buf = window.Data();
  if (replacing && outStarted) {
    size_t copied = static_cast<size_t>(copiedTo - base);
    if (next > copied) {
      out.Append(buf + copied, next - copied);
      copiedTo = base + next;
    }
  }
  if (host.WantsContentPassed()) Passed(buf, keepFrom, base);
  window.Advance(keepFrom);
  h = next - keepFrom;
  window.Fill();
  host.Breathe();
  return true;
}

void CContentPass::Finish() {
  const char* buf = window.Data();
  const size_t length = window.Length();
  const uint64_t base = window.Base();
  if (host.WantsContentPassed()) Passed(buf, length, base);
  if (replacing && outStarted && state == ItemState::EndReached) {
    size_t from = static_cast<size_t>(copiedTo - base);
    out.Append(buf + from, length - from);
  }
  ending.stopLine = stopLine;
  ending.stopCause = stopCause;
  if (window.ReadFailed()) {
    ending.kind = CPassEnd::Kind::ReadFailed;
    ending.readError = window.ReadError();
  } else if (stopLine) {
    ending.kind = CPassEnd::Kind::Stopped;
  } else if (state == ItemState::Skipped) {
    ending.kind = CPassEnd::Kind::Skipped;
  }
  if (!range.reportEnd) {
    out.Discard();
    return;
  }
  // The line tells what a rewrite left out: a search rewrites nothing, so it has none.
  ReportContentEnd(host, path, found + range.foundBefore, binary && run.Replacing(), ending);
  if (window.ReadFailed() || stopLine) {
    out.Discard();
    return;
  }
  if (!replacing || found == 0) {
    out.Discard();
    return;
  }
  if (state == ItemState::EndReached) {
    if (settings.deferCommit) {
      Seal();
      commitPending = true;
      // The pass may wait a while for its turn: only what Place needs stays.
      decoded.Release();
      return;
    }
    Commit();
  } else {
    host.Report("  file skipped.");
  }
  out.Discard();
}

void CContentPass::Commit() {
  Seal();
  Place(host);
}

void CContentPass::CompleteCommit(IPassHost& to) {
  if (!commitPending) return;
  commitPending = false;
  Place(to);
  out.Discard();
}

void CContentPass::CheckPlaceAhead() {
  if (!run.DryRun() || !commitPending) return;
  if (!folder) folder = os::OpenParent(path, trusted, name);
  aheadCause = 0;
  if (!folder || !IsReplaceable(folder.Get(), name, true)) aheadCause = errno ? errno : EIO;
  checkedAhead = true;
  // Nothing looks there again, nor at the file: both are closed here, off the run's thread.
  folder.Reset();
  in.Reset();
}

void CContentPass::DropCommit() {
  commitPending = false;
  turn.Release();
  out.Discard();
}

void CContentPass::Seal() {
  if (run.DryRun()) {
    // Nothing is written: what remains is the check Place makes.
    sealed = true;
    sealCause = 0;
    return;
  }
  // The journal keeps the old content before the new one takes its name; a change it cannot
  // record is not made. Its guard sees both halves.
  journal = host.Journal();
  sealed = outStarted && out.Finish();
  uint64_t hashed = 0;
  const std::string hash = out.WrittenHash(hashed);
  guard = journal ? journal->ContentGuard(-1, hash, hashed) : nullptr;
  sealCause = out.Error();
  if (sealed) {
    const uint64_t own = settings.owedBytes ? settings.owedBytes->load() : 0;
    const bool later = settings.deferCommit && settings.flushLater &&
                       (settings.flushLaterUpTo == UINT64_MAX || os::UnwrittenBytes() <= settings.flushLaterUpTo + own);
    const os::SealFlush flush = !settings.syncWrites ? os::SealFlush::Skip
                                : later              ? os::SealFlush::Later
                                                     : os::SealFlush::Now;
    sealed = out.Seal(in.Get(), before, flush, notes, guard.get());
    sealCause = out.Error();
    if (sealed && out.FlushOwed() && settings.owedBytes) {
      counted = out.FlushBytes();
      settings.owedBytes->fetch_add(counted);
    }
    // Taken now: the journal's last refusal may be another file's by the time this one is placed.
    if (!sealed && journal) sealRefusal = journal->RefusalText();
  }
}

void CContentPass::ReleaseOriginal() {
  // The original lost its name to the new file. Where no other name (nor the undo journal)
  // keeps it, the close of this last descriptor frees its inode and its blocks, which can cost
  // more than the rewrite: that close goes to the closing threads.
  turn.Release();
  struct stat st;
  if (!os::StatOpen(in.Get(), st) || st.st_nlink == 0) os::CloseInBackground(std::move(in));
  else in.Reset();
}

void CContentPass::Place(IPassHost& to) {
  if (run.DryRun()) {
    // What the real run checks before it writes a byte; the writing itself is left out.
    if (!checkedAhead && !folder) folder = os::OpenParent(path, trusted, name);
    if (checkedAhead ? aheadCause != 0 : !folder || !IsReplaceable(folder.Get(), name, true)) {
      const int cause = checkedAhead ? aheadCause : errno;
      to.Report("  file write error");
      to.Fail(FailureKind::Write, path, std::strerror(cause ? cause : EIO));
      return;
    }
    to.Report("  file replaced.");
    to.ContentReplaced(path);
    return;
  }
  if (sealed && out.FlushError()) {
    // Its flush, left for the run, failed: the file stays as it is, with that error.
    sealed = false;
    sealCause = out.FlushError();
    sealRefusal.clear();
  }
  bool done = sealed;
  int cause = sealCause;
  if (done && !IsReplaceable(folder.Get(), name, true)) {
    done = false;
    cause = errno;
  }
  if (done) {
    done = out.Place(name, in.Get(), before, guard.get());
    cause = out.Error();
  }
  if (!done) {
    turn.Release();
    to.Report("  file write error");
    to.Fail(FailureKind::Write, path,
            cause == EAGAIN                               ? std::string("the file changed while it was read; left as it is")
            : !sealed && !sealRefusal.empty()             ? sealRefusal
            : sealed && journal && !journal->RefusalText().empty() ? journal->RefusalText()
                                                                    : std::strerror(cause ? cause : EIO));
    return;
  }
  ReleaseOriginal();
  // The new file is a new inode: reached again through another path, it is still this file.
  struct stat now;
  if (os::StatAt(folder.Get(), name, now))
    to.ClaimFile(static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino));
  to.FolderChanged(folder.Get(), path);
  to.Report("  file replaced.");
  to.ContentReplaced(path);
  if (notes.ownerChanged) to.Report(kOwnerChangedLine);
  if (before.st_nlink > 1) to.Report(kHardLinkSplitLine);
}

}  // namespace qm
