// Runs the built qmend as a user would: with standard input from a pipe, or on a
// pseudo-terminal with keys typed in answer to its prompts.
#pragma once

#include <string>
#include <vector>

namespace qm::test {

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out, err;
};

// Standard input reads input (not a terminal). limitFileSize > 0 sets RLIMIT_FSIZE.
Outcome RunQmend(const std::vector<std::string>& args, const std::string& input = "", long limitFileSize = 0);

// Standard output goes to the file at reportPath (such as /dev/full); an empty path gives a
// pipe whose reader has gone away.
Outcome RunQmendReportTo(const std::vector<std::string>& args, const std::string& reportPath);

// Once standard output has shown whenShown, the program is stopped, sent the signals (all
// pending together: a second one arrives while the first is being handled) and continued.
Outcome RunQmendSignalled(const std::vector<std::string>& args, const std::vector<int>& signals,
                          const std::string& whenShown);

struct TerminalOutcome {
  int status = -1;
  std::string screen;      // everything written to the terminal
  bool restored = false;   // the terminal's modes were the same afterwards
};

// Runs qmend on a pseudo-terminal. Each time the screen shows one more prompt (a question's
// "[y/n] " or an occurrence's "-- y"), the next key is typed.
// pipedInput not null: standard input is a pipe that reads it, and the pseudo-terminal is only
// the program's terminal (/dev/tty).
TerminalOutcome RunQmendOnTerminal(const std::vector<std::string>& args, const std::string& keys,
                                   const std::string* pipedInput = nullptr);
// The same for any command (its first element the program, looked up in PATH), such as qmend
// under strace.
TerminalOutcome RunOnTerminal(const std::vector<std::string>& command, const std::string& keys,
                              const std::string* pipedInput = nullptr);

}  // namespace qm::test
