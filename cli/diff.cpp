/*
 * Builds a diff sink from the run's colours, line limit and sanitize flag, and passes both
 * callbacks on.
 */
#include "diff.h"

#include "sinks/sink.h"

namespace qm::cli {

CDiff::CDiff(const CColours& colours, size_t lineLimit, bool sanitize, Emit emit, Show shown)
    : CSinkFront(MakeSink(Format::Diff, CSinkSetup{OutputOptions{.sanitize = sanitize}, colours, lineLimit, {}}),
                 std::move(emit), std::move(shown)) {}

}  // namespace qm::cli
