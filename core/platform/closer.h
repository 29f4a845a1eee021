// Descriptors closed on threads of their own. The last close of a file that lost its last name
// (an original a rewrite was renamed over) frees its inode there and then: on ext4 that is the
// truncation of all its blocks and, on a mount with discard, a discard the close waits for. A
// run hands those closes over here, so that the thread that places the files one after another
// does not pay them; nothing waits on a close for anything but its own cost.
#pragma once

#include <cstddef>

#include "platform/fd.h"

namespace qm::os {

// The most descriptors held here at once, waiting for their close: a run's table of
// descriptors keeps room for them beside its items in flight.
inline constexpr long kClosingsHeld = 64;

// Closes fd on a closing thread (started at the first call), or here at once when
// kClosingsHeld are waiting already: the descriptors held never pass the bound.
void CloseInBackground(CFd&& fd);
// Returns once every descriptor handed over so far is closed: a run ends with nothing of its
// own left half-done.
void FinishBackgroundCloses();

}  // namespace qm::os
