// The content engine: one file through the run's read buffer.
//
// The buffer holds the file's bytes [base, base + length). Everything before the search
// position h is settled: no match begins there, and (when replacing) every byte before
// copiedTo has been given to the output exactly once. When the buffer is refilled, the bytes
// from a margin before the new search position are kept in front, so that "^", "\b" and
// look-behind see the real text before it. On every chunk but the file's last, a match that
// could still grow with the bytes that follow comes back as partial: the refill then keeps it
// whole, and it is found in the next chunk. So the matches do not depend on the buffer size
// or the overlap as long as the buffer holds the longest match plus its look-behind.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "engine/run.h"
#include "engine/temp_output.h"
#include "foundation/path.h"
#include "foundation/replaceable.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"

namespace qm {

namespace {

constexpr uint64_t kNoPosition = UINT64_MAX;

// The report line and failure kind for a folder of the path that could not be opened: a link
// where the listing saw a folder is a refusal, anything else a read error.
bool RefusedPath(int error, const CItemOrigin& origin) {
  return origin.trusted != os::kFollowAll && (error == ELOOP || error == ENOTDIR || error == EXDEV);
}

class CInput {
 public:
  int fd = -1;
  ~CInput() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

// Opens the file whose content path holds: through its folder, never through a link below the
// part of the path that may be resolved. A link the user named gives its target's content (the
// link stays a link); a link the expansion found is an entry, not content.
CRun::ContentOpen CRun::OpenContent(const std::string& path, const CItemOrigin& origin, CContentFile& file) {
  file.folder = os::OpenParent(path, origin.trusted, file.name);
  if (!file.folder) return RefusedPath(errno, origin) ? ContentOpen::Refused : ContentOpen::Failed;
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
  const bool replacing = !options.searchOnly;

  CContentFile file;
  switch (OpenContent(path, origin, file)) {
    case ContentOpen::Opened:
      break;
    case ContentOpen::NotContent:
      return 0;
    case ContentOpen::Refused:
      Report(kRefusedLinkLine);
      Fail(FailureKind::Refused, path, "a folder of the path is now a link; not followed");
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
  CInput in;
  struct stat before{};
  in.fd = file.fd.Release();
  if (::fstat(in.fd, &before) != 0 || !S_ISREG(before.st_mode)) {
    ::close(in.fd);
    in.fd = -1;
  }
  if (in.fd >= 0) {
    if (!processedFiles.insert({static_cast<uint64_t>(before.st_dev), static_cast<uint64_t>(before.st_ino)}).second) {
      Report(kAlreadyProcessedLine);
      return 0;
    }
    ::posix_fadvise(in.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  char* buf = readBuffer.get();
  const size_t capacity = buffer.bufferSize;
  const size_t overlap = buffer.overlap;
  const size_t margin = static_cast<size_t>(runPattern.MaxLookbehind()) + 1;

  uint64_t base = 0;    // file offset of buf[0]
  size_t length = 0;    // bytes in buf
  size_t h = 0;         // search position in buf
  bool eof = in.fd < 0;
  bool readFailed = false;
  int readError = 0;
  uint64_t copiedTo = 0;            // file offset: output holds every byte before it
  uint64_t emptyAt = kNoPosition;   // file offset of the last empty match
  bool cut = false;                 // search this full buffer as if it ended the file
  CTempOutput out;
  bool outStarted = false;

  auto fill = [&] {
    while (!eof && length < capacity) {
      ssize_t r = ::read(in.fd, buf + length, capacity - length);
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
  while (running && fileDecision == Going) {
    if (length == 0) {
      fileDecision = EndReached;
      break;
    }
    const bool more = !eof;
    unsigned flags = base > 0 ? kNotBol : kNone;
    if (more && !cut) flags |= kMoreFollows;
    if (base + h == emptyAt) flags |= kNotEmptyAtStart;
    size_t from = h;
    if (!literal.Empty()) {
      // Only where the literal occurs can a match begin; at the end, only a prefix of it can
      // still grow into one.
      if (const char* hit = literal.Find(buf + h, length - h)) from = static_cast<size_t>(hit - buf);
      else if (length - h >= literal.Length()) from = length - literal.Length() + 1;
    }
    SearchResult r = runPattern.Search(buf, length, from, flags, m);

    if (r == SearchResult::Found) {
      const size_t s = m.start, L = m.Length();
      ++found;
      CountOccurrence();
      ShowContentOccurrence(buf, length, s, L);
      if (replacing && running && fileDecision < SkipFile) {
        if (!outStarted) {
          // Nothing was written before the first occurrence; the bytes already behind the
          // buffer come from the file itself.
          outStarted = true;
          if (out.Create(file.folder.Get())) out.AppendFromFile(in.fd, base);
          copiedTo = base;
        }
        size_t from = static_cast<size_t>(copiedTo - base);
        out.Append(buf + from, s - from);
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
      emptyAt = L == 0 ? base + h : kNoPosition;
      cut = false;
      if (fileDecision != Going) break;
      continue;
    }

    if (!more) {
      fileDecision = EndReached;
      break;
    }
    // No complete match from h on in this chunk: refill and go on at next.
    size_t next;
    if (r == SearchResult::Partial && !cut) {
      next = m.start;
      if (next <= margin) {
        // The possible match fills the whole buffer: it is longer than the settings allow, so
        // take what the buffer holds as if the file ended there.
        cut = true;
        continue;
      }
    } else if (cut) {
      // Nothing fits in this full buffer: only matches that begin in its last overlap bytes
      // get another chance.
      next = std::max(h, length > overlap ? length - overlap : length);
    } else {
      next = length;
    }
    size_t keepFrom = next > margin ? next - margin : next;
    if (replacing && outStarted) {
      size_t from = static_cast<size_t>(copiedTo - base);
      out.Append(buf + from, next - from);
      copiedTo = base + next;
    }
    std::memmove(buf, buf + keepFrom, length - keepFrom);
    base += keepFrom;
    length -= keepFrom;
    h = next - keepFrom;
    cut = false;
    fill();
    PumpIfDue();
  }
  if (replacing && outStarted && fileDecision == EndReached) {
    size_t from = static_cast<size_t>(copiedTo - base);
    out.Append(buf + from, length - from);
  }
  if (readFailed) {
    // A read error makes the rest of the file look like its end: nothing found or replaced
    // there may be trusted.
    ::close(in.fd);
    in.fd = -1;
    out.Discard();
    Report(kReadErrorLine);
    Fail(FailureKind::Read, path, std::strerror(readError));
    return found;
  }

  Report(found > 0 ? "  found in content: " + NumberText(found) : std::string("  pattern not found in content"));
  if (!replacing || found == 0) {
    ::close(in.fd);
    in.fd = -1;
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
      done = out.ReplaceFile(file.name, in.fd, before, syncWrites, notes);
      cause = out.Error();
    }
    if (done) {
      // The new file is a new inode: reached again through another path, it is still this file.
      struct stat now;
      if (os::StatAt(file.folder.Get(), file.name, now))
        processedFiles.insert({static_cast<uint64_t>(now.st_dev), static_cast<uint64_t>(now.st_ino)});
      FolderChanged(file.folder.Get());
      Report("  file replaced.");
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
  ::close(in.fd);
  in.fd = -1;
  out.Discard();
  return found;
}

}  // namespace qm
