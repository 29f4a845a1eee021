// The content engine: one file through the run's read buffer.
//
// The buffer holds the file's bytes [base, base + length). Everything before the search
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
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "engine/run.h"
#include "engine/temp_output.h"
#include "engine/utf16_source.h"
#include "foundation/path.h"
#include "foundation/replaceable.h"
#include "items/walk_rules.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

namespace {

constexpr uint64_t kNoPosition = UINT64_MAX;
// The fewest new bytes each refill brings besides the kept margin and the overlap: enough for
// the search to advance; a buffer as small as that is slow, never wrong.
constexpr size_t kMinimumFreshBytes = 1;

// In UTF-8 mode no chunk edge may fall inside a character: PCRE2 would see a truncated one.
// Returns the start of the character that at falls inside, judged by its lead byte alone (the
// bytes after the edge may not be read yet), or at itself when it begins one or when no lead
// byte claims it. Moving an edge back only keeps more or searches less, both safe.
size_t CharStart(const char* buf, size_t at) {
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    unsigned char c = static_cast<unsigned char>(buf[at - back]);
    if ((c & 0xC0) == 0x80) continue;
    size_t length = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    return length > back ? at - back : at;
  }
  return at;
}

}  // namespace

// Opens the file whose content path holds: through its folder, never through a link below the
// part of the path that may be resolved. A link the user named gives its target's content (the
// link stays a link); a link the expansion found is an entry, not content.
CRun::ContentOpen CRun::OpenContent(const std::string& path, const CItemOrigin& origin, CContentFile& file) {
  file.folder = os::OpenParent(path, origin.trusted, file.name);
  if (!file.folder) return RefusedByOrigin(errno, origin) ? ContentOpen::Refused : ContentOpen::Failed;
  struct stat st;
  if (!os::StatAt(file.folder.Get(), file.name, st)) return ContentOpen::Failed;
  if (S_ISLNK(st.st_mode)) {
    if (origin.found) return ContentOpen::NotContent;
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return ContentOpen::Failed;
    std::string target = resolved;
    std::free(resolved);
    file.folder = os::OpenParent(target, os::kFollowAll, file.name);
    if (!file.folder) return ContentOpen::Failed;
  }
  file.fd = os::OpenAt(file.folder.Get(), file.name, O_RDONLY | O_NONBLOCK);
  if (!file.fd) return errno == ELOOP ? ContentOpen::Refused : ContentOpen::Failed;
  return ContentOpen::Opened;
}


