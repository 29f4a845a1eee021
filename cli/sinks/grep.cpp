// grep's lines: PATH:LINE:TEXT for each line with an occurrence, the lines around it with -A,
// -B and -C (PATH-LINE-TEXT, groups apart by "--"), and a name's occurrences on a line of
// their own (PATH: NAME).
#include <deque>

#include "engine/run_views.h"
#include "sinks/lines.h"
#include "sinks/sink.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

bool ShowsContext(const OutputOptions& options) { return options.before > 0 || options.after > 0; }

// The lines a group shows around an occurrence are among those passed whole near it; -v shows
// the lines far from every occurrence.
bool NearSuffices(const OutputOptions& options) {
  return !options.invert && options.before <= IRunEvents::kTailLineFeeds &&
         options.after < IRunEvents::kNearLineFeeds;
}

class CGrepFormat : public IFileFormat, CLines::ITaker {
 public:
  explicit CGrepFormat(const CSinkSetup& setup)
      : options(setup.options), colours(setup.colours), path(setup.colours, setup.options.sanitize) {}

  void Begin(const CFilePath& file, CFileOutput&) override {
    path.Reset(file);
    current = &file;
    binary = probed = escape = false;
    binaryFound = 0;
    lines.Reset();
    matchingLines = 0;
    limitReached = false;
    beforeLines.clear();
    afterLeft = 0;
    lastShown = 0;
    nameMatches.clear();
    name.clear();
  }
  // Without context and without a limit, each line shown depends on its own bytes alone.
  bool FormatsInParts() const override { return !ShowsContext(options) && options.maxCount < 0; }
  void BeginAt(const CFilePath& file, uint64_t offset, int64_t line, CFileOutput& out) override {
    Begin(file, out);
    lines.StartAt(offset, line);
  }
  void ContentPassed(const char* data, size_t length, uint64_t, CFileOutput& out) override {
    if (!binary) lines.Feed(data, length, *this, out);
  }
  void ContentBinary(CFileOutput&) override { binary = true; }
  void ContentSkipped(uint64_t, size_t length, uint64_t lineFeeds, CFileOutput&) override {
    lines.Skip(length, lineFeeds);
    beforeLines.clear();
  }
  void ContentOccurrence(const char*, size_t, uint64_t offset, size_t start, size_t length, CFileOutput&) override {
    if (binary) {
      ++binaryFound;
      return;
    }
    if (options.escapeBinary && !probed) {
      // Only a file with an occurrence is looked at again: most files print nothing.
      probed = true;
      escape = ProbedBinary(current->Run(), options.decodesUtf16);
    }
    if (!limitReached) lines.Add({offset + start, offset + start + length, std::string()});
  }
  void NameOccurrence(const std::string& itemName, size_t start, size_t length, CFileOutput& out) override {
    lines.Finish(*this, out);
    name = itemName;
    nameMatches.push_back({start, start + length});
  }
  void ContentReplaced(const CFilePath&, CFileOutput& out) override { lines.Finish(*this, out); }
  void Failure(const CFilePath&, const std::string&, CFileOutput& out) override { lines.Finish(*this, out); }
  void End(CFileOutput& out) override {
    if (!binary) lines.Finish(*this, out);
    // A binary file's lines would be its raw bytes: one line says what was found instead.
    if (binaryFound > 0)
      out.Append(path.Text() + colours.Paint(Paint::Separator, ":") + " " + BinaryMatches(binaryFound) + "\n");
    // A name's occurrences on one line: the path, then the name with each match marked.
    if (!nameMatches.empty()) {
      out.Append(path.Text() + colours.Paint(Paint::Separator, ":") + " " +
                 Highlighted(name, nameMatches, colours, options.sanitize) + "\n");
    }
  }

  bool WantsEveryLine() const override { return options.invert || afterLeft > 0 || options.before > 0; }
  void Begins(const CLines::COccurrence&, int64_t, uint64_t, CFileOutput&) override {}
  void Line(int64_t number, const std::string& text, const CLines::Spans& spans, CFileOutput& out) override;

