// Why a pattern does not compile, in PCRE2's own words, for the messages that refuse it.
#pragma once

#include <string>

namespace qm {

// Empty when text is empty or compiles with the option letters of modifiers (i m s x, as CRegexp
// reads them); otherwise "WHAT error at offset N: " and PCRE2's message.
std::string CompileProblem(const std::string& what, const std::string& text, const std::string& modifiers);
// CompileProblem of a pattern: "pattern error at offset N: ...".
inline std::string PatternErrorText(const std::string& pattern, const std::string& modifiers) {
  return CompileProblem("pattern", pattern, modifiers);
}

}  // namespace qm
