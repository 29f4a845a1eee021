// -l: the path of each item with an occurrence, once, as soon as the first one is found.
#include "sinks/sink.h"

namespace qm::cli {

namespace {

class CFilesWithMatchesFormat : public IFileFormat {
 public:
  explicit CFilesWithMatchesFormat(const CSinkSetup&) {}
  void Begin(const CFilePath& path, CFileOutput&) override {
    file = &path;
    listed = false;
  }
  void ContentOccurrence(const char*, size_t, uint64_t, size_t, size_t, CFileOutput& out) override { List(out); }
  void NameOccurrence(const std::string&, size_t, size_t, CFileOutput& out) override { List(out); }

 private:
  const CFilePath* file = nullptr;
  bool listed = false;

  void List(CFileOutput& out) {
    if (!listed) out.Append(file->Shown() + "\n");
    listed = true;
    out.StopReading();
  }
};

}  // namespace

std::unique_ptr<ISink> MakeFilesWithMatchesSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CFilesWithMatchesFormat>>(setup, CSinkNeeds{});
}

}  // namespace qm::cli
