/*
 * Runs a command line through popen and collects its output until end of file, before pclose waits
 * for the exit status.
 */
#include "support/shell_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace qm::test {

std::string Shell(const std::string& command, int* status) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    if (status) *status = -1;
    return out;
  }
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, p)) > 0) out.append(block, n);
  int raw = ::pclose(p);
  if (status) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::string Quoted(const std::string& word) {
  std::string out = "'";
  // A single quote cannot be escaped inside single quotes, so it's becomes 'it'\''s'.
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace qm::test
