// Everything a run is told, as one value: each front end builds it from its own inputs (the
// desktop's pages, qmend's command line, a test's table) and hands it to CRun::Prepare once.
// Whatever a front end leaves at its default is decided here, in the core, the same for all.
#pragma once

#include "engine/item_format.h"
#include "engine/run_views.h"
#include "foundation/purpose.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm {

namespace journal {
class CJournal;
}

// Whether what a run changes is made durable before the run reports it done.
enum class FlushPolicy {
  // Every rewritten file reaches the disk before it takes the original's place, and every
  // changed folder before the run ends: after a power loss each file is the old or the new.
  Durable,
  // Left to the system: for a private copy (a filter's standard input) or to measure what the
  // flush costs.
  Unflushed,
};

struct CRunSettings {
  // A run searches (Search), replaces (Replace) or shows what a replace would do (DryRun); the
  // other purposes are not a run's. Whether the run replaces is read from here alone: Prepare
  // sets search.searchOnly to follow it.
  Purpose purpose = Purpose::Search;
  CSearchOptions search;
  CBufferSettings buffer;
  // The threads that search contents while everything is processed unasked ("Process all !"),
  // and of them how many take whole items (the others take only the parts of a large file).
  // 0: decided by the run (DecideJobs). Whatever the numbers, the report, the counts and the
  // files come out as a one-thread run gives them.
  int jobs = 0;
  int itemJobs = 0;
  FlushPolicy flush = FlushPolicy::Durable;
  // A file whose first bytes hold a NUL is searched and counted but its occurrences are
  // neither shown nor replaced (a rewriting run reports "  binary file skipped"); off, every
  // file is text.
  bool leaveBinaryUnchanged = false;
  // Where a replacing run records each change before it is made, so that it can be taken back;
  // none: the run keeps no journal. A change the journal cannot record is not made.
  journal::CJournal* journal = nullptr;
  // Every occurrence is taken unasked from the start ("Process all !" on): for a front end
  // with nobody to ask, or told to answer everything with yes.
  bool acceptAllAtStart = false;
  // What the front end's views take of the run.
  CViewWants views;
  // The front end's outputs that a worker may make for each file (none: every event comes to
  // the views on the run's thread). Taken only by a search that nobody is shown occurrences of.
  IItemFormats* formats = nullptr;
};

// The job counts a run uses: given ones as they are (a given jobs is that many threads for
// everything unless itemJobs says otherwise); jobs 0 is every usable processor, of which at most
// kItemWorkers take whole items.
struct CJobCounts {
  int jobs = 1;
  int itemJobs = 1;
};
CJobCounts DecideJobs(int jobs, int itemJobs);

}  // namespace qm
