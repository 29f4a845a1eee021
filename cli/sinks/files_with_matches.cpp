// -l: the path of each item with an occurrence, once, as soon as the first one is found; with -v
// of each file with a line without one. -q is -l that prints nothing: the run learns that
// something was found (CFileOutput::Select) and a search ends there.
#include "sinks/lines.h"
#include "sinks/sink.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

class CFilesWithMatchesFormat : public IFileFormat, CLines::ITaker {
 public:
  explicit CFilesWithMatchesFormat(const CSinkSetup& setup)
      : onTerminal(setup.options.sanitize), invert(setup.options.invert), quiet(setup.options.quiet) {}
  void Begin(const CFilePath& path, CFileOutput&) override {
    file = &path;
    listed = binary = false;
    if (invert) lines.Reset();
  }
  void ContentBinary(CFileOutput&) override { binary = true; }
  void ContentPassed(const char* data, size_t length, uint64_t, CFileOutput& out) override {
    if (invert && !listed) lines.Feed(data, length, *this, out);
  }
  void ContentOccurrence(const char*, size_t, uint64_t offset, size_t start, size_t length, CFileOutput& out) override {
    if (!invert) List(out);
    else if (!listed) lines.Add({offset + start, offset + start + length, std::string()});
  }
  void NameOccurrence(const std::string&, size_t, size_t, CFileOutput& out) override {
    if (!invert) List(out);
  }
  void End(CFileOutput& out) override {
    if (invert && !listed) lines.Finish(*this, out);
  }

  bool WantsEveryLine() const override { return true; }
  void Begins(const CLines::COccurrence&, int64_t, uint64_t, CFileOutput&) override {}
  void Line(int64_t, const std::string&, const CLines::Spans& spans, CFileOutput& out) override {
    if (spans.empty() && !listed) List(out);
  }

 private:
  bool onTerminal, invert, quiet;
  const CFilePath* file = nullptr;
  bool listed = false;
  bool binary = false;
  CLines lines;  // -v: the file's lines, until one without an occurrence is found

  void List(CFileOutput& out) {
    if (!listed && !quiet) out.Append(file->Shown() + (binary && onTerminal ? kBinaryMark : "") + "\n");
    if (!listed) out.Select();
    listed = true;
    out.StopReading();
  }
};

}  // namespace

std::unique_ptr<ISink> MakeFilesWithMatchesSink(const CSinkSetup& setup) {
  const bool invert = setup.options.invert;
  return std::make_unique<CFileSink<CFilesWithMatchesFormat>>(
      setup, CSinkNeeds{.contentBytes = invert, .firstOccurrenceSuffices = !invert, .onRunThread = invert});
}

}  // namespace qm::cli
