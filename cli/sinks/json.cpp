// --format json: one JSON object a line: "begin" for each item, "match" for each occurrence
// (in the content with its line and column, or in the name), "replaced", "renamed" and "error"
// as they happen, and "end" with the run's numbers. The first content match on a line also
// carries the text of its lines and every occurrence on them ("lines", "submatches", as rg's
// --json writes them), and a match of a replacing run the text that replaces it ("replacement").
#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>

#include "json_line.h"
#include "sinks/lines.h"
#include "sinks/sink.h"

namespace qm::cli {

namespace {

// An occurrence in the content, from its event until its last line is complete.
struct CContentMatch {
  uint64_t start = 0, end = 0;  // file offsets
  std::string text;
  bool hasReplacement = false;
  std::string replacement;
  bool begun = false;  // its first line is known
  int64_t line = 0;
  uint64_t lineStart = 0;
};

class CJsonFormat : public IFileFormat, CLines::ITaker {
 public:
  explicit CJsonFormat(const CSinkSetup& setup) : maxCount(setup.options.maxCount) {}

  void Begin(const CFilePath& path, CFileOutput& out) override {
    file = &path;
    lines.Reset();
    matches.clear();
    begun = 0;
    window.clear();
    windowActive = false;
    linesWritten = UINT64_MAX;
    matchingLines = 0;
    limitReached = binary = false;
    last = Last::None;
    out.Append(CJsonLine().Text("type", "begin").Text("path", file->Shown()).Done());
  }
  void ContentPassed(const char* data, size_t length, uint64_t, CFileOutput& out) override {
    lines.Feed(data, length, *this, out);
  }
  void ContentSkipped(uint64_t, size_t length, uint64_t lineFeeds, CFileOutput&) override {
    lines.Skip(length, lineFeeds);
  }
  void ContentBinary(CFileOutput&) override { binary = true; }
  void ContentOccurrence(const char* data, size_t, uint64_t offset, size_t start, size_t length,
                         CFileOutput&) override {
    last = Last::None;
    if (limitReached) return;
    lines.Add({offset + start, offset + start + length, std::string()});
    CContentMatch m;
    m.start = offset + start;
    m.end = offset + start + length;
    m.text.assign(data + start, length);
    matches.push_back(std::move(m));
    last = Last::Content;
  }
  void NameOccurrence(const std::string& name, size_t start, size_t length, CFileOutput& out) override {
    Finish(out);
    nameMatch = CJsonLine()
                    .Text("type", "match")
                    .Text("path", file->Shown())
                    .Text("where", "name")
                    .Number("offset", static_cast<int64_t>(start))
                    .Number("length", static_cast<int64_t>(length))
                    .Text("text", name.substr(start, length));
    last = Last::Name;
  }
  void OccurrenceReplacement(const std::string& text) override {
    if (last == Last::Content && !matches.empty()) {
      matches.back().hasReplacement = true;
      matches.back().replacement = text;
    } else if (last == Last::Name) {
      nameMatch->Text("replacement", text);
    }
  }
  void ContentReplaced(const CFilePath& path, CFileOutput& out) override {
    Finish(out);
    out.Append(CJsonLine().Text("type", "replaced").Text("path", path.Shown()).Done());
  }
  void Renamed(const CFilePath& path, const std::string& newName, CFileOutput& out) override {
    Finish(out);
    out.Append(CJsonLine().Text("type", "renamed").Text("path", path.Shown()).Text("name", newName).Done());
  }
  void RenameFailed(const CFilePath&, const std::string&, const std::string&, CFileOutput& out) override {
    Finish(out);
  }
  void Failure(const CFilePath& path, const std::string& cause, CFileOutput& out) override {
    Finish(out);
    out.Append(CJsonLine().Text("type", "error").Text("path", path.Shown()).Text("cause", cause).Done());
  }
  void End(CFileOutput& out) override { Finish(out); }

  bool WantsEveryLine() const override { return false; }
  void Begins(const CLines::COccurrence& o, int64_t number, uint64_t lineStart, CFileOutput& out) override;
  void Line(int64_t, const std::string& text, const CLines::Spans& spans, CFileOutput& out) override;

 private:
  int64_t maxCount;
  const CFilePath* file = nullptr;
  CLines lines;
  int64_t matchingLines = 0;
  bool limitReached = false;
  // The occurrences of the content not yet written, and those written whose lines the window
  // still holds (another occurrence's "submatches" name them), in file order.
  std::deque<CContentMatch> matches;
  size_t begun = 0;  // how many of them, from the first, have begun
  // The text of the lines from the first line of the oldest occurrence not yet written, line
  // ends included; windowStart is its file offset.
  std::string window;
  uint64_t windowStart = 0;
  bool windowActive = false;
  bool finishing = false;  // the line given now is the content's last, without a line end
  uint64_t linesWritten = UINT64_MAX;  // the file offset of the line whose text was written last
  // The name match waiting for its replacement (it comes after the occurrence).
  std::optional<CJsonLine> nameMatch;
  // Which occurrence a replacement that comes now belongs to.
  enum class Last { None, Content, Name } last = Last::None;

