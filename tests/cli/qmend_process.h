// Runs the built qmend as a user would: with standard input from a pipe, or on a
// pseudo-terminal with keys typed in answer to its prompts.
#pragma once

#include <string>
#include <vector>

namespace qm::test {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out, err;
};

// Standard input reads input (not a terminal). limitFileSize > 0 sets RLIMIT_FSIZE.
Outcome RunQmend(const std::vector<std::string>& args, const std::string& input = "", long limitFileSize = 0);

struct TerminalOutcome {
  int status = -1;
  std::string screen;      // everything written to the terminal
  bool restored = false;   // the terminal's modes were the same afterwards
};

// Runs qmend on a pseudo-terminal. Each time the screen shows one more prompt (a question's
// "[y/n] " or an occurrence's "-- y"), the next key is typed.
TerminalOutcome RunQmendOnTerminal(const std::vector<std::string>& args, const std::string& keys);

}  // namespace qm::test
