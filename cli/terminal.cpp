#include "terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "foundation/display_text.h"
#include "foundation/text_buffer.h"
#include "platform/posix.h"

namespace qm::cli {

namespace {

constexpr int kNoKey = -1;
constexpr int kResumed = -2;

// The first of SIGINT, SIGTERM and SIGHUP; the run ends at its next safe point.
volatile sig_atomic_t stopSignal = 0;
// Set when the program continues after a stop.
volatile sig_atomic_t continued = 0;
// Written to by the signal handlers so that a wait for a key wakes up (the self-pipe: a flag
// alone could be set just before the wait begins and be missed until the next key).
int wakeRead = -1, wakeWrite = -1;

void Wake() {
  if (wakeWrite >= 0) {
    const char byte = 0;
    [[maybe_unused]] ssize_t w = ::write(wakeWrite, &byte, 1);
  }
}

void DrainWake() {
  char bytes[64];
  while (wakeRead >= 0 && ::read(wakeRead, bytes, sizeof bytes) > 0) {
  }
}

// The terminal state to put back if the program is ended or stopped by a signal.
struct termios* restoreOnSignal = nullptr;

std::string reportFailure;
// The reader of standard output went away (EPIPE): for a search, the end the user asked for.
bool outputClosed = false;
// The terminal the keys are read from (OpenKeyboard).
int keyFd = STDIN_FILENO;

void OnStopSignal(int sig) {
  if (stopSignal == 0) {
    stopSignal = sig;
    int saved = errno;
    Wake();
    errno = saved;
    return;
  }
  if (restoreOnSignal) ::tcsetattr(keyFd, TCSANOW, restoreOnSignal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Ctrl-Z: the shell gets the terminal in the modes it gave, then the program stops here.
void OnTerminalStop(int sig) {
  int saved = errno;
  if (restoreOnSignal) ::tcsetattr(keyFd, TCSANOW, restoreOnSignal);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, sig);
  ::sigprocmask(SIG_UNBLOCK, &mask, nullptr);  // the stop happens now
  // Continued.
  struct sigaction sa{};
  sa.sa_handler = OnTerminalStop;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(sig, &sa, nullptr);
  errno = saved;
}

void OnContinue(int) {
  int saved = errno;
  continued = 1;
  Wake();
  errno = saved;
}

std::string Unix(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Every line of a message carries the program's name, as every other line on standard error.
std::string Prefixed(const std::string& text) {
  std::string out = "qmend: ";
  for (size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size()) out += "qmend: ";
  }
  return out;
}

std::string LastLine(const std::string& text) {
  size_t p = text.rfind('\n');
  return p == std::string::npos ? text : text.substr(p + 1);
}

void NoteReportFailure(int cause) {
  if (!reportFailure.empty()) return;
  reportFailure = std::strerror(cause ? cause : EIO);
  outputClosed = cause == EPIPE;
}

}  // namespace

bool OpenKeyboard() {
  if (::isatty(STDIN_FILENO)) {
    keyFd = STDIN_FILENO;
    return true;
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  if (!::isatty(fd)) {
    ::close(fd);
    return false;
  }
  keyFd = fd;  // open for the program's life
  return true;
}

void InstallSignalHandlers(bool interactive) {
  int ends[2];
  if (wakeRead < 0 && ::pipe2(ends, O_NONBLOCK | O_CLOEXEC) == 0) {
    wakeRead = ends[0];
    wakeWrite = ends[1];
  }
  struct sigaction sa{};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  // Restarted: a report write in progress must not fail because a signal came.
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGHUP, &sa, nullptr);
  if (interactive) {
    sa.sa_handler = OnTerminalStop;
    ::sigaction(SIGTSTP, &sa, nullptr);
    sa.sa_handler = OnContinue;
    ::sigaction(SIGCONT, &sa, nullptr);
  }
  // A file-size limit must show as a failed write, not end the program; so must a report
  // pipe whose reader went away.
  ::signal(SIGXFSZ, SIG_IGN);
  ::signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() { return stopSignal != 0; }
int StopSignal() { return stopSignal; }

bool FlushReport() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) NoteReportFailure(errno);
  return reportFailure.empty();
}

const std::string& ReportFailure() { return reportFailure; }
bool OutputClosed() { return outputClosed; }

CTerminal::CTerminal(bool atTerminal, bool answerYes) : interactive(atTerminal), yes(answerYes) {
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
  if (::tcgetattr(keyFd, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  if (::tcsetattr(keyFd, TCSANOW, &raw) != 0) return;
  rawMode = true;
  restoreOnSignal = &saved;
}

void CTerminal::LeaveRawMode() {
  if (!rawMode) return;
  ::tcsetattr(keyFd, TCSANOW, &saved);
  rawMode = false;
  restoreOnSignal = nullptr;
}

int CTerminal::ReadKey(bool wait) {
  for (;;) {
    if (InterruptRequested()) return kNoKey;
    if (continued) {
      continued = 0;
      if (rawMode) {
        rawMode = false;
        EnterRawMode();
      }
      return kResumed;
    }
    if (keysEnded) return kNoKey;
    struct pollfd p[2] = {{keyFd, POLLIN, 0}, {wakeRead, POLLIN, 0}};
    int ready = ::poll(p, 2, wait ? -1 : 0);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return kNoKey;
    }
    if (ready == 0) return kNoKey;
    if (p[1].revents) {
      DrainWake();
      if (!p[0].revents) continue;  // the signal's flags are read at the top
    }
    unsigned char c;
    ssize_t r = ::read(keyFd, &c, 1);
    if (r == 1) return c;
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    keysEnded = true;
    return kNoKey;  // end of input: nobody is there any more
  }
}

Answer CTerminal::Box(const std::string& text, const std::string& caption, Buttons given) {
  (void)caption;  // a terminal has no caption to show
  const Buttons buttons = ShownButtons(given);
  ClearProgress();
  if (buttons == Buttons::Ok) {
    if (ui == stdout) std::fflush(stdout);
    std::fprintf(stderr, "%s\n", Prefixed(Unix(text)).c_str());
    return Answer::Ok;
  }
  // A question after a stop signal is answered with no: the program is on its way out.
  if (InterruptRequested()) return Answer::No;
  if (yes || !interactive || searchOnly) return Answer::Yes;
  const std::string question = Unix(text);
  std::fprintf(ui, "%s [y/n] ", question.c_str());
  std::fflush(ui);
  for (;;) {
    int key = ReadKey(true);
    if (key == 'y' || key == 'Y') {
      std::fputs("y\n", ui);
      return Answer::Yes;
    }
    if (key == 'n' || key == 'N' || key == 'q' || key == 'Q' || key == kNoKey) {
      std::fputs("n\n", ui);
      return Answer::No;
    }
    if ((key == 'c' || key == 'C') && buttons == Buttons::YesNoCancel) {
      std::fputs("c\n", ui);
      return Answer::Cancel;
    }
    // Any other key (Return and Space too) decides nothing: a key pressed out of habit must
    // not say yes. The question is asked again, whole after a stop.
    if (key == 27) {
      while (ReadKey(false) >= 0) {
      }  // the rest of an escape sequence (an arrow key)
    }
    std::fprintf(ui, "\n%s [y/n] ", (key == kResumed ? question : LastLine(question)).c_str());
    std::fflush(ui);
  }
}

bool CTerminal::HandleKey(int key, Decision& decision) {
  if (!run) return false;
  if (key == kResumed) {
    if (awaiting) DrawOccurrence();
    return false;
  }
  const char* said = nullptr;
  switch (key) {
    case 'y': case 'Y':
      decision = Decision::Accept;
      said = run->Replacing() ? "replace" : "go on";
      break;
    case 'n': case 'N':
      decision = Decision::Skip;
      said = "skip";
      break;
    case 'f': case 'F':
      decision = Decision::SkipItem;
      said = "skip file";
      break;
    case 'q': case 'Q':
      decision = Decision::Cancel;
      said = "cancel";
      break;
    case 'a': case 'A':
      decision = Decision::AcceptAll;
      said = "all";
      break;
    default:
      // Nothing but the five letters decides an occurrence; Return or Space pressed out of
      // habit must not replace anything. The prompt is shown again.
      if (!awaiting) return false;
      if (key == '?') DrawKeyHelp();
      if (key == 27) {
        while (ReadKey(false) >= 0) {
        }  // the rest of an escape sequence (an arrow key)
      }
      DrawOccurrencePrompt();
      return false;
  }
  awaiting = false;
  std::fprintf(ui, "%s\n", said);
  std::fflush(ui);
  return true;
}

void CTerminal::CancelOnSignal() {
  if (!run || !run->Running()) return;
  ClearProgress();
  const int sig = StopSignal();
  const char* what = sig == SIGINT ? "interrupted" : sig == SIGHUP ? "hangup" : "terminated";
  std::fprintf(stderr, "qmend: %s, cancelling the run\n", what);
  awaiting = false;
  run->CancelRun();
}

Decision CTerminal::AwaitDecision() {
  for (;;) {
    if (InterruptRequested()) {
      CancelOnSignal();
      return Decision::Cancel;
    }
    if (!run || !run->Running()) return Decision::Cancel;
    const int key = ReadKey(true);
    Decision decision = Decision::Skip;
    if (HandleKey(key, decision)) return decision;
    if (key == kNoKey && keysEnded && !InterruptRequested()) {
      // Nobody can answer any more; only a stop signal (or a continue) ends the wait.
      struct pollfd p{wakeRead, POLLIN, 0};
      if (::poll(&p, 1, -1) > 0) DrainWake();
      if (continued) {
        continued = 0;
        if (rawMode) {
          rawMode = false;
          EnterRawMode();
        }
        if (awaiting) DrawOccurrence();
      }
    }
  }
}

CViewWants CTerminal::Wants() const {
  CViewWants wants;
  wants.context = interactive ? CViewWants::Context::WhenAsked : CViewWants::Context::Never;
  wants.reportLines = TakesReportLines();
  // Someone asked is shown each occurrence's line: its line feeds are counted as they pass.
  wants.contentPassed = diff || !results || results->WantsContentPassed() || interactive;
  wants.lineEndsSuffice = !diff && !interactive && results && results->PassedLineEndsSuffice();
  // The diff reads bytes far from the changes only for their line count, and so do the grep
  // lines and JSON records without wide context.
  wants.nearOccurrencesSuffice = diff ? !results || !results->WantsContentPassed()
                                      : results && results->NearOccurrencesSuffice();
  wants.firstOccurrenceSuffices = !diff && !interactive && results && results->FirstOccurrenceSuffices();
  return wants;
}

// A dry run's standard output is the diff alone (its results print nothing).
IItemFormats* CTerminal::Formats() const {
  if (!diff && results && results->Needs().onRunThread) return nullptr;
  return diff ? static_cast<IItemFormats*>(diff) : results;
}

void CTerminal::Pump() {
  if (InterruptRequested()) {
    CancelOnSignal();
    return;
  }
  if (interactive) {
    // Keys while nothing waits: the ones that steer the whole run still do.
    int key = ReadKey(false);
    Decision decision = Decision::Skip;
    if (key != kNoKey && HandleKey(key, decision)) {
      // "All" is heard whether or not the run still goes on, as the desktop's check box is.
      if (decision == Decision::AcceptAll) run->SetProcessAll(true);
      if (run->Running() && decision == Decision::Cancel) run->CancelRun();
      if (run->Running() && decision == Decision::SkipItem) run->SkipItem();
    }
  }
  if (progress) DrawProgress();
}

void CTerminal::PrintSanitized(const std::string& text, size_t from, size_t to) {
  if (to > text.size()) to = text.size();
  if (from > to) from = to;
  // Characters of UTF-8, other bytes as Latin-1; a CR of a CRLF that ends the piece stays when
  // the LF is in the next piece, as before.
  const std::string shown = qm::DisplayText(text.data() + from, to - from);
  const bool lfFollows = to < text.size() && text[to] == '\n';
  std::string out;
  for (size_t i = 0; i < shown.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(shown[i]);
    bool lfNext = i + 1 < shown.size() ? shown[i + 1] == '\n' : lfFollows;
    if (c == '\r' && lfNext) continue;
    // A control character would steer the terminal, a C1 one (U+0080-U+009F) too; show it as a dot.
    if (c == 0xC2 && i + 1 < shown.size() && static_cast<unsigned char>(shown[i + 1]) < 0xA0) {
      out += '.';
      ++i;
      continue;
    }
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) c = '.';
    out += static_cast<char>(c);
  }
  std::fwrite(out.data(), 1, out.size(), ui);
}

void CTerminal::ShowContext(const std::string& text, size_t selFrom, size_t selTo) {
  const bool name = nameShown;
  nameShown = false;
  if (!interactive || !run || run->ProcessingAll() || !run->Running()) return;
  shownText = name ? "name: " + shownName : text;
  shownFrom = name ? nameFrom + 6 : selFrom;
  shownTo = name ? nameTo + 6 : selTo;
  shownIsName = name;
  if (name) {
    shownNameText = shownName;
    shownNameFrom = nameFrom;
    shownNameTo = nameTo;
  }
  awaiting = true;
  DrawOccurrence();
}

void CTerminal::DrawOccurrence() {
  ClearProgress();
  if (ui == stdout) std::fflush(stdout);
  std::fputs("\n", ui);
  if (!shownWhere.empty()) {
    PrintSanitized(shownWhere, 0, shownWhere.size());
    std::fputs("\n", ui);
  }
  PrintSanitized(shownText, 0, shownFrom);
  std::fputs(highlight ? "\x1b[7m" : "[[", ui);
  PrintSanitized(shownText, shownFrom, shownTo);
  std::fputs(highlight ? "\x1b[0m" : "]]", ui);
  PrintSanitized(shownText, shownTo, shownText.size());
  DrawPreview();
  DrawOccurrencePrompt();
}

void CTerminal::PrintMarked(const std::string& lead, const std::string& text, size_t from, size_t to, const char* on,
                            const char* off) {
  from = std::min(from, text.size());
  to = std::min(std::max(from, to), text.size());
  std::fputs(lead.c_str(), ui);
  // A line end inside the marked part ends the mark on its line and opens it on the next, so
  // that every line still begins with its lead.
  auto piece = [&](size_t a, size_t b, bool marked) {
    if (marked) std::fputs(on, ui);
    while (a < b) {
      const size_t newline = text.find('\n', a);
      const size_t stop = newline == std::string::npos || newline >= b ? b : newline;
      PrintSanitized(text, a, stop);
      if (stop == b) break;
      if (marked) std::fputs(off, ui);
      std::fputs("\n", ui);
      std::fputs(lead.c_str(), ui);
      if (marked) std::fputs(on, ui);
      a = stop + 1;
    }
    if (marked) std::fputs(off, ui);
  };
  piece(0, from, false);
  piece(from, to, true);
  piece(to, text.size(), false);
}

// Under the occurrence, the same line as it is ("-") and with the replacement in place ("+");
// under a name, the old name and the new one.
void CTerminal::DrawPreview() {
  if (!replacementKnown) return;
  const char* oldOn = highlight ? "\x1b[7;31m" : "[-";
  const char* oldOff = highlight ? "\x1b[0m" : "-]";
  const char* newOn = highlight ? "\x1b[7;32m" : "{+";
  const char* newOff = highlight ? "\x1b[0m" : "+}";
  std::fputs("\n", ui);
  if (shownIsName) {
    const size_t from = std::min(shownNameFrom, shownNameText.size());
    const size_t to = std::min(std::max(from, shownNameTo), shownNameText.size());
    const std::string renamed = shownNameText.substr(0, from) + replacement + shownNameText.substr(to);
    PrintMarked("", shownNameText, from, to, oldOn, oldOff);
    std::fputs(" \u2192 ", ui);
    PrintMarked("", renamed, from, from + replacement.size(), newOn, newOff);
    return;
  }
  const size_t from = std::min(shownFrom, shownText.size());
  const size_t to = std::min(std::max(from, shownTo), shownText.size());
  size_t lineStart = from == 0 ? std::string::npos : shownText.rfind('\n', from - 1);
  lineStart = lineStart == std::string::npos ? 0 : lineStart + 1;
  size_t lineEnd = shownText.find('\n', to);
  if (lineEnd == std::string::npos) lineEnd = shownText.size();
  std::string before = shownText.substr(lineStart, from - lineStart);
  std::string after = shownText.substr(to, lineEnd - to);
  std::string matched = shownText.substr(from, to - from);
  // The CR of a CRLF line end would show as a stray mark at the line's end.
  if (lineEnd < shownText.size() && !after.empty() && after.back() == '\r') after.pop_back();
  PrintMarked("- ", before + matched + after, before.size(), before.size() + matched.size(), oldOn, oldOff);
  std::fputs("\n", ui);
  PrintMarked("+ ", before + replacement + after, before.size(), before.size() + replacement.size(), newOn, newOff);
}

// What each key does, f's and q's whole effect included: neither replaces anything of the file
// asked about, not even the occurrences already taken in it.
void CTerminal::DrawKeyHelp() {
  keysExplained = true;
  if (run && !run->Replacing()) {
    std::fputs("\nkeys: y go on, n skip this one, a show the rest without asking,\n"
               "      f skip the rest of this file, q end the search, ? these keys",
               ui);
    return;
  }
  std::fputs("\nkeys: y replace it, n leave it, a replace it and all that follow without asking,\n"
             "      f leave the rest of this file and the whole file as it was (the occurrences\n"
             "        already taken in it are not replaced either),\n"
             "      q cancel the run: this file too stays as it was; the files changed before it\n"
             "        keep their changes,\n"
             "      ? these keys",
             ui);
}

void CTerminal::DrawOccurrencePrompt() {
  if (!keysExplained) DrawKeyHelp();
  if (run && !run->Replacing())
    std::fputs("\n-- y go on, n skip, f skip file, q cancel, a all: ", ui);
  else
    std::fputs("\n-- y replace, n skip, f skip file, q cancel, a all: ", ui);
  std::fflush(ui);
}

void CTerminal::ReportFailed(int cause) {
  NoteReportFailure(cause);
  // Nobody would learn what the rest of the run did: it ends as a cancel does.
  if (run && run->Running()) run->CancelRun();
}

void CTerminal::Emit(const std::string& text) {
  ClearProgress();
  if (!ReportFailure().empty()) return;
  errno = 0;
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  if (written && interactive) written = std::fflush(stdout) == 0;
  if (!written) ReportFailed(errno);
}

void CTerminal::ShowCurrentItem(const std::string& item) {
  currentItem = item;
  passedLineFeeds = passedTo = 0;
  if (results) results->ItemBegin(item);
  if (diff) diff->ItemBegin(item);
}

void CTerminal::ContentPassed(const char* data, size_t length, uint64_t offset) {
  if (interactive) {
    passedLineFeeds += CountLineFeeds(data, length);
    passedTo = offset + length;
  }
  if (results) results->ContentPassed(data, length, offset);
  if (diff) diff->ContentPassed(data, length, offset);
}

void CTerminal::ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds) {
  if (interactive) {
    passedLineFeeds += lineFeeds;
    passedTo = offset + length;
  }
  if (results) results->ContentSkipped(offset, length, lineFeeds);
  if (diff) diff->ContentSkipped(offset, length, lineFeeds);
}

