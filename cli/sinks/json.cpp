// --format json: one JSON object a line: "begin" for each item, "match" for each occurrence
// (in the content with its line and column, or in the name), "replaced", "renamed" and "error"
// as they happen, and "end" with the run's numbers.
#include "json_line.h"
#include "sinks/lines.h"
#include "sinks/sink.h"

namespace qm::cli {

namespace {

class CJsonFormat : public IFileFormat, CLines::ITaker {
 public:
  explicit CJsonFormat(const CSinkSetup& setup) : maxCount(setup.options.maxCount) {}

  void Begin(const CFilePath& path, CFileOutput& out) override {
    file = &path;
    lines.Reset();
    matchingLines = 0;
    limitReached = binary = false;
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
    if (!limitReached) lines.Add({offset + start, offset + start + length, std::string(data + start, length)});
  }
  void NameOccurrence(const std::string& name, size_t start, size_t length, CFileOutput& out) override {
    lines.Finish(*this, out);
    out.Append(CJsonLine()
                   .Text("type", "match")
                   .Text("path", file->Shown())
                   .Text("where", "name")
                   .Number("offset", static_cast<int64_t>(start))
                   .Number("length", static_cast<int64_t>(length))
                   .Text("text", name.substr(start, length))
                   .Done());
  }
  void ContentReplaced(const CFilePath& path, CFileOutput& out) override {
    lines.Finish(*this, out);
    out.Append(CJsonLine().Text("type", "replaced").Text("path", path.Shown()).Done());
  }
  void Renamed(const CFilePath& path, const std::string& newName, CFileOutput& out) override {
    out.Append(CJsonLine().Text("type", "renamed").Text("path", path.Shown()).Text("name", newName).Done());
  }
  void Failure(const CFilePath& path, const std::string& cause, CFileOutput& out) override {
    lines.Finish(*this, out);
    out.Append(CJsonLine().Text("type", "error").Text("path", path.Shown()).Text("cause", cause).Done());
  }
  void End(CFileOutput& out) override { lines.Finish(*this, out); }

  bool WantsEveryLine() const override { return false; }
  void Begins(const CLines::COccurrence& o, int64_t number, uint64_t lineStart, CFileOutput& out) override;
  void Line(int64_t, const std::string&, const CLines::Spans& spans, CFileOutput& out) override {
    if (spans.empty() || limitReached) return;
    ++matchingLines;
    if (maxCount >= 0 && matchingLines >= maxCount) {
      limitReached = true;
      lines.Drop();
      out.StopReading();
    }
  }

 private:
  int64_t maxCount;
  const CFilePath* file = nullptr;
  CLines lines;
  int64_t matchingLines = 0;
  bool limitReached = false;
  // The file is binary and left as it is: each of its match records says so.
  bool binary = false;
};

void CJsonFormat::Begins(const CLines::COccurrence& o, int64_t number, uint64_t lineStart, CFileOutput& out) {
  if (limitReached) return;
  CJsonLine record;
  record.Text("type", "match")
      .Text("path", file->Shown())
      .Text("where", "content")
      .Number("line", number)
      .Number("column", static_cast<int64_t>(o.start - lineStart) + 1)
      .Number("offset", static_cast<int64_t>(o.start))
      .Number("length", static_cast<int64_t>(o.end - o.start))
      .Text("text", o.text);
  if (binary) record.Bool("binary", true);
  out.Append(record.Done());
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
