#include "engine/run.h"

#include <sys/stat.h>
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "foundation/frontend.h"
#include "foundation/path.h"
#include "platform/dir_ops.h"
#include "platform/posix.h"
#include "regex/compile_error.h"

namespace qm {

namespace {

constexpr const char* kReportHeader =
    "------------------------------------------------------------------   Report   "
    "------------------------------------------------------------------";
constexpr const char* kProcessDone = "Process done, see report.";
constexpr uint32_t kPumpIntervalMs = 50;
// The blink of the accept button while a decision is awaited: the wait sleeps kDecisionWaitMs at
// a time and changes the caption after every kBlinkWaits + 1 waits, about six times a second.
constexpr uint32_t kDecisionWaitMs = 4;
constexpr int kBlinkWaits = 40;

const std::string kColonLine(36, ':');

// A pattern of letters, digits and punctuation without any meaning in a pattern matches
// exactly itself, nothing else and never an empty text.
std::string PlainLiteral(const CSearchOptions& o) {
  const std::string& p = o.pattern;
  if (p.empty()) return std::string();
  for (unsigned char c : p) {
    bool plain = (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ',' || c == ';' || c == ':' || c == '\'' ||
                 c == '"' || c == '<' || c == '>' || c == '=' || c == '!' || c == '@' || c == '%' || c == '&' ||
                 c == '/' || c == '~' || c == '`';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) plain = !o.ignoreCase;
    if (c == ' ' || c == '#') plain = !o.extended;
    if (!plain) return std::string();
  }
  return p;
}

}  // namespace

// --- decisions ---

void CRun::AcceptOccurrence() {
  if (!running) return;
  occurrenceDecision = Accept;
}

void CRun::SkipOccurrence() {
  if (!running) return;
  occurrenceDecision = Skip;
}

void CRun::SkipItem() {
  if (!running) return;
  occurrenceDecision = Skip;
  fileDecision = SkipFile;
}

void CRun::CancelRun() {
  if (!running) return;
  running = false;
  occurrenceDecision = Skip;
  fileDecision = SkipFile;
}

// --- start ---

StartResult CRun::StartRun(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  if (!given.inContent && !given.inFileNames && !given.inDirNames) {
    ShowMessage("Attention! No checkbox checked at WHAT page!\r\n                   Nothing to search for.");
    return StartResult::Refused;
  }
  if (given.pattern.empty()) {
    ShowMessage("No phrase choosen!");
    return StartResult::Refused;
  }
  if (items.Count() <= 0) {
    ShowMessage("No file choosen!");
    return StartResult::Refused;
  }
  if (!given.IsPatternValid()) {
    const std::string detail = PatternErrorText(given.pattern, "");  // as IsPatternValid compiles it
    MessageBox(detail.empty() ? "Regexp error!" : "Regexp error!\r\n" + detail, "QM message");
    return StartResult::Refused;
  }
  if (!givenBuffer.IsValid()) {
    MessageBox(kBufferOverlapMessage, kQMendMessageCaption);
    return StartResult::Refused;
  }
  if (!given.searchOnly) {
    // A replacement that cannot be built would otherwise fail at the first accepted
    // occurrence, in the middle of a file.
    CRegexp probe;
    if (probe.Compile(given.pattern.c_str(), given.ModifierText().c_str()) &&
        !probe.IsReplacementValid(given.replacement.c_str())) {
      MessageBox(kReplacementErrorMessage, "QM message");
      return StartResult::Refused;
    }
    if (!AskQuestion("Warning! You are about changing file/dir names\r\nand/or file contents. Sure?"))
      return StartResult::Declined;
  }
  if (!AskQuestion("Start search/replace?")) return StartResult::Declined;
  return RunItems(given, givenBuffer) ? StartResult::Ran : StartResult::Failed;
}

void CRun::PushState() {
  views.ShowProcessAll(processAll != 0);
  views.ShowTotalFound(totalFound);
}

void CRun::EndRun() {
  running = false;
  processAll = 0;
  PushState();
  if (failures.empty()) views.ShowContextText(kProcessDone);
  else views.ShowContextText("Process done with " + NumberText(FailureCount()) + " errors, see report.");
}

void CRun::FolderChanged(int dir) {
  if (!syncWrites) return;
  struct stat st;
  if (::fstat(dir, &st) != 0) return;
  if (dirtyFolder && dirtyDev == st.st_dev && dirtyIno == st.st_ino) return;
  FlushFolder();
  dirtyFolder = os::CFd(::fcntl(dir, F_DUPFD_CLOEXEC, 0));
  dirtyDev = st.st_dev;
  dirtyIno = st.st_ino;
}

void CRun::FlushFolder() {
  // The rename itself is atomic; the flush makes it durable, so that after a power loss the
  // folder does not show the old name or a lost file.
  if (dirtyFolder) os::SyncFolder(dirtyFolder.Get());
  dirtyFolder.Reset();
}

void CRun::Fail(FailureKind kind, const std::string& path, const std::string& cause) {
  failures.push_back({kind, path, cause});
  views.ShowFailure(path, cause);
}

bool CRun::RunItems(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  options = given;
  buffer = givenBuffer;
  running = true;
  occurrenceDecision = Undecided;
  processAll = processAllAtStart ? 1 : 0;
  fileDecision = Going;
  totalFound = 0;
  failures.clear();
  processedFiles.clear();
  PushState();

  int count = items.Count();
  if (count < 0) count = 0;
  views.SetProgressRange(count);
  views.SetProgress(0);

  views.ClearReport();
  Report(kReportHeader);
  Report("Process started...");

  bool ready = buffer.IsValid();
  if (ready) {
    readBuffer.reset(new (std::nothrow) char[static_cast<size_t>(buffer.bufferSize) + 1]);
    ready = readBuffer != nullptr;
    if (ready) readBuffer[0] = 0;
  }
  if (ready) ready = runPattern.Compile(options.pattern.c_str(), options.ModifierText().c_str());
  if (ready) {
    literal = CLiteralSearch(PlainLiteral(options));
    replacement = runPattern.ParseReplacement(options.replacement.c_str());
    // Never start replacing with a text that cannot be built.
    if (!options.searchOnly && !replacement.valid) ready = false;
  }
  if (!ready) {
    readBuffer.reset();
    MessageBox("Initialization error!", kQMendMessageCaption);
    EndRun();
    Report("Error!");
    Report("Done.");
    return false;
  }

  lastPumpTick = os::TickMs();
  for (int i = 0; i < count && running; ++i) {
    std::string item = items.At(i);
    CItemOrigin origin = items.OriginAt(i);
    views.ShowCurrentItem(item);
    Report(item);
    int kind = GetPathKind(item);
    if (kind == 0 && !item.empty()) {
      // Listed, but no longer there (or no longer reachable): say so rather than pass over it.
      int cause = errno;
      Report(kReadErrorLine);
      Fail(FailureKind::Read, item, std::strerror(cause ? cause : ENOENT));
    }
    if (options.inContent && kind == 1) ProcessContent(item, origin);
    if ((options.inFileNames && kind == 1) || (options.inDirNames && kind == 2)) ProcessName(item, origin);
    views.StepProgress();
    PumpIfDue();
    if (!running) break;
  }

  views.SetProgress(count);
  FlushFolder();
  const bool cancelled = !running;
  EndRun();
  Report("Total found: " + NumberText(totalFound));
  Report("Done.");
  views.RunEnded(totalFound, FailureCount(), cancelled);
  readBuffer.reset();
  return true;
}

// --- showing occurrences ---

void CRun::PumpNow() {
  lastPumpTick = os::TickMs();
  PumpMessage();
}

void CRun::PumpIfDue() {
  if (os::TickMs() - lastPumpTick >= kPumpIntervalMs) PumpNow();
}

void CRun::CountOccurrence() {
  ++totalFound;
  views.ShowTotalFound(totalFound);
}

void CRun::ShowContentOccurrence(const char* text, size_t textLength, size_t s, size_t length) {
  size_t from = s > kContextWidth ? s - kContextWidth : 0;
  size_t to = s + length + kContextWidth;
  if (textLength > 0 && to > textLength - 1) to = textLength - 1;
  if (runPattern.IsUtf() && text) {
    // The window's edges stay off the middle of a character, which would show as stray bytes.
    auto inside = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    for (int k = 0; k < 3 && from < s && inside(from); ++k) ++from;
    for (int k = 0; k < 3 && to + 1 < textLength && to + 1 > s + length && inside(to + 1); ++k) ++to;
  }
  if (text && textLength > 0 && from <= to) {
    views.ShowContext(std::string(text + from, to - from + 1), s - from, s + length - from);
  }
  WaitForDecision();
}

void CRun::ShowNameOccurrence(const std::string& name, size_t s, size_t length) {
  std::string text;
  if (!options.searchOnly) text += "\r\n\r\nReplace this occurence?\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n\r\n";
  size_t p = text.size();
  text += name;
  text += "\r\n\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine + "\r\n";
  text += kColonLine;
  views.ShowContext(text, p + s, p + s + length);
  WaitForDecision();
}

void CRun::WaitForDecision() {
  if (!running || processAll) {
    // Even without waiting, the front end gets its events now and then.
    PumpIfDue();
    return;
  }
  std::string lower = options.searchOnly ? "continue search" : "replace it";
  std::string upper = options.searchOnly ? "CONTINUE SEARCH" : "REPLACE IT";
  std::string saved = views.AcceptCaption();
  int counter = kBlinkWaits;
  bool toggle = true;
  while (occurrenceDecision == Undecided && running && !processAll) {
    os::SleepMs(kDecisionWaitMs);
    if (counter == kBlinkWaits) {
      views.SetAcceptCaption(toggle ? lower : upper);
      toggle = !toggle;
      counter = 0;
    } else {
      ++counter;
    }
    PumpNow();
  }
  views.SetAcceptCaption(saved);
}

}  // namespace qm
