// The report: the run's own report lines, as the desktop program shows them on its Report page.
#include "sinks/sink.h"

namespace qm::cli {

namespace {

class CReportFormat : public IFileFormat {
 public:
  explicit CReportFormat(const CSinkSetup&) {}
  void ReportLine(const std::string& line, CFileOutput& out) override {
    out.Append(line);
    out.Append("\n", 1);
  }
};

}  // namespace

std::unique_ptr<ISink> MakeReportSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CReportFormat>>(setup, CSinkNeeds{.reportLines = true});
}

}  // namespace qm::cli
