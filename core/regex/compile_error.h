// Why a pattern does not compile, in PCRE2's own words, for the messages that refuse it.
#pragma once

#include <string>

namespace qm {

// Empty when pattern compiles with the option letters of modifiers (i m s x, as CRegexp reads
// them); otherwise "pattern error at offset N: " and PCRE2's message.
std::string PatternErrorText(const std::string& pattern, const std::string& modifiers);

}  // namespace qm
