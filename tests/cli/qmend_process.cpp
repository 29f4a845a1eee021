#include "cli/qmend_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

namespace qm::test {

namespace {

// The returned pointers point into storage, which must outlive them and stay unchanged. The
// program's path is therefore inserted before any pointer is taken.
std::vector<char*> Argv(const std::vector<std::string>& args, std::vector<std::string>& storage) {
  storage = args;
  storage.insert(storage.begin(), QMEND_PATH);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  return argv;
}

// Follows the shell's convention: exit code 2 gives 2, while death by SIGTERM (15) gives 143.
int Status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Counts over the whole screen so far, so a prompt split between two reads is counted once its
// last byte arrives. One question and two occurrences give 3.
size_t CountPrompts(const std::string& screen) {
  size_t n = 0;
  for (const char* mark : {"[y/n] ", "\n-- y"}) {
    for (size_t p = 0; (p = screen.find(mark, p)) != std::string::npos; p += std::strlen(mark)) ++n;
  }
  return n;
}

}  // namespace

namespace {

// The defaults describe a plain run: no input, no size limit, both outputs captured, no signals.
struct Launch {
  std::string input;
  long limitFileSize = 0;
  bool reportToFile = false;  // reportPath: a file, or a pipe without reader when empty
  std::string reportPath;
  std::vector<int> signals;
  std::string whenShown;
};

Outcome Run(const std::vector<std::string>& args, const Launch& how) {
  std::vector<std::string> storage;
  std::vector<char*> argv = Argv(args, storage);
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) return {};
  int reportFd = -1;
  if (how.reportToFile && !how.reportPath.empty()) {
    // Opened without O_CREAT, so the file must already exist. The copy that dup2 puts on
    // descriptor 1 survives the exec; this descriptor does not.
    reportFd = ::open(how.reportPath.c_str(), O_WRONLY | O_CLOEXEC);
    if (reportFd < 0) return {};
  }
  pid_t pid = ::fork();
  if (pid == 0) {
    // No terminal: qmend would read its keys from /dev/tty, the terminal the tests run on.
    ::setsid();
    ::dup2(in[0], 0);
    ::dup2(reportFd >= 0 ? reportFd : out[1], 1);
    ::dup2(err[1], 2);
    // Were the child to keep in[1], its standard input would never reach its end; were it to keep
    // out[0], a pipe meant to have no reader would still have one.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    if (how.limitFileSize > 0) {
      struct rlimit limit{static_cast<rlim_t>(how.limitFileSize), static_cast<rlim_t>(how.limitFileSize)};
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    // What a shell would give it: the default action for the signals the test sends.
    ::signal(SIGPIPE, SIG_DFL);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  // The parent must drop its write ends too, or the reads below would never see the end of the
  // output.
  if (reportFd >= 0) ::close(reportFd);
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  if (how.reportToFile) {
    ::close(out[0]);  // nobody reads the report
    out[0] = -1;
  }
  // Small inputs only: written before reading, then closed.
  if (!how.input.empty() && ::write(in[1], how.input.data(), how.input.size()) < 0) {
  }
  ::close(in[1]);
  Outcome o;
  struct pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  // poll ignores a negative descriptor, so without a captured report only standard error is
  // counted.
  int open = out[0] >= 0 ? 2 : 1;
  bool signalled = how.signals.empty();
  char block[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) break;
    for (int k = 0; k < 2; ++k) {
      // A hang-up can arrive with data still unread, so only a read that returns nothing closes
      // the stream.
      if (fds[k].fd < 0 || !(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t r = ::read(fds[k].fd, block, sizeof block);
      if (r <= 0) {
        ::close(fds[k].fd);
        fds[k].fd = -1;
        --open;
      } else {
        (k == 0 ? o.out : o.err).append(block, static_cast<size_t>(r));
      }
    }
    // Searches all the output so far, since the text may be split between two reads.
    if (!signalled && o.out.find(how.whenShown) != std::string::npos) {
      ::kill(pid, SIGSTOP);
      int raw = 0;
      ::waitpid(pid, &raw, WUNTRACED);  // stopped: the signals wait together
      for (int sig : how.signals) ::kill(pid, sig);
      ::kill(pid, SIGCONT);
      signalled = true;
    }
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  o.status = Status(raw);
  // Tells apart what status cannot: a program that handles SIGTERM and exits with 143 has signal 0
  // here, one killed by it has 15.
  o.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
  return o;
}

}  // namespace

Outcome RunQmend(const std::vector<std::string>& args, const std::string& input, long limitFileSize) {
  Launch how;
  how.input = input;
  how.limitFileSize = limitFileSize;
  return Run(args, how);
}

// The report is not captured: out stays empty in the outcome.
Outcome RunQmendReportTo(const std::vector<std::string>& args, const std::string& reportPath) {
  Launch how;
  how.reportToFile = true;
  how.reportPath = reportPath;
  return Run(args, how);
}

Outcome RunQmendSignalled(const std::vector<std::string>& args, const std::vector<int>& signals,
                          const std::string& whenShown) {
  Launch how;
  how.signals = signals;
  how.whenShown = whenShown;
  return Run(args, how);
}

TerminalOutcome RunQmendOnTerminal(const std::vector<std::string>& args, const std::string& keys,
                                   const std::string* pipedInput) {
  std::vector<std::string> command = args;
  command.insert(command.begin(), QMEND_PATH);
  return RunOnTerminal(command, keys, pipedInput);
}

TerminalOutcome RunOnTerminal(const std::vector<std::string>& command, const std::string& keys,
                              const std::string* pipedInput) {
  std::vector<std::string> storage = command;
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  int master = -1;
  int in[2] = {-1, -1};
  if (pipedInput && ::pipe(in) != 0) return {};
  struct winsize size{40, 120, 0, 0};
  pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    if (pipedInput) {
      ::dup2(in[0], 0);
      ::close(in[0]);
      ::close(in[1]);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalOutcome o;
  if (pipedInput) {
    ::close(in[0]);
    // Small inputs only: written whole, then closed.
    if (pid > 0 && ::write(in[1], pipedInput->data(), pipedInput->size()) < 0) {
    }
    ::close(in[1]);
  }
  if (pid < 0) return o;
  size_t typed = 0;
  char block[4096];
  for (;;) {
    struct pollfd p{master, POLLIN, 0};
    // Generous: a stuck program ends the test instead of hanging it.
    int ready = ::poll(&p, 1, 20000);
    if (ready <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    ssize_t r = ::read(master, block, sizeof block);
    if (r <= 0) break;  // the program has ended (EIO on the master)
    o.screen.append(block, static_cast<size_t>(r));
    while (typed < keys.size() && CountPrompts(o.screen) > typed) {
      if (::write(master, &keys[typed], 1) != 1) break;
      ++typed;
    }
  }
  int raw = 0;
  ::waitpid(pid, &raw, 0);
  o.status = Status(raw);
  struct termios after{};
  if (::tcgetattr(master, &after) == 0) {
    // A new pseudo-terminal is canonical and echoes. (Its modes read here once the program had
    // started could already be the program's own raw ones, when the program was quicker.)
    o.restored = (after.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
  }
  ::close(master);
  return o;
}

}  // namespace qm::test
