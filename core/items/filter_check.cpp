/*
 * Compiles the filter texts on trial and returns one problem at most, looking at the extension
 * filter only once the name filter compiles.
 */
#include "items/filter_check.h"

#include "regex/compile_error.h"

namespace qm {

std::string FilterError(const std::string& which, const std::string& text, bool ignoreCase) {
  return CompileProblem(which + " \"" + text + "\"", text, ignoreCase ? "i" : "");
}

std::string CheckExpandFilters(const CExpandSettings& settings) {
  // Only a value above 0 ignores case, the same test CAppender makes when it compiles.
  std::string error = FilterError("name filter", settings.nameFilter, settings.nameFilterIgnoreCase > 0);
  if (error.empty()) error = FilterError("extension filter", settings.extFilter, settings.extFilterIgnoreCase > 0);
  return error;
}

}  // namespace qm
