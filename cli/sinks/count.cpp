// -c: PATH:LINES, the number of lines with an occurrence in each file searched (a name with one
// counts as a line).
#include <algorithm>
#include <cstring>

#include "foundation/text_buffer.h"
#include "sinks/lines.h"
#include "sinks/sink.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

// No line's text is needed, only whether an occurrence begins on the line where the last one
// ended: the file offset of the last occurrence's last byte (none yet: UINT64_MAX), and whether
// a line end has passed since.
class CCountFormat : public IFileFormat {
 public:
  explicit CCountFormat(const CSinkSetup& setup)
      : options(setup.options), colours(setup.colours), path(setup.colours, setup.options.sanitize) {}

  void Begin(const CFilePath& file, CFileOutput&) override {
    path.Reset(file);
    current = &file;
    occurrences = 0;
    contentSeen = nameMatched = limitReached = lineEndSince = binary = false;
    matchingLines = 0;
    countedTo = UINT64_MAX;
  }
  void ContentPassed(const char* data, size_t length, uint64_t offset, CFileOutput&) override {
    contentSeen = true;
    // Only the stretch after the last occurrence, and only up to its first line end.
    if (!LineEndOpen(offset, length)) return;
    const size_t from = countedTo > offset ? static_cast<size_t>(countedTo - offset) : 0;
    lineEndSince = std::memchr(data + from, '\n', length - from) != nullptr;
  }
  void LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd, CFileOutput&) override {
    contentSeen = true;
    if (!LineEndOpen(offset, length)) return;
    // A line feed at or after the last occurrence's last byte.
    lineEndSince = lastLineEnd != UINT64_MAX && lastLineEnd >= countedTo;
  }
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                         CFileOutput& out) override;
  void NameOccurrence(const std::string&, size_t, size_t, CFileOutput&) override {
    nameMatched = true;
    ++occurrences;
  }
  void ContentBinary(CFileOutput&) override { binary = true; }
  void End(CFileOutput& out) override;

 private:
  OutputOptions options;
  const CColours& colours;
  CPaintedPath path;
  const CFilePath* current = nullptr;
  int64_t occurrences = 0;  // --count-matches
  bool contentSeen = false;
  bool nameMatched = false;
  int64_t matchingLines = 0;
  bool limitReached = false;
  uint64_t countedTo = UINT64_MAX;
  bool lineEndSince = false;
  bool binary = false;

  // Whether the count still asks if a line feed follows the last occurrence, and the bytes
  // [offset, offset + length) reach past it.
  bool LineEndOpen(uint64_t offset, size_t length) const {
    return countedTo != UINT64_MAX && !lineEndSince && offset + length > countedTo;
  }
};

// A line is matching when an occurrence touches it: a non-empty one any of its bytes, an empty
// one its position; an empty occurrence at the file's end (dataLength: nothing follows) touches
// no line. Counted as grep's lines would count them, without assembling any line.
void CCountFormat::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                                     CFileOutput& out) {
  if (limitReached || (length == 0 && start >= dataLength)) return;
  ++occurrences;
  const uint64_t first = offset + start;
  const uint64_t last = first + (length > 0 ? length - 1 : 0);
  // The first line touched is new unless the last occurrence ended on it: no line end between.
  bool newLine = countedTo == UINT64_MAX || lineEndSince;
  if (!newLine && first > countedTo) {
    const size_t from = countedTo > offset ? static_cast<size_t>(countedTo - offset) : 0;
    newLine = std::memchr(data + from, '\n', start - from) != nullptr;
  } else if (!newLine) {
    newLine = first > countedTo;
  }
  int64_t lines = newLine ? 1 : 0;
  // Every line end inside it (but on its last byte) starts one more touched line.
  lines += static_cast<int64_t>(CountLineFeeds(data + start, static_cast<size_t>(last - first)));
  matchingLines += lines;
  countedTo = last;
  lineEndSince = false;
  if (options.maxCount >= 0 && matchingLines >= options.maxCount) {
    limitReached = true;
    out.StopReading();
  }
}

// PATH:N: a file a walk found only with something counted, a named one always (as grep -c).
void AppendCount(const OutputOptions& options, const CColours& colours, CPaintedPath& path, int64_t n, bool binary,
                 CFileOutput& out) {
  if (options.withFileName) {
    out.Append(path.Text());
    out.Append(colours.Paint(Paint::Separator, ":"));
  }
  out.Append(std::to_string(n));
  if (binary && options.sanitize) out.Append(kBinaryMark);
  out.Append("\n", 1);
}

void CCountFormat::End(CFileOutput& out) {
  if (!contentSeen && !nameMatched) return;
  int64_t n = matchingLines + (nameMatched ? 1 : 0);
  if (options.maxCount >= 0) n = std::min(n, options.maxCount);
  if (options.countMatches) n = occurrences;
  // rg --count-matches names no file without one; -c a named one, as grep -c.
  if (n == 0 && (options.countMatches || !current->Named())) return;
  AppendCount(options, colours, path, n, binary, out);
}

// -c -v: the lines without an occurrence, each looked at.
class CInvertedCountFormat : public IFileFormat, CLines::ITaker {
 public:
  explicit CInvertedCountFormat(const CSinkSetup& setup)
      : options(setup.options), colours(setup.colours), path(setup.colours, setup.options.sanitize) {}
  void Begin(const CFilePath& file, CFileOutput&) override {
    path.Reset(file);
    current = &file;
    lines.Reset();
    selected = 0;
    contentSeen = false;
  }
  void ContentPassed(const char* data, size_t length, uint64_t, CFileOutput& out) override {
    contentSeen = true;
    lines.Feed(data, length, *this, out);
  }
  void ContentOccurrence(const char*, size_t, uint64_t offset, size_t start, size_t length, CFileOutput&) override {
    lines.Add({offset + start, offset + start + length, std::string()});
  }
  void End(CFileOutput& out) override {
    lines.Finish(*this, out);
    if (!contentSeen || (selected == 0 && !current->Named())) return;
    if (selected > 0) out.Select();
    AppendCount(options, colours, path, selected, false, out);
  }
  bool WantsEveryLine() const override { return true; }
  void Begins(const CLines::COccurrence&, int64_t, uint64_t, CFileOutput&) override {}
  void Line(int64_t, const std::string&, const CLines::Spans& spans, CFileOutput&) override {
    if (spans.empty() && (options.maxCount < 0 || selected < options.maxCount)) ++selected;
  }

 private:
  OutputOptions options;
  const CColours& colours;
  CPaintedPath path;
  const CFilePath* current = nullptr;
  CLines lines;
  int64_t selected = 0;
  bool contentSeen = false;
};

}  // namespace

std::unique_ptr<ISink> MakeCountSink(const CSinkSetup& setup) {
  if (setup.options.invert)
    return std::make_unique<CFileSink<CInvertedCountFormat>>(setup,
                                                             CSinkNeeds{.contentBytes = true, .onRunThread = true});
  return std::make_unique<CFileSink<CCountFormat>>(setup, CSinkNeeds{.contentBytes = true, .lineEndsSuffice = true});
}

}  // namespace qm::cli
