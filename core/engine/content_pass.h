// The content engine: one file through a chunk window, searched and (when replacing) rewritten
// through a complete new copy. A pass owns everything that belongs to its file; what the run
// shares between items it reaches through its host.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/chunk_window.h"
#include "engine/pass_host.h"
#include "engine/prepared_run.h"
#include "engine/temp_output.h"
#include "engine/utf16_source.h"
#include "foundation/path.h"
#include "items/item_origin.h"
#include "platform/fd.h"
#include "platform/turn_lock.h"
#include "regex/match.h"

namespace qm {

// What the run takes an item to be: an entry the expansion found without content (a dangling
// link, a socket, a FIFO, a device) is a file for its name, never looked at again; anything
// else is asked of the system (GetPathKind, errno set when it is missing).
PathKind ItemKind(const std::string& path, const CItemOrigin& origin);

struct CContentSettings {
  // Flush a rewritten file before it takes the original's place.
  bool syncWrites = true;
  // A file whose first bytes hold a NUL is searched and counted but not shown or rewritten.
  bool leaveBinaryUnchanged = false;
  // The pass runs ahead of the run's order (on a worker): a finished new content is flushed
  // here but left unnamed; the run places it with CompleteCommit when the item's turn comes.
  bool deferCommit = false;
  // With deferCommit and syncWrites: the new content is not flushed here but left for the run,
  // which flushes many at once (see OwedFlush) before it places the first of them.
  bool flushLater = false;
  // ... but only while the system holds no more than this to be written (os::UnwrittenBytes):
  // one flush of a whole file system also waits for what other programs left unwritten there.
  // The system's unwritten bytes counted against it leave out this run's own new contents whose
  // flush is owed (they are written by that flush in any case): their bytes, kept by the workers.
  uint64_t flushLaterUpTo = UINT64_MAX;
  std::atomic<uint64_t>* owedBytes = nullptr;
  // The searching thread's own PCRE2 scratch (none: the pattern's own, for one thread only).
  CMatchScratch* scratch = nullptr;
};

// A part of a file a pass searches: the search begins at start (a line's start, or where an
// earlier part's search stood), the views are given the bytes from passedFrom on, and no match
// that begins at end or after it is taken. The whole file is the default.
struct CPassRange {
  uint64_t start = 0;
  uint64_t passedFrom = 0;
  uint64_t end = UINT64_MAX;
  bool notEmptyAtStart = false;  // an empty match at start was the part before's last
  bool claim = true;             // the pass claims the file (the run has not yet)
  bool reportEnd = true;         // the pass reports the item's end itself
  int foundBefore = 0;           // occurrences the parts before found, for that report
};

// How a pass ended, for whoever reports the end of a file searched in parts.
struct CPassEnd {
  enum class Kind { Boundary, End, ReadFailed, Stopped, Skipped };
  Kind kind = Kind::Skipped;
  // Boundary: the search had passed the part's end; the next search would begin at resumeAt
  // (with an empty match there excluded when notEmptyAtStart).
  uint64_t resumeAt = 0;
  bool notEmptyAtStart = false;
  int readError = 0;
  const char* stopLine = nullptr;
  const char* stopCause = nullptr;
};

// What a search reports at the end of a file's content: found total occurrences (or why the
// end is unknown). binaryKept: a rewriting run leaves the file as it is for being binary.
void ReportContentEnd(IPassHost& to, const std::string& path, int total, bool binaryKept, const CPassEnd& end);

class CContentPass {
 public:
  // window is the storage this pass may use (allocated); the pass leaves it to the next one.
  CContentPass(const CPreparedRun& prepared, const CContentSettings& given, CChunkWindow& storage,
               IPassHost& runHost)
      : run(prepared), settings(given), window(storage), host(runHost) {}
  CContentPass(const CContentPass&) = delete;
  CContentPass& operator=(const CContentPass&) = delete;