void CTerminal::LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd) {
  if (results) results->LineEndsPassed(offset, length, lastLineEnd);
}

void CTerminal::ContentBinary() {
  if (results) results->ContentBinary();
}

void CTerminal::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length) {
  replacementKnown = false;
  if (interactive) {
    // The line feeds between what has passed and the occurrence are in data.
    const size_t from = passedTo > offset ? static_cast<size_t>(std::min<uint64_t>(passedTo - offset, start)) : 0;
    const uint64_t line = passedLineFeeds + CountLineFeeds(data + from, start - from) + 1;
    shownWhere = (results ? results->Shown(currentItem) : currentItem) + ":" + std::to_string(line);
  }
  if (results) results->ContentOccurrence(data, dataLength, offset, start, length);
  if (diff) diff->ContentOccurrence(data, offset, start, length);
}

void CTerminal::NameOccurrence(const std::string& name, size_t start, size_t length) {
  replacementKnown = false;
  nameShown = true;
  shownName = name;
  shownWhere = results ? results->Shown(currentItem) : currentItem;
  nameFrom = start;
  nameTo = start + length;
  if (results) results->NameOccurrence(name, start, length);
  if (diff) diff->NameOccurrence();
}

void CTerminal::OccurrenceReplacement(const std::string& text) {
  replacementKnown = true;
  replacement = text;
  if (results) results->OccurrenceReplacement(text);
  if (diff) diff->OccurrenceReplacement(text);
}

