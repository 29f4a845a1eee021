// What the linked PCRE2 library is: shown by qmend --version.
#pragma once

#include <string>

namespace qm {

// "10.42 2022-12-11"
std::string Pcre2Version();
// The library was built with the just-in-time compiler (the run uses it where it can).
bool Pcre2HasJit();

}  // namespace qm
