#include "engine/run_settings.h"

#include <algorithm>

#include "engine/content_workers.h"
#include "platform/posix.h"

namespace qm {

CJobCounts DecideJobs(int jobs, int itemJobs) {
  CJobCounts counts;
  const bool automatic = jobs <= 0;
  counts.jobs = automatic ? std::max(1, static_cast<int>(os::UsableCores())) : jobs;
  // The run's own thread replays every item in list order; more than kItemWorkers taking whole
  // items only compete with it, unless the user asked for that many.
  const int items = itemJobs > 0 ? itemJobs : automatic ? kItemWorkers : counts.jobs;
  counts.itemJobs = std::min(counts.jobs, items);
  return counts;
}

}  // namespace qm
