// Running a shell command from a test, for the tools the tests compare with (grep, git, perl).
#pragma once

#include <string>

namespace qm::test {

// The command's standard output; status (when not null) gets its exit status, -1 when it could
// not run or did not exit.
std::string Shell(const std::string& command, int* status = nullptr);
// word as one shell word, in single quotes.
std::string Quoted(const std::string& word);

}  // namespace qm::test
