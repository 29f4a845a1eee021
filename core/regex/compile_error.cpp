#include "regex/compile_error.h"

#include "regex/regexp.h"

namespace qm {

std::string PatternErrorText(const std::string& pattern, const std::string& modifiers) {
  if (pattern.empty()) return std::string();
  CRegexp probe;
  if (probe.Compile(pattern.c_str(), modifiers.c_str())) return std::string();
  return CompileErrorText("pattern", probe.LastCompileError());
}

}  // namespace qm
