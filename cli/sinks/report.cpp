// The report: the run's own report lines, as the desktop program shows them on its Report page.
#include <string_view>

#include "sinks/sink.h"

namespace qm::cli {

namespace {

// The report lines that name a path of the run whole: an item's own line, and a folder whose
// flush failed. The run's other lines never begin with a slash.
constexpr std::string_view kFolderFlushError = "folder flush error: ";

class CReportFormat : public IFileFormat {
 public:
  explicit CReportFormat(const CSinkSetup& setup) : show(setup.show) {}
  void ReportLine(const std::string& line, CFileOutput& out) override {
    if (show && !line.empty() && line[0] == '/') {
      out.Append(show(line));
    } else if (show && line.compare(0, kFolderFlushError.size(), kFolderFlushError) == 0) {
      out.Append(std::string(kFolderFlushError) + show(line.substr(kFolderFlushError.size())));
    } else {
      out.Append(line);
    }
    out.Append("\n", 1);
  }

 private:
  std::function<std::string(const std::string&)> show;
};

}  // namespace

std::unique_ptr<ISink> MakeReportSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CReportFormat>>(setup, CSinkNeeds{.reportLines = true});
}

}  // namespace qm::cli