  // Searches the content of the path given (and rewrites it when replacing); the matches found.
  // fileKnown: the caller has seen that the path names a file; without that, the pass learns it
  // from the open, and a path that names nothing or a folder ends as the run's kind check would
  // end it.
  int Run(const std::string& given, const CItemOrigin& origin, bool fileKnown = true);
  // Before Run: only a part of the file (a search that writes nothing).
  void SetRange(const CPassRange& part) { range = part; }
  const CPassEnd& Ending() const { return ending; }
  // With deferCommit: whether Run left a new content waiting for its place, and placing it
  // (reporting to to, the run's own host), or dropping it.
  bool CommitPending() const { return commitPending; }
  void CompleteCommit(IPassHost& to);
  void DropCommit();
  // A dry run that asks nobody: the check its place makes, made now, on the worker that searched
  // the file (a dry run changes nothing that an earlier item's turn could alter).
  void CheckPlaceAhead();
  // With flushLater: the new content waiting for its place whose flush is still owed (null when
  // none is: nothing to place, or flushed). CompleteCommit never places it before the flush.
  CTempOutput* OwedFlush() { return commitPending && sealed && out.FlushOwed() ? &out : nullptr; }
  // The bytes this pass added to settings' owedBytes, given back once (the flush paid or dropped).
  void OweNoMore() {
    if (settings.owedBytes && counted) settings.owedBytes->fetch_sub(counted);
    counted = 0;
  }

 private:
  enum class ItemState { Going, EndReached, Skipped };
  enum class Opening { Opened, NotContent, Refused, Failed };

  const CPreparedRun& run;
  const CContentSettings settings;
  CChunkWindow& window;
  IPassHost& host;

  std::string path;
  bool knownFile = true;
  // The file: its folder, opened, its name there, its descriptor and what it was at the start.
  os::CFd folder;  // a pass that writes nothing opens it only when it must look there
  std::string name;
  size_t trusted = os::kFollowAll;  // how much of path may resolve through links
  os::CFd in;
  struct stat before{};
  // A rewrite's hold on in from its read to its commit; released before in is closed (declared
  // after it, so that it goes first).
  os::CTurnLock turn;
  bool checkedAhead = false;  // CheckPlaceAhead made the check: with its errno, or 0 if it passed
  int aheadCause = 0;
  // The bytes searched: the file's own, or in UTF-8 mode a UTF-16 file's text decoded.
  int source = -1;
  CUtf16Text decoded;
  Utf16Order order = Utf16Order::None;
  bool binary = false;
  bool replacing = false;

  CPassRange range;
  CPassEnd ending;
  ItemState state = ItemState::Going;
  int found = 0;
  size_t h = 0;                     // search position in the window
  uint64_t copiedTo = 0;            // file offset: the output holds every byte before it
  uint64_t emptyAt = UINT64_MAX;    // file offset of the last empty match
  uint64_t lastEnd = 0;             // file offset where the last match ended: where "\G" holds
  CTempOutput out;
  bool outStarted = false;
  // Why the search stopped before the file's end without a result (the file then stays as it
  // is): the report line and the failure's cause.
  const char* stopLine = nullptr;
  const char* stopCause = nullptr;

  Opening Open(const CItemOrigin& origin);
  // Whether the pass goes on with the opening's file; what ends it here is reported.
  bool Opened(Opening opening);
  // For a path not known to name a file, whose open did not give one: true when the run's kind
  // check ends the item here (named nothing: reported; a folder: no content).
  bool EndedByKind();
  // False when the pass ends here (a failure reported, or nothing to search).
  bool Begin();
  // Takes the file's turn for a rewrite; where the run that held it replaced the file, its
  // successor is the file read.
  void TakeTurn();
  // Decodes the UTF-16 file (order) into decoded, the source from then on; false after the
  // failure is reported.
  bool DecodeUtf16();
  void Search();
  // Takes the occurrence m of the window; false when the item ends with it.
  bool Occurrence(const Match& m);
  // No complete match from the search's start: keeps what may still begin one, reads on. False
  // when the window cannot hold a possible match.
  bool Refill(bool partial, size_t partialStart, size_t from, size_t end);
  // The search has passed the part's end: the next would begin at next.
  void EndPart(uint64_t next, bool notEmptyAtStart);
  // Gives the views the bytes [base, base + length) that lie in the part.
  void Passed(const char* bytes, size_t length, uint64_t base);
  void Finish();
  void Commit();
  // The two halves of Commit: Seal completes and flushes the new content (or leaves the flush
  // owed, with flushLater); Place puts it over the file and reports the change to to.
  void Seal();
  void Place(IPassHost& to);
  // After the rename over the file: closes the original's descriptor, off this thread when
  // that close frees the old inode.
  void ReleaseOriginal();
  bool commitPending = false;
  uint64_t counted = 0;  // in settings.owedBytes
  bool sealed = false;
  int sealCause = 0;
  std::string sealRefusal;
  os::CCommitNotes notes;
  journal::CJournal* journal = nullptr;
  std::unique_ptr<os::ICommitGuard> guard;
};

}  // namespace qm
