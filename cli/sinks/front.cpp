/*
 * Turns a run's events into one sink's output. An event is handed to the sink's file format, which
 * puts its bytes and marks into a shared output buffer; the marks are then acted on and the buffer
 * is written, with the sink's own lead bytes in front. A file can also be formatted on a worker by
 * a format of its own, and its finished bytes then join the same path. A worker's diff is held
 * back until the run reports the content replaced. A file has no end event here: the next file's
 * begin, or the end of the run, closes it.
 */
#include "sinks/front.h"

#include "engine/run.h"
#include "sinks/spill.h"

namespace qm::cli {

// The format and the needs are taken from the sink, so the sink member must stay declared before
// them.
CSinkFront::CSinkFront(std::unique_ptr<ISink> made, Emit emit, Show show)
    : sink(std::move(made)), format(sink->MakeFileFormat()), needs(sink->Needs()), write(std::move(emit)),
      shownBy(std::move(show)) {}

CSinkFront::~CSinkFront() = default;

// The result refers to a member: a later call for another path overwrites it, so use it for one
// event only.
const CFilePath& CSinkFront::PathOf(const std::string& path) {
  if (inFile && path == file.Run()) return file;
  other.Set(path, shownBy, &namedBy);
  return other;
}

void CSinkFront::Selected() {
  anySelected = true;
  // The status is known: nothing more of a search is wanted.
  if (stopAtSelected && run && run->RunOptions().searchOnly && run->Running()) run->CancelRun();
}

// The marks are read before the buffer is written, and BeforeWrite sees the buffer first, so that
// the sink can put a separator in front of it.
void CSinkFront::Written() {
  if (out.Selected()) Selected();
  // Only a search may leave the rest of a file unread: a replacing run must finish the file.
  if (out.StopsReading() && run && run->RunOptions().searchOnly) run->SkipItem();
  if (!out.Withheld().empty()) withheld.push_back({file.Shown(), out.Withheld()});
  if (!out.Empty()) {
    sink->BeforeWrite(out, lead);
    lead.WriteTo(write);
  }
  out.WriteTo(write);
}

// Harmless when no file is open. A worker-formatted file gets no End here, unless FormatFrom has
// taken it back.
void CSinkFront::EndFile() {
  if (!inFile) return;
  inFile = false;
  DropPending();
  if (!fileFormatted) format->End(out);
  if (fileMatched) ++totals.itemsWithMatches;
  Written();
}

// The previous file must be closed first: its End and its withheld entry still use the path that
// Set replaces. The mark for a worker-formatted file is used up here, so it holds for one file.
void CSinkFront::ItemBegin(const std::string& path) {
  EndFile();
  inFile = true;
  fileMatched = false;
  file.Set(path, shownBy, &namedBy);
  takenInContent = takenInName = 0;
  fileFormatted = nextFormatted;
  nextFormatted = false;
  DropPending();
  if (fileFormatted) return;
  format->Begin(file, out);
  Written();
}

void CSinkFront::ContentPassed(const char* data, size_t length, uint64_t offset) {
  format->ContentPassed(data, length, offset, out);
  Written();
}

void CSinkFront::LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd) {
  format->LineEndsPassed(offset, length, lastLineEnd, out);
  Written();
}

void CSinkFront::ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds) {
  format->ContentSkipped(offset, length, lineFeeds, out);
  Written();
}

void CSinkFront::ContentBinary() {
  format->ContentBinary(out);
  Written();
}

void CSinkFront::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start,
                                   size_t length) {
  fileMatched = true;
  occurrenceInName = false;
  format->ContentOccurrence(data, dataLength, offset, start, length, out);
  Written();
}

void CSinkFront::NameOccurrence(const std::string& name, size_t start, size_t length) {
  fileMatched = true;
  occurrenceInName = true;
  format->NameOccurrence(name, start, length, out);
  Written();
}

void CSinkFront::OccurrenceReplacement(const std::string& text) { format->OccurrenceReplacement(text); }

// Only counts what was taken; the totals grow when the change is reported. With three content
// occurrences, two of them accepted, ContentReplaced adds 2; if it does not come before the next
// ItemBegin, the 2 is dropped.
void CSinkFront::OccurrenceDecided(bool replaced) {
  if (replaced) ++(occurrenceInName ? takenInName : takenInContent);
  format->OccurrenceDecided(replaced);
}

// For a worker-formatted file a reason for withholding wins over a held diff, and with neither
// nothing is added. The held state is then cleared, so that it cannot be written twice.
void CSinkFront::ContentReplaced(const std::string& path) {
  ++totals.replaced;
  totals.changedOccurrences += takenInContent;
  takenInContent = 0;
  if (inFile && fileFormatted && path == file.Run()) {
    // The worker made the diff: it goes out as the format would have written it here.
    if (!pendingWhy.empty()) out.Withhold(pendingWhy);
    else if (pending && pending->Broken()) out.Withhold("its diff could not be held in a temporary file (TMPDIR)");
    else if (pending) out.Append(std::move(pending));
    DropPending();
    Written();
    return;
  }
  format->ContentReplaced(PathOf(path), out);
  Written();
}

void CSinkFront::DropPending() {
  pending.reset();
  pendingWhy.clear();
}

