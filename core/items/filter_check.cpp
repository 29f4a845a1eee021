/*
 * Runs each filter through one compile check and stops at the first that fails, so a caller gets a
 * single cause.
 */
#include "items/filter_check.h"

#include "regex/compile_error.h"

namespace qm {

std::string FilterError(const std::string& which, const std::string& text, bool ignoreCase) {
  return CompileProblem(which + " \"" + text + "\"", text, ignoreCase ? "i" : "");
}

std::string CheckExpandFilters(const CExpandSettings& s) {
  // The setting is an int: 1 passes "i", while 0 or a negative value compiles case-sensitively.
  std::string error = FilterError("name filter", s.nameFilter, s.nameFilterIgnoreCase > 0);
  if (error.empty()) error = FilterError("extension filter", s.extFilter, s.extFilterIgnoreCase > 0);
  return error;
}

}  // namespace qm