int CRun::ProcessContent(const std::string& path, const CItemOrigin& origin) {
  if (!readBuffer || !runPattern.IsCompiled()) return 0;  // no run prepared
  fileDecision = Going;
  int found = 0;
  bool replacing = !options.searchOnly;

  CContentFile file;
  switch (OpenContent(path, origin, file)) {
    case ContentOpen::Opened:
      break;
    case ContentOpen::NotContent:
      return 0;
    case ContentOpen::Refused:
      Report(kRefusedLinkLine);
      Fail(FailureKind::Refused, path, kRefusedLinkCause);
      return 0;
    case ContentOpen::Failed: {
      int cause = errno;
      Report(kReadErrorLine);
      Fail(FailureKind::Read, path, std::strerror(cause));
      return 0;
    }
  }
  // Only a regular file has content; a FIFO or a device would block or never end, and is read
  // as an empty file.
  struct stat before{};
  os::CFd in = std::move(file.fd);
  if (::fstat(in.Get(), &before) != 0) {
    // Unknown is not empty: the file's content was not seen.
    int cause = errno;
    Report(kReadErrorLine);
    Fail(FailureKind::Read, path, std::strerror(cause));
    return 0;
  }
  if (!S_ISREG(before.st_mode)) in.Reset();
  if (in.Valid()) {
    if (!processedFiles.insert({static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino)}).second) {
      Report(kAlreadyProcessedLine);
      return 0;
    }
    ::posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  // The bytes searched: the file's own, or in UTF-8 mode a UTF-16 file's text decoded.
  int source = in.Get();
  CUtf16Text decoded;
  const Utf16Order order =
      in.Valid() && runPattern.IsUtf() && options.decodeUtf16 ? Utf16OrderOf(in.Get()) : Utf16Order::None;
  if (order != Utf16Order::None) {
    if (!decoded.Decode(in.Get(), order)) {
      int cause = errno;
      Report(kNotUtf16Line);
      Fail(FailureKind::Read, path,
           cause == EILSEQ ? "not valid UTF-16 (left as it is; --encoding none searches its bytes)"
                           : std::strerror(cause));
      return 0;
    }
    source = decoded.Fd();
  }
  // A binary file is only counted: its occurrences are neither shown nor replaced. (A UTF-16
  // file holds NUL bytes by nature; decoded, it is text.)
  const bool binary = skipBinary && in.Valid() && order == Utf16Order::None && StartsBinary(in.Get());
  if (binary) replacing = false;

  // The run's buffer, or a larger one of this file's own while a possible match (or, for a
  // pattern that needs it, the whole rest of the search) does not fit; the larger one goes with
  // the file, so the next file starts at the settings' size again.
  char* buf = readBuffer.get();
  std::unique_ptr<char[]> grown;
  size_t capacity = buffer.bufferSize;
  const size_t overlap = buffer.overlap;
  // The look-behind and the one character before the search position that "\b" looks at.
  const size_t margin = static_cast<size_t>(runPattern.MaxLookbehind() + runPattern.MaxCharBytes());
  const bool utf = runPattern.IsUtf();
  const size_t maxCapacity = std::max<uint64_t>(capacity, buffer.maxBufferSize);
  // A buffer that the kept look-behind would fill could not advance: it is raised, silently,
  // to hold the margin, the overlap and a byte more.
  const size_t working = margin + overlap + kMinimumFreshBytes;
  if (capacity < working) {
    grown.reset(new (std::nothrow) char[working + 1]);
    if (grown) {
      buf = grown.get();
      capacity = working;
    }
  }

  uint64_t base = 0;    // file offset of buf[0]
  size_t length = 0;    // bytes in buf
  size_t h = 0;         // search position in buf
  bool eof = !in.Valid();
  bool readFailed = false;
  int readError = 0;
  uint64_t copiedTo = 0;            // file offset: output holds every byte before it
  uint64_t emptyAt = kNoPosition;   // file offset of the last empty match
  CTempOutput out;
  bool outStarted = false;

  auto fill = [&] {
    while (!eof && length < capacity) {
      ssize_t r = ::read(source, buf + length, capacity - length);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        readFailed = true;
        readError = errno;
      }
      if (r <= 0) {
        eof = true;
        break;
      }
      length += static_cast<size_t>(r);
    }
    buf[length] = 0;
  };
  fill();

  Match m;
  // Why the search stopped before the file's end without a result (the file then stays as it
  // is): the report line and the failure's cause.
  const char* stopLine = nullptr;
  const char* stopCause = nullptr;
  const bool wholeSubject = runPattern.NeedsWholeSubject();
  const bool previousEnd = runPattern.UsesPreviousEnd();
  uint64_t lastEnd = 0;  // file offset where the last match ended: the one place "\G" holds
  while (running && fileDecision == Going) {
    if (length == 0) {
      fileDecision = EndReached;
      break;
    }
    const bool more = !eof;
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
    // Before the file's end the buffer's last byte is held back from the search: it shows that
    // more follows what is searched (a full buffer may end where the file ends), which a
    // multiline "^" after a newline at the searched end relies on.
    size_t end = more ? length - 1 : length;
    if (utf && more) end = CharStart(buf, end);
    if (!literal.Empty() && from <= end) {
      // Only where the literal occurs can a match begin; at the end, only a prefix of it can
      // still grow into one.
      const size_t least = from;
      if (const char* hit = literal.Find(buf + from, end - from)) from = static_cast<size_t>(hit - buf);
      else if (end - from >= literal.Length()) from = end - literal.Length() + 1;
      if (utf) from = std::max(least, CharStart(buf, from));
    }
    SearchResult r = from <= end ? runPattern.Search(buf, end, from, flags, m) : SearchResult::NoMatch;

    if (r == SearchResult::Limit || r == SearchResult::Error) {
      stopLine = "  search gave up: pattern too complex";
      stopCause = "pattern too complex (PCRE2 match limit)";
      break;
    }
    if (r == SearchResult::Found) {
      const size_t s = m.start, L = m.Length();
      ++found;
      CountOccurrence();
      views.ContentOccurrence(buf, length, base, s, L);
      if (!binary) ShowContentOccurrence(buf, length, s, L);
      if (replacing && running && fileDecision < SkipFile) {
        if (!outStarted) {
          // Nothing was written before the first occurrence; the bytes already behind the
          // buffer come from the file itself.
          outStarted = true;
          if (out.Create(file.folder.Get())) {
            if (order != Utf16Order::None) out.EncodeAs(order);
            out.AppendFromFile(source, base);
          }
          copiedTo = base;
        }
        size_t copied = static_cast<size_t>(copiedTo - base);
        out.Append(buf + copied, s - copied);
        if (processAll || occurrenceDecision == Accept) {
          // $' reaches to the end of the replacement window: overlap bytes past the match's
          // start, or the end of the chunk.
          size_t afterTo = std::min(s + overlap + 1, length);
          std::string piece = CRegexp::Expand(replacement, buf, m, s, afterTo);
          out.Append(piece.data(), piece.size());
        } else {
          out.Append(buf + s, L);
        }
        copiedTo = base + s + L;
      }
      if (!processAll) occurrenceDecision = Undecided;
      h = m.end;
      lastEnd = base + h;
      emptyAt = L == 0 ? base + h : kNoPosition;
      if (fileDecision != Going) break;
      continue;
    }

    if (!more) {
      fileDecision = EndReached;
      break;
    }
    // No complete match from the search's start in this chunk. Refill and search again from
    // the first byte that may still begin one: the possible match's start, or the chunk's end.
    // A pattern whose one failing attempt can end the whole search keeps its search's start
    // instead, so that its "no match" is only taken once the search has seen the file's end.
    size_t next = r == SearchResult::Partial ? m.start : std::max(end, from);
    if (wholeSubject) next = std::min(next, from);
    size_t keepFrom = next > margin ? next - margin : 0;
    if (previousEnd && lastEnd >= base + keepFrom) {
      // The last match's end stays in the buffer: keep its look-behind with it, so that the
      // search from there sees what it saw before.
      size_t at = static_cast<size_t>(lastEnd - base);
      keepFrom = std::min(keepFrom, at > margin ? at - margin : 0);
    }
    if (utf) keepFrom = CharStart(buf, keepFrom);
    if (keepFrom == 0 && length == capacity) {
      // The possible match (with its look-behind) fills the buffer: double the buffer while the
      // limit allows, so that the match is found whole as the file would give it.
      size_t bigger = capacity >= maxCapacity / 2 ? maxCapacity : capacity * 2;
      std::unique_ptr<char[]> larger;
      if (bigger > capacity) larger.reset(new (std::nothrow) char[bigger + 1]);
      if (!larger) {
        stopLine = "  match too long for the buffer";
        stopCause = bigger > capacity ? "match too long for the buffer (out of memory)"
                                      : "match too long for the buffer (maximum buffer size reached)";
        break;
      }
      std::memcpy(larger.get(), buf, length);
      grown = std::move(larger);
      buf = grown.get();
      capacity = bigger;
    }
    // The shown context wants as many bytes in front as the look-behind needs, or more: keep
    // them too where the buffer still has half its room for new bytes (a match right after the
    // refill then shows its whole context; the search itself sees no difference).
    const size_t contextFrom = next > kContextWidth ? next - kContextWidth : 0;
    const size_t roomFrom = length > capacity / 2 ? length - capacity / 2 : 0;
    keepFrom = std::min(keepFrom, std::max(contextFrom, roomFrom));
    if (replacing && outStarted) {
      size_t copied = static_cast<size_t>(copiedTo - base);
      if (next > copied) {
        out.Append(buf + copied, next - copied);
        copiedTo = base + next;
      }
    }
    views.ContentPassed(buf, keepFrom, base);
    std::memmove(buf, buf + keepFrom, length - keepFrom);
    base += keepFrom;
    length -= keepFrom;
    h = next - keepFrom;
    fill();
    PumpIfDue();
  }
  views.ContentPassed(buf, length, base);
  if (replacing && outStarted && fileDecision == EndReached) {
    size_t from = static_cast<size_t>(copiedTo - base);
    out.Append(buf + from, length - from);
  }
  if (readFailed) {
    // A read error makes the rest of the file look like its end: nothing found or replaced
    // there may be trusted.
    in.Reset();
    out.Discard();
    Report(kReadErrorLine);
    Fail(FailureKind::Read, path, std::strerror(readError));
    return found;
  }

  Report(found > 0 ? "  found in content: " + NumberText(found) : std::string("  pattern not found in content"));
  if (binary && found > 0) Report("  binary file skipped");
  if (stopLine) {
    // What the search did not reach is unknown: the file stays as it is.
    in.Reset();
    Report(stopLine);
    Fail(FailureKind::Limit, path, stopCause);
    out.Discard();
    return found;
  }
  if (!replacing || found == 0) {
    in.Reset();
    out.Discard();
    return found;
  }
  if (fileDecision == EndReached) {
    os::CCommitNotes notes;
    bool done = outStarted && out.Finish();
    int cause = out.Error();
    if (done && !IsReplaceable(file.folder.Get(), file.name, true)) {
      done = false;
      cause = errno;
    }
    if (done) {
      done = out.ReplaceFile(file.name, in.Get(), before, syncWrites, notes);
      cause = out.Error();
    }
    if (done) {
      // The new file is a new inode: reached again through another path, it is still this file.
      struct stat now;
      if (os::StatAt(file.folder.Get(), file.name, now))
        processedFiles.insert({static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino)});
      FolderChanged(file.folder.Get());
      Report("  file replaced.");
      views.ContentReplaced(path);
      if (notes.ownerChanged) Report(kOwnerChangedLine);
      if (before.st_nlink > 1) Report(kHardLinkSplitLine);
    } else {
      Report("  file write error");
      Fail(FailureKind::Write, path,
           cause == EAGAIN ? std::string("the file changed while it was read; left as it is")
                           : std::strerror(cause ? cause : EIO));
    }
  } else {
    Report("  file skipped.");
  }
  in.Reset();
  out.Discard();
  return found;
}

}  // namespace qm
