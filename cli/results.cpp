#include "results.h"

#include "sinks/sink.h"

namespace qm::cli {

CResults::CResults(const OutputOptions& options, const CColours& colours, std::function<void(const std::string&)> emit,
                   CPathsAsGiven* given)
    : CSinkFront(MakeSink(options.format,
                          CSinkSetup{options, colours, 0, [this](const std::string& p) { return Shown(p); }}),
                 std::move(emit), [this](const std::string& p) { return Shown(p); }),
      paths(given ? given : &own) {}

}  // namespace qm::cli
