/*
 * Compiles the text in a throwaway CRegexp and words its last error only on failure; empty text is
 * never compiled.
 */
#include "regex/compile_error.h"

#include "regex/regexp.h"

namespace qm {

std::string CompileProblem(const std::string& what, const std::string& text, const std::string& modifiers) {
  if (text.empty()) return std::string();
  CRegexp probe;
  if (probe.Compile(text.c_str(), modifiers.c_str())) return std::string();
  return CompileErrorText(what, probe.LastCompileError());
}

}  // namespace qm
