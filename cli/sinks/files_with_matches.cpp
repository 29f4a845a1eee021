// -l: the path of each item with an occurrence, once, as soon as the first one is found.
#include "sinks/sink.h"
#include "sinks/text.h"

namespace qm::cli {

namespace {

class CFilesWithMatchesFormat : public IFileFormat {
 public:
  explicit CFilesWithMatchesFormat(const CSinkSetup& setup) : onTerminal(setup.options.sanitize) {}
  void Begin(const CFilePath& path, CFileOutput&) override {
    file = &path;
    listed = binary = false;
  }
  void ContentBinary(CFileOutput&) override { binary = true; }
  void ContentOccurrence(const char*, size_t, uint64_t, size_t, size_t, CFileOutput& out) override { List(out); }
  void NameOccurrence(const std::string&, size_t, size_t, CFileOutput& out) override { List(out); }

 private:
  bool onTerminal;
  const CFilePath* file = nullptr;
  bool listed = false;
  bool binary = false;

  void List(CFileOutput& out) {
    if (!listed) out.Append(file->Shown() + (binary && onTerminal ? kBinaryMark : "") + "\n");
    listed = true;
    out.StopReading();
  }
};

}  // namespace

std::unique_ptr<ISink> MakeFilesWithMatchesSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CFilesWithMatchesFormat>>(setup, CSinkNeeds{});
}

}  // namespace qm::cli
