// The recording of a content pass that ran ahead of the run's order (on a worker): what the
// pass would have told the run, as events whose texts and bytes live in one arena. The worker
// writes it (CItemJob), the run's thread replays it (CReplay).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/item_format.h"
#include "engine/pass_host.h"

namespace qm {

// One event of a recorded content pass. Texts and bytes live in the recording's arena.
struct CPassEvent {
  // Output: finished bytes of the front end's format (the item was formatted on its worker);
  // Unformatted, first if at all: the item was not after all (its file was shared out).
  enum class Kind { Report, Fail, Occurrence, Passed, LineEnds, Skipped, Claim, Output, Unformatted };
  Kind kind = Kind::Report;
  FailureKind failure = FailureKind::Read;
  uint64_t offset = 0;  // Occurrence/Passed/LineEnds: the file offset of the bytes; Claim: the device
  uint64_t inode = 0;   // Claim; LineEnds: the offset of the last line feed; Skipped: the line feeds
  size_t start = 0, length = 0;           // Occurrence: within the bytes
  size_t at = 0, size = 0;                // the bytes (Passed, Occurrence), the line, the failure's path
  size_t secondAt = 0, secondSize = 0;    // the failure's cause; the occurrence's context
  size_t selFrom = 0, selTo = 0;          // the context's selection
  size_t thirdAt = 0, thirdSize = 0;      // the occurrence's replacement
  bool hasContext = false;
  bool hasReplacement = false;
  bool shown = false;                     // the occurrence was one the pass would show
  CFormatMarks marks;                 // Output
};

struct CPassEvents {
  std::vector<CPassEvent> events;
  std::string arena;
  void Clear() {
    events.clear();
    arena.clear();
  }
  bool Empty() const { return events.empty(); }
  // The memory it holds, the events' own included.
  size_t Bytes() const { return arena.size() + events.size() * sizeof(CPassEvent); }
};

}  // namespace qm
