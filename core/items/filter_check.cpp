#include "items/filter_check.h"

#include "regex/regexp.h"

namespace qm {

std::string FilterError(const std::string& which, const std::string& text, bool ignoreCase) {
  if (text.empty()) return std::string();
  CRegexp probe;
  if (probe.Compile(text.c_str(), ignoreCase ? "i" : "")) return std::string();
  return CompileErrorText(which + " \"" + text + "\"", probe.LastCompileError());
}

std::string CheckExpandFilters(const CExpandSettings& s) {
  std::string error = FilterError("name filter", s.nameFilter, s.nameFilterIgnoreCase > 0);
  if (error.empty()) error = FilterError("extension filter", s.extFilter, s.extFilterIgnoreCase > 0);
  return error;
}

}  // namespace qm
