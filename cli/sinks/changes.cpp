// What a replacing run changed, one line each, as fastmod and sd users read it: PATH: N replaced
// for each rewritten file, OLD → NEW for each rename, and a closing line with the counts. The
// failures go to standard error alone (qmend: PATH: CAUSE), and so does nothing else: the
// report's per-item lines are --format report's.
#include "sinks/sink.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

std::string Counted(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

class CChangesFormat : public IFileFormat {
 public:
  explicit CChangesFormat(const CSinkSetup& setup)
      : colours(setup.colours), sanitize(setup.options.sanitize) {}

  void Begin(const CFilePath&, CFileOutput&) override {
    inName = false;
    inContent = inNames = 0;
  }
  void ContentOccurrence(const char*, size_t, uint64_t, size_t, size_t, CFileOutput&) override { inName = false; }
  void NameOccurrence(const std::string&, size_t, size_t, CFileOutput&) override { inName = true; }
  void OccurrenceDecided(bool replaced) override {
    if (replaced) ++(inName ? inNames : inContent);
  }
  void ContentReplaced(const CFilePath& file, CFileOutput& out) override {
    CPaintedPath shown(colours, sanitize);
    shown.Reset(file);
    out.Append(shown.Text() + colours.Paint(Paint::Separator, ":") + " " + std::to_string(inContent) + " replaced\n");
    inContent = 0;
  }
  void Renamed(const CFilePath& file, const std::string& newName, CFileOutput& out) override {
    std::string old = file.Shown();
    while (old.size() > 1 && old.back() == '/') old.pop_back();
    const size_t slash = old.rfind('/');
    const std::string renamed = (slash == std::string::npos ? std::string() : old.substr(0, slash + 1)) + newName;
    if (renamed == old) return;  // every occurrence kept: nothing changed
    out.Append(colours.Paint(Paint::Path, Printable(old, sanitize)) + " \u2192 " +
               colours.Paint(Paint::Path, Printable(renamed, sanitize)) + "\n");
  }

 private:
  const CColours& colours;
  bool sanitize;
  // Whether the occurrence last announced is in the name, and the ones taken so far of the
  // file's content and of its name.
  bool inName = false;
  int64_t inContent = 0, inNames = 0;
};

// The run's part: the closing line.
class CChangesSink : public CFileSink<CChangesFormat> {
 public:
  explicit CChangesSink(const CSinkSetup& setup) : CFileSink(setup, CSinkNeeds{}), undoable(setup.options.undoable) {}
  void Finish(const CRunTotals& totals, CFileOutput& out) override {
    std::string line = Counted(totals.replaced, "file changed", "files changed");
    if (totals.renamed > 0) line += ", " + std::to_string(totals.renamed) + " renamed";
    line += ", " + Counted(totals.changedOccurrences, "occurrence", "occurrences");
    line += ", " + Counted(totals.failures, "error", "errors");
    if (undoable && totals.replaced + totals.renamed > 0) line += "; qmend --undo takes it back";
    out.Append(line + "\n");
  }

 private:
  bool undoable;
};

}  // namespace

std::unique_ptr<ISink> MakeChangesSink(const CSinkSetup& setup) { return std::make_unique<CChangesSink>(setup); }

}  // namespace qm::cli
