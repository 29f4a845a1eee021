// Permission bits do not stop root, whom the tests may run as. For the length of a scope the
// calling thread sets aside the capabilities that pass over them, so that a folder with mode
// 000 cannot be listed, also by root; they are taken back at the end of the scope. Unlike a
// child process that becomes nobody, this works inside a process that runs a Qt application.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qm::test {

class WithoutDacOverride {
 public:
  WithoutDacOverride() {
    if (::syscall(SYS_capget, &header, saved) != 0) return;
    __user_cap_data_struct lowered[2] = {saved[0], saved[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    active = ::syscall(SYS_capset, &header, lowered) == 0;
  }
  ~WithoutDacOverride() {
    if (active) ::syscall(SYS_capset, &header, saved);
  }
  WithoutDacOverride(const WithoutDacOverride&) = delete;
  WithoutDacOverride& operator=(const WithoutDacOverride&) = delete;

 private:
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved[2] = {};
  bool active = false;
};

}  // namespace qm::test
