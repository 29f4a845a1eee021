// What a run reads and writes of its front end. The Qt pages, the terminal program and the
// tests each implement these once; the engine never sees a widget or a terminal.
//
// Two halves: the display (the Start page's boxes, the report, the progress, the wait for a
// decision) and the events (the results as they come, for a front end that prints them as a
// stream). A front end may implement both on one object (IRunViews). What the views take of a
// run is a plain value (CViewWants) that the run reads once, at its start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "items/item_origin.h"

namespace qm {

// Bytes of text shown on each side of a content occurrence.
inline constexpr size_t kContextWidth = 120;

// The user's answer to one shown occurrence. "Process all !" and Cancel may also come while no
// occurrence waits (CRun::SetProcessAll, CRun::CancelRun).
enum class Decision {
  Accept,     // replace it (in a search: go on)
  // replace it and take every occurrence after it unasked ("Process all !" while it waits); the
  // run turns "Process all !" on and gives its passes Accept
  AcceptAll,
  Skip,       // leave it as it is
  SkipItem,   // leave it and the rest of the item; the item stays as it was
  Cancel,     // end the run here
};

// Where the item a run asks for stands in a list that may still grow while the run reads it.
enum class ItemArrival {
  Here,     // in the list
  Beyond,   // the list ended before it
  Pending,  // not yet known: the list still grows
};

// The item list as a run reads it: by index, in list order. A list may still be made (a walk
// that goes on while the run searches what it found): Count() is what is known so far, final
// once WaitFor answered Beyond, and an item once there stays as it is.
class IItemSource {
 public:
  // WaitFor's bound for a caller that waits until the answer is known.
  static constexpr int kNoWaitLimit = -1;
  virtual ~IItemSource() = default;
  virtual int Count() const = 0;
  // Whether the item at index is in the list, waiting for it at most waitMs (kNoWaitLimit: until
  // that is known); Pending only when the wait ran out. A finished list answers at once.
  virtual ItemArrival WaitFor(int index, int waitMs) {
    (void)waitMs;
    return index < Count() ? ItemArrival::Here : ItemArrival::Beyond;
  }
  virtual std::string At(int index) const = 0;
  // How the item came into the list (an item the user named unless the source knows better).
  virtual CItemOrigin OriginAt(int index) const {
    (void)index;
    return CItemOrigin();
  }
};

// What the views take of a run, read once at its start: what a view would drop, the run spares
// itself making.
struct CViewWants {
  // When ShowContext is given the context of a content occurrence: always; only while the
  // occurrence is asked (the run goes on and not everything is taken unasked), for a view that
  // shows nothing else; never.
  enum class Context { Always, WhenAsked, Never };
  Context context = Context::Always;
  // Whether AddReportLine shows the lines at all: a front end that drops them spares the run
  // making each (one for every item).
  bool reportLines = true;
  // Whether ContentPassed is wanted at all: a view that counts no lines says no, and the run
  // then gives it no content bytes.
  bool contentPassed = true;
  // Whether the views read the passed bytes only for where their line feeds are. Then a pass
  // on another thread hands over LineEndsPassed instead of copying every byte for the run's
  // thread to look at, and ContentOccurrence's data holds, in front of the occurrence, one byte
  // only: a line feed when one lies between the last occurrence's last byte (or the first byte
  // not yet passed, whichever is later) and this occurrence, anything else when none does.
  bool lineEndsSuffice = false;
  // Whether the views read the passed bytes far from every occurrence only for how many line
  // feeds they hold. Then a pass on another thread may hand over ContentSkipped instead of such
  // bytes: only bytes that begin at least IRunEvents::kNearLineFeeds line feeds after the end of
  // the last occurrence (and of the item's start), that end with a line feed, and that are
  // followed by at least IRunEvents::kTailLineFeeds line feeds passed whole before the next
  // occurrence or the content's end. A view that keeps a few lines around each occurrence (a
  // diff's context) then sees those lines as they are, and only counts the rest.
  bool nearOccurrencesSuffice = false;
  // Whether a search's views want nothing of a content after its first occurrence (a list of
  // the files that have one): a pass on another thread then stops reading at it, as the views
  // will ask the run to skip the rest there. Without it, the parts of a large file shared out
  // read all of it while the run's thread is still at the first.
  bool firstOccurrenceSuffices = false;
};

// What a front end shows of a run. A front end whose window for a view does not exist yet
// simply ignores the call.
class IRunDisplay {
 public:
  virtual ~IRunDisplay() = default;
  // The context box: an occurrence in its context with [selFrom, selTo) selected.
  virtual void ShowContext(const std::string& text, size_t selFrom, size_t selTo) = 0;
  // The context box with a plain text ("Process done, see report.").
  virtual void ShowContextText(const std::string& text) = 0;
  virtual void ShowTotalFound(int total) = 0;
  virtual void ShowCurrentItem(const std::string& item) = 0;
  // The "Process all !" check box as the run state holds it; called where the run pushes the
  // Start page's data to its controls (its start and its end), ahead of "Total found:".
  virtual void ShowProcessAll(bool on) = 0;
  virtual void ClearReport() = 0;
  virtual void AddReportLine(const std::string& line) = 0;
  virtual void SetProgressRange(int maximum) = 0;
  virtual void SetProgress(int position) = 0;
  virtual void StepProgress() = 0;
  // The decision on the occurrence ShowContext has just shown, once the user gave it. Asked only
  // while the run goes on and not everything is processed unasked. How to wait is the front
  // end's business; while it waits, CancelRun and SetProcessAll may end the wait too (the run
  // then reads its own state and ignores the answer).
  virtual Decision AwaitDecision() = 0;
  // A failure the run just reported (its report line is already out): the path it concerns and
  // its cause, from errno or the engine's own reason. The terminal program names it on
  // standard error, the desktop program adds it to the report under the line.
  virtual void ShowFailure(const std::string& path, const std::string& cause) {
    (void)path;
    (void)cause;
  }
};

// The results as they come, for a front end that prints them as a stream (the terminal
// program's formats); the desktop program reads the report lines instead.
class IRunEvents {
 public:
  virtual ~IRunEvents() = default;
  static constexpr int kNearLineFeeds = 16;
  static constexpr int kTailLineFeeds = 8;
  // The content bytes [offset, offset + length) of the file being searched: every byte of its
  // content is given once, in file order, when it leaves the read buffer (the rest at the
  // search's end), and always after each occurrence that touches it.
  virtual void ContentPassed(const char* data, size_t length, uint64_t offset) {
    (void)data, (void)length, (void)offset;
  }
  // The content bytes [offset, offset + length) passed, as ContentPassed would give them, with
  // the file offset of their last line feed (UINT64_MAX: none); see CViewWants::lineEndsSuffice.
  virtual void LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd) {
    (void)offset, (void)length, (void)lastLineEnd;
  }
  // The content bytes [offset, offset + length) passed, which hold lineFeeds line feeds; see
  // CViewWants::nearOccurrencesSuffice.
  virtual void ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds) {
    (void)offset, (void)length, (void)lineFeeds;
  }
  // The occurrence that follows is in a file the run leaves as it is for being binary
  // (CRunSettings::leaveBinaryUnchanged): counted, neither shown nor replaced. A view that prints
  // lines prints none of such a file's bytes.
  virtual void ContentBinary() {}
  // An occurrence in the content: [start, start + length) of data, which holds the file's bytes
  // from offset on (dataLength of them).
  virtual void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length) {
    (void)data, (void)dataLength, (void)offset, (void)start, (void)length;
  }
  // An occurrence in the name (the last component of the current item's path); it comes just
  // before the ShowContext that shows it.
  virtual void NameOccurrence(const std::string& name, size_t start, size_t length) {
    (void)name, (void)start, (void)length;
  }
  // In a replacing run, the text that takes the place of the occurrence just announced
  // (ContentOccurrence or NameOccurrence), before the decision on it is awaited, so that a view
  // can show the occurrence as it would become.
  virtual void OccurrenceReplacement(const std::string& text) { (void)text; }
  // The decision on that occurrence, once it is taken: replaced or kept as it is. An occurrence
  // of a file or name the user skipped, or that a cancel ended, gets none.
  virtual void OccurrenceDecided(bool replaced) { (void)replaced; }
  // A change made: the content of path replaced, or the item path given the name newName. In a
  // dry run the same calls say what the run would have done.
  virtual void ContentReplaced(const std::string& path) { (void)path; }
  virtual void ItemRenamed(const std::string& path, const std::string& newName) { (void)path, (void)newName; }
  // The item path could not be given the name newName (its report line and failure are out).
  virtual void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) {
    (void)path, (void)newName, (void)cause;
  }
  // The run is over (cancelled or not), with its numbers.
  virtual void RunEnded(int totalFound, int failures, bool cancelled) { (void)totalFound, (void)failures, (void)cancelled; }
};

// Both halves on one object, as every front end of today has them.
class IRunViews : public IRunDisplay, public IRunEvents {};

}  // namespace qm