 private:
  struct CContextLine {
    int64_t number;
    std::string text;  // without its line end
  };
  OutputOptions options;
  const CColours& colours;
  CPaintedPath path;
  CLines lines;
  int64_t matchingLines = 0;
  bool limitReached = false;
  std::deque<CContextLine> beforeLines;  // the last lines that no occurrence touched (-B)
  int afterLeft = 0;                     // lines still to show after an occurrence (-A)
  int64_t lastShown = 0;                 // number of the last line shown (0: none yet)
  CLines::Spans nameMatches;
  std::string name;
  const CFilePath* current = nullptr;
  // The file is binary and left as it is: its occurrences are only counted.
  bool binary = false;
  int64_t binaryFound = 0;
  // --binary: whether the file was looked at, and found binary (its lines are shown escaped).
  bool probed = false, escape = false;

  void Show(int64_t number, const std::string& text, bool matching, const CLines::Spans& spans, CFileOutput& out);
};

void CGrepFormat::Line(int64_t number, const std::string& text, const CLines::Spans& spans, CFileOutput& out) {
  // -v: the lines without an occurrence are the ones shown, those with one their context.
  const bool selected = options.invert ? spans.empty() : !spans.empty();
  if (selected && !limitReached) {
    ++matchingLines;
    for (const CContextLine& before : beforeLines) Show(before.number, before.text, false, {}, out);
    beforeLines.clear();
    Show(number, text, true, spans, out);
    out.Select();
    afterLeft = options.after;
    if (options.maxCount >= 0 && matchingLines >= options.maxCount) {
      limitReached = true;
      lines.Drop();
      // The lines after the last one shown are still wanted as its context.
      if (afterLeft == 0) out.StopReading();
    }
  } else if (afterLeft > 0) {
    Show(number, text, false, {}, out);
    --afterLeft;
  } else if (options.before > 0) {
    beforeLines.push_back({number, text});
    if (beforeLines.size() > static_cast<size_t>(options.before)) beforeLines.pop_front();
  }
}

void CGrepFormat::Show(int64_t number, const std::string& text, bool matching, const CLines::Spans& spans,
                       CFileOutput& out) {
  if (ShowsContext(options)) {
    // Groups are set apart by "--": inside the file here, from the files before by the sink.
    if (lastShown == 0) out.OpenGroup();
    else if (number > lastShown + 1) out.Append(colours.Paint(Paint::Separator, "--") + "\n");
  }
  const std::string separator = colours.Paint(Paint::Separator, matching ? ":" : "-");
  auto lead = [&](size_t column) {
    if (options.withFileName) {
      out.Append(path.Text());
      out.Append(separator);
    }
    if (options.lineNumbers) out.Append(colours.Paint(Paint::LineNumber, std::to_string(number)) + separator);
    if (options.column && matching && column != std::string::npos) out.Append(std::to_string(column + 1) + separator);
  };
  lastShown = number;
  if (options.onlyMatching) {
    // grep -o: each occurrence's part of the line alone, an empty one not at all.
    for (auto [from, to] : spans) {
      if (to <= from) continue;
      lead(from);
      out.Append(colours.Paint(Paint::Match, escape ? Escaped(text.substr(from, to - from))
                                                    : Printable(text.substr(from, to - from), options.sanitize)));
      out.Append("\n", 1);
    }
    return;
  }
  lead(spans.empty() ? std::string::npos : spans.front().first);
  out.Append(Highlighted(text, spans, colours, options.sanitize, escape));
  out.Append("\n", 1);
}

// The run's part: whether a group of lines is out already, in any file.
class CGrepSink : public CFileSink<CGrepFormat> {
 public:
  explicit CGrepSink(const CSinkSetup& setup)
      : CFileSink(setup, CSinkNeeds{.contentBytes = true,
                                    .nearOccurrencesSuffice = NearSuffices(setup.options),
                                    .onRunThread = setup.options.invert}),
        separator(setup.colours.Paint(Paint::Separator, "--") + "\n") {}
  void BeforeWrite(const CFileOutput& file, CFileOutput& lead) override {
    if (!file.OpensGroup()) return;
    if (anyShown) lead.Append(separator);
    anyShown = true;
  }

 private:
  std::string separator;
  bool anyShown = false;
};

}  // namespace

std::unique_ptr<ISink> MakeGrepSink(const CSinkSetup& setup) { return std::make_unique<CGrepSink>(setup); }

}  // namespace qm::cli
