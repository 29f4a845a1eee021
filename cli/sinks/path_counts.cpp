// --format path-counts: each item with an occurrence, its path and how many it has (content and
// name together), after a tab.
#include "sinks/sink.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

class CPathCountsFormat : public IFileFormat {
 public:
  explicit CPathCountsFormat(const CSinkSetup& setup) : sanitize(setup.options.sanitize) {}
  void Begin(const CFilePath& path, CFileOutput&) override {
    file = &path;
    found = 0;
  }
  void ContentOccurrence(const char*, size_t, uint64_t, size_t, size_t, CFileOutput&) override { ++found; }
  void NameOccurrence(const std::string&, size_t, size_t, CFileOutput&) override { ++found; }
  void End(CFileOutput& out) override {
    if (found > 0) out.Append(Printable(file->Shown(), sanitize) + "\t" + std::to_string(found) + "\n");
  }

 private:
  bool sanitize;
  const CFilePath* file = nullptr;
  int64_t found = 0;
};

}  // namespace

std::unique_ptr<ISink> MakePathCountsSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CPathCountsFormat>>(setup, CSinkNeeds{});
}

}  // namespace qm::cli
