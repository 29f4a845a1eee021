#include "terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/posix.h"

namespace qm::cli {

namespace {

volatile sig_atomic_t interrupts = 0;
// The terminal state to put back if the program is ended by a signal.
struct termios* restoreOnSignal = nullptr;

void OnSignal(int sig) {
  if (sig == SIGINT && interrupts == 0) {
    interrupts = 1;
    return;
  }
  if (restoreOnSignal) ::tcsetattr(STDIN_FILENO, TCSANOW, restoreOnSignal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

std::string Unix(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

void InstallSignalHandlers() {
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  // A file-size limit must show as a failed write, not end the program.
  ::signal(SIGXFSZ, SIG_IGN);
}

bool InterruptRequested() { return interrupts != 0; }

CTerminal::CTerminal(bool interactive, bool yes) : interactive(interactive), yes(yes) {
  ui = ::isatty(STDOUT_FILENO) ? stdout : stderr;
  highlight = ::isatty(::fileno(ui));
  progress = !interactive && ::isatty(STDERR_FILENO);
  if (interactive) EnterRawMode();
}

CTerminal::~CTerminal() {
  ClearProgress();
  LeaveRawMode();
}

void CTerminal::EnterRawMode() {
  if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) return;
  rawMode = true;
  restoreOnSignal = &saved;
}

void CTerminal::LeaveRawMode() {
  if (!rawMode) return;
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  rawMode = false;
  restoreOnSignal = nullptr;
}

int CTerminal::ReadKey(bool wait) {
  for (;;) {
    if (InterruptRequested()) return -1;
    struct pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&p, 1, wait ? -1 : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready == 0) return -1;
    unsigned char c;
    ssize_t r = ::read(STDIN_FILENO, &c, 1);
    if (r == 1) return c;
    if (r < 0 && errno == EINTR) continue;
    return -1;  // end of input: nobody is there any more
  }
}

Answer CTerminal::Box(const std::string& text, const std::string&, Buttons given) {
  const Buttons buttons = ShownButtons(given);
  ClearProgress();
  if (buttons == Buttons::Ok) {
    std::fprintf(stderr, "%s\n", Unix(text).c_str());
    return Answer::Ok;
  }
  if (yes || !interactive) return Answer::Yes;
  std::fprintf(ui, "%s [y/n] ", Unix(text).c_str());
  std::fflush(ui);
  for (;;) {
    int key = ReadKey(true);
    if (key == 'y' || key == 'Y') {
      std::fputs("y\n", ui);
      return Answer::Yes;
    }
    if (key == 'n' || key == 'N' || key == 'q' || key < 0) {
      std::fputs("n\n", ui);
      return Answer::No;
    }
    if (key == 'c' && buttons == Buttons::YesNoCancel) {
      std::fputs("c\n", ui);
      return Answer::Cancel;
    }
  }
}

void CTerminal::HandleKey(int key) {
  if (!run) return;
  const char* said = nullptr;
  switch (key) {
    case 'y': case 'Y': case ' ': case '\n': case '\r':
      run->AcceptOccurrence();
      said = run->RunOptions().searchOnly ? "go on" : "replace";
      break;
    case 'n': case 'N':
      run->SkipOccurrence();
      said = "skip";
      break;
    case 'f': case 'F':
      run->SkipItem();
      said = "skip file";
      break;
    case 'q': case 'Q': case 27:
      run->CancelRun();
      said = "cancel";
      break;
    case 'a': case 'A':
      run->SetProcessAll(true);
      said = "all";
      break;
    default:
      return;
  }
  std::fprintf(ui, "%s\n", said);
  std::fflush(ui);
}

void CTerminal::Pump() {
  if (InterruptRequested()) {
    if (run && run->running) {
      ClearProgress();
      std::fputs("qmend: interrupted, cancelling the run\n", stderr);
      run->CancelRun();
    }
    return;
  }
  if (interactive) {
    int key = ReadKey(false);
    if (key >= 0) HandleKey(key);
  }
  if (progress) DrawProgress();
}

void CTerminal::PrintSanitized(const std::string& text, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    // A control byte would steer the terminal; show it as a dot.
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) c = '.';
    out += static_cast<char>(c);
  }
  std::fwrite(out.data(), 1, out.size(), ui);
}

void CTerminal::ShowContext(const std::string& text, size_t selFrom, size_t selTo) {
  if (!interactive || !run || run->processAll || !run->running) return;
  ClearProgress();
  if (ui == stdout) std::fflush(stdout);
  std::fputs("\n", ui);
  PrintSanitized(text, 0, selFrom);
  std::fputs(highlight ? "\x1b[7m" : "[[", ui);
  PrintSanitized(text, selFrom, selTo);
  std::fputs(highlight ? "\x1b[0m" : "]]", ui);
  PrintSanitized(text, selTo, text.size());
  if (run->RunOptions().searchOnly)
    std::fputs("\n-- y go on, n skip, f skip file, q cancel, a all: ", ui);
  else
    std::fputs("\n-- y replace, n skip, f skip file, q cancel, a all: ", ui);
  std::fflush(ui);
}

void CTerminal::AddReportLine(const std::string& line) {
  ClearProgress();
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  if (interactive) std::fflush(stdout);
}

void CTerminal::SetProgressRange(int maximum) {
  progressMax = maximum;
  progressDone = 0;
}

void CTerminal::SetProgress(int position) {
  progressDone = position;
  if (position >= progressMax) ClearProgress();
}

void CTerminal::StepProgress() {
  ++progressDone;
  if (progress) DrawProgress();
}

void CTerminal::DrawProgress() {
  unsigned now = os::TickMs();
  if (progressShown && now - lastProgressTick < 100) return;
  lastProgressTick = now;
  std::fflush(stdout);
  std::fprintf(stderr, "\r%d of %d items", progressDone, progressMax);
  std::fflush(stderr);
  progressShown = true;
}

void CTerminal::ClearProgress() {
  if (!progressShown) return;
  std::fflush(stdout);
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  progressShown = false;
}

}  // namespace qm::cli