void CSinkFront::ItemRenamed(const std::string& path, const std::string& newName) {
  ++totals.renamed;
  totals.changedOccurrences += takenInName;
  takenInName = 0;
  format->Renamed(PathOf(path), newName, out);
  Written();
}

void CSinkFront::RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) {
  format->RenameFailed(PathOf(path), newName, cause, out);
  Written();
}

// For a worker-formatted file the event is dropped whatever path it names. The failure total is
// unaffected, as RunEnded receives it from the run.
void CSinkFront::Failure(const std::string& path, const std::string& cause) {
  if (inFile && fileFormatted) return;
  format->Failure(PathOf(path), cause, out);
  Written();
}

void CSinkFront::ReportLine(const std::string& line) {
  if (inFile && fileFormatted) return;
  format->ReportLine(line, out);
  Written();
}

// The last file is closed before the totals go to the sink, so that its match is counted.
void CSinkFront::RunEnded(int totalFound, int failures, bool cancelled) {
  EndFile();
  totals.found = totalFound;
  totals.failures = failures;
  totals.cancelled = cancelled;
  sink->Finish(totals, lead);
  lead.WriteTo(write);
}

}  // namespace qm::cli

namespace qm::cli {

namespace {

// A file format on a worker: the events of one file, its paths shown as the front shows them.
class CWorkerFormat : public IItemFormat {
 public:
  // The two functions are held by reference, so the front that made this format must outlive it.
  CWorkerFormat(std::unique_ptr<IFileFormat> made, const CFilePath::Show& show, const CFilePath::NamedBy& named)
      : format(std::move(made)), shownBy(show), namedBy(named) {}
  void Begin(const std::string& path) override {
    file.Set(path, shownBy, &namedBy);
    stopped = false;
    format->Begin(file, out);
  }
  bool FormatsInParts() const override { return format->FormatsInParts(); }
  void BeginAt(const std::string& path, uint64_t offset, int64_t line) override {
    file.Set(path, shownBy);
    stopped = false;
    format->BeginAt(file, offset, line, out);
  }
  void ContentPassed(const char* data, size_t length, uint64_t offset) override {
    format->ContentPassed(data, length, offset, out);
  }
  void ContentBinary() override { format->ContentBinary(out); }
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start,
                         size_t length) override {
    format->ContentOccurrence(data, dataLength, offset, start, length, out);
  }
  void Failure(const std::string& path, const std::string& cause) override {
    if (path == file.Run()) {
      format->Failure(file, cause, out);
      return;
    }
    other.Set(path, shownBy, &namedBy);
    format->Failure(other, cause, out);
  }
  void OccurrenceReplacement(const std::string& text) override { format->OccurrenceReplacement(text); }
  void OccurrenceDecided(bool replaced) override { format->OccurrenceDecided(replaced); }
  // Returns why the diff was withheld, or an empty string after passing it to piece. A withheld
  // diff's bytes are written to nowhere, to keep them out of a later Take.
  std::string ContentReplaced(const std::function<void(const std::string&)>& piece) override {
    format->ContentReplaced(file, out);
    std::string why = out.Withheld();
    if (why.empty()) out.WriteTo(piece);
    else out.WriteTo([](const std::string&) {});
    return why;
  }
  void End() override { format->End(out); }
  // Appends to bytes, keeping what is there. The stop mark is remembered before the buffer is
  // written out, so StopsReading stays true until the next begin.
  void Take(std::string& bytes, CFormatMarks& marks) override {
    marks.opensGroup = out.OpensGroup();
    stopped = stopped || out.StopsReading();
    out.WriteTo([&bytes](const std::string& text) { bytes += text; });
  }
  bool StopsReading() const override { return stopped || out.StopsReading(); }

 private:
  std::unique_ptr<IFileFormat> format;
  const CFilePath::Show& shownBy;
  const CFilePath::NamedBy& namedBy;
  CFilePath file, other;
  CFileOutput out;
  bool stopped = false;
};

}  // namespace

std::unique_ptr<IItemFormat> CSinkFront::MakeItemFormat() {
  return std::make_unique<CWorkerFormat>(sink->MakeFileFormat(), shownBy, namedBy);
}

// A match counts even when no bytes came with it. Bytes marked whenReplaced are kept, either as
// the reason for withholding or as the next piece of the diff; others are written at once. The
// group mark is passed on because only the sink knows whether an earlier file has shown a group.
void CSinkFront::WriteFormatted(const char* bytes, size_t length, const CFormatMarks& marks) {
  if (marks.matched) {
    fileMatched = true;
    Selected();
  }
  if (marks.whenReplaced) {
    // Held until the run has checked the change could be placed (ContentReplaced).
    if (marks.withheld) {
      pendingWhy.assign(bytes, length);
      return;
    }
    if (!pending) pending = std::make_unique<CSpill>(kPendingMemory);
    pending->Append(std::string(bytes, length));
    return;
  }
  if (length == 0) return;
  out.Append(bytes, length);
  if (marks.opensGroup) out.OpenGroup();
  Written();
}

}  // namespace qm::cli

namespace qm::cli {

void CSinkFront::FormatFrom(uint64_t offset, int64_t line) {
  if (!inFile || !fileFormatted) return;
  // From here on the file's events come as to a file formatted here, and so does its end.
  fileFormatted = false;
  format->BeginAt(file, offset, line, out);
  Written();
}

}  // namespace qm::cli