  // What is still held goes out: the content's last line, then the name's match.
  void Finish(CFileOutput& out) {
    finishing = true;
    lines.Finish(*this, out);
    finishing = false;
    WriteCompleted(out, true);
    if (nameMatch) out.Append(nameMatch->Done());
    nameMatch.reset();
    last = Last::None;
  }
  void WriteCompleted(CFileOutput& out, bool all);
  std::string Submatches(uint64_t from, uint64_t to) const;
  // The file is binary and left as it is: each of its match records says so.
  bool binary = false;
};

void CJsonFormat::Begins(const CLines::COccurrence& o, int64_t number, uint64_t lineStart, CFileOutput&) {
  if (limitReached) return;
  if (!windowActive) {
    window.clear();
    windowStart = lineStart;
    windowActive = true;
  }
  // The lines hand the occurrences on in the order they came, so the begun ones are the
  // deque's first.
  if (begun >= matches.size() || matches[begun].start != o.start || matches[begun].end != o.end) return;
  CContentMatch& m = matches[begun++];
  m.begun = true;
  m.line = number;
  m.lineStart = lineStart;
}

void CJsonFormat::Line(int64_t, const std::string& text, const CLines::Spans& spans, CFileOutput& out) {
  if (windowActive) {
    window += text;
    if (!finishing) window += '\n';
  }
  if (spans.empty() || limitReached) return;
  WriteCompleted(out, false);
  ++matchingLines;
  if (maxCount >= 0 && matchingLines >= maxCount) {
    limitReached = true;
    lines.Drop();
    WriteCompleted(out, true);
    matches.clear();
    begun = 0;
    out.StopReading();
  }
}

// Every begun occurrence that the window's lines hold whole (all: every begun one, with what
// the window holds of it), in file order; then what no occurrence still needs is let go.
void CJsonFormat::WriteCompleted(CFileOutput& out, bool all) {
  if (!windowActive) return;
  const uint64_t windowEnd = windowStart + window.size();
  for (CContentMatch& m : matches) {
    if (!m.begun || m.line == 0) continue;
    const bool whole = m.start == m.end ? m.start < windowEnd || all : m.end <= windowEnd;
    if (!whole && !all) break;
    CJsonLine record;
    record.Text("type", "match")
        .Text("path", file->Shown())
        .Text("where", "content")
        .Number("line", m.line)
        .Number("column", static_cast<int64_t>(m.start - m.lineStart) + 1)
        .Number("offset", static_cast<int64_t>(m.start))
        .Number("length", static_cast<int64_t>(m.end - m.start))
        .Text("text", m.text);
    if (m.hasReplacement) record.Text("replacement", m.replacement);
    if (binary) record.Bool("binary", true);
    // The first match on a line carries the lines and all their occurrences; the others on it
    // name the line only: a long line with many matches is written once, not once for each.
    if (m.lineStart != linesWritten) {
      record.Text("lines", window.substr(m.lineStart - windowStart)).Raw("submatches", Submatches(m.lineStart, windowEnd));
      linesWritten = m.lineStart;
    }
    out.Append(record.Done());
    m.line = 0;  // written
  }
  const bool waiting = std::any_of(matches.begin(), matches.end(),
                                   [](const CContentMatch& m) { return m.begun && m.line != 0; });
  if (waiting) return;
  // Nothing waits for these lines: the next occurrence opens a window of its own.
  while (!matches.empty() && matches.front().begun) {
    matches.pop_front();
    --begun;
  }
  windowActive = false;
  window.clear();
}

// The occurrences on the window's text from file offset from to to, each as rg writes a
// submatch: its text and where it begins and ends in the lines' text.
std::string CJsonFormat::Submatches(uint64_t from, uint64_t to) const {
  std::string list = "[";
  for (const CContentMatch& m : matches) {
    if (m.start >= to) break;
    if (m.start < from || (m.end > to)) continue;
    if (list.size() > 1) list += ',';
    list += CJsonLine()
                .Raw("match", CJsonLine().Text("text", m.text).Object())
                .Number("start", static_cast<int64_t>(m.start - from))
                .Number("end", static_cast<int64_t>(m.end - from))
                .Object();
  }
  return list + "]";
}

// The run's part: its numbers at the end.
class CJsonSink : public CFileSink<CJsonFormat> {
 public:
  explicit CJsonSink(const CSinkSetup& setup) : CFileSink(setup, CSinkNeeds{.contentBytes = true, .nearOccurrencesSuffice = true}) {}
  void Finish(const CRunTotals& totals, CFileOutput& out) override {
    out.Append(CJsonLine()
                   .Text("type", "end")
                   .Number("found", totals.found)
                   .Number("items_with_matches", totals.itemsWithMatches)
                   .Number("replaced", totals.replaced)
                   .Number("renamed", totals.renamed)
                   .Number("errors", totals.failures)
                   .Bool("cancelled", totals.cancelled)
                   .Done());
  }
};

}  // namespace

std::unique_ptr<ISink> MakeJsonSink(const CSinkSetup& setup) { return std::make_unique<CJsonSink>(setup); }

}  // namespace qm::cli
