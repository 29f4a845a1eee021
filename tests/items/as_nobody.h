// Permission bits do not stop root, which the tests may run as: a check that needs a refusal
// runs in a child process that has become the user nobody.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace qm::test {

inline constexpr unsigned kNobody = 65534;

// The child's exit status of body, or -1 when the test cannot switch users (not root).
inline int AsNobody(const std::function<int()>& body) {
  if (::geteuid() != 0) return -1;
  pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) _exit(99);
    _exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace qm::test