void CTerminal::OccurrenceDecided(bool replaced) {
  replacementKnown = false;
  if (results) results->OccurrenceDecided(replaced);
  if (diff) diff->OccurrenceDecided(replaced);
}

void CTerminal::ContentReplaced(const std::string& path) {
  if (results) results->ContentReplaced(path);
  if (diff) diff->ContentReplaced(path);
}

void CTerminal::ItemRenamed(const std::string& path, const std::string& newName) {
  if (results) results->ItemRenamed(path, newName);
  if (diff) diff->ItemRenamed(path, newName);
}

void CTerminal::RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) {
  if (diff) diff->RenameFailed(path, newName, cause);
}

void CTerminal::RunEnded(int totalFound, int failures, bool cancelled) {
  if (results) results->RunEnded(totalFound, failures, cancelled);
  if (diff) diff->RunEnded();
}

bool CTerminal::TakesReportLines() const { return !results || results->PrintsReport(); }

void CTerminal::AddReportLine(const std::string& line) {
  if (!TakesReportLines()) return;
  if (results) results->ReportLine(line);
  else Emit(line + "\n");
}

void CTerminal::ShowFailure(const std::string& path, const std::string& cause) {
  ClearProgress();
  // The report line it belongs to comes first where both reach the same screen.
  errno = 0;
  if (results) results->Failure(path, cause);
  if (ReportFailure().empty() && std::fflush(stdout) != 0) ReportFailed(errno);
  std::fprintf(stderr, "qmend: %s: %s\n", results ? results->Shown(path).c_str() : path.c_str(), cause.c_str());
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
