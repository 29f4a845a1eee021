// The expansion's filters checked before they are used: a filter that does not compile is
// ignored by the expansion, which then keeps every entry, so a front end must refuse it first.
#pragma once

#include <string>

#include "items/item_list_page.h"

namespace qm {

// Compiles text as the expansion compiles a filter ("i" when ignoreCase). Returns "" when it
// compiles or is empty (an empty filter keeps everything), else the cause naming the filter:
// `WHICH "TEXT" error at offset N: MESSAGE` with PCRE2's message.
std::string FilterError(const std::string& which, const std::string& text, bool ignoreCase);

// The name filter, then the extension filter, of the settings as the expansion takes them.
// Returns "" when both compile, else the first one's cause ("name filter ...", "extension
// filter ...").
std::string CheckExpandFilters(const CExpandSettings& settings);

}  // namespace qm
