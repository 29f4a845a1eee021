// Nothing at all: the standard output of a filter that replaces (it carries the changed text)
// and of a dry run (it carries the diff, a sink of its own).
#include "sinks/sink.h"

namespace qm::cli {

namespace {

class CQuietFormat : public IFileFormat {
 public:
  explicit CQuietFormat(const CSinkSetup&) {}
};

}  // namespace

std::unique_ptr<ISink> MakeQuietSink(const CSinkSetup& setup) {
  return std::make_unique<CFileSink<CQuietFormat>>(setup, CSinkNeeds{});
}

}  // namespace qm::cli
