#include "engine/run.h"

#include <cerrno>
#include <cstring>

#include "engine/name_pass.h"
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

const std::string kColonLine(36, ':');

// A run that shows nobody its occurrences reads the clock only every so many of them.
constexpr unsigned kUnaskedPerClockRead = 256;

}  // namespace

// --- asynchronous requests ---

void CRun::SkipItem() {
  if (!running) return;
  skipItem = true;
}

void CRun::CancelRun() {
  if (!running) return;
  running = false;
}

// --- start ---

StartResult CRun::StartRun(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  prepared.Prepare(given, givenBuffer);
  return StartPrepared();
}

StartResult CRun::StartPrepared() {
  const CSearchOptions& given = prepared.Options();
  const CBufferSettings& givenBuffer = prepared.Buffer();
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
  // The pattern was compiled once, with the run's options; the check judges it as written,
  // which only x and u can make differ (the other letters change no syntax).
  CompileError asWritten;
  bool valid = false;
  if (!given.extended && !given.utf) {
    valid = prepared.PatternCompiled();
    asWritten = prepared.PatternError();
  } else {
    valid = CRegexp::CompilesAsWritten(given.pattern, &asWritten);
  }
  if (!valid) {
    MessageBox(asWritten.message.empty() ? "Regexp error!" : "Regexp error!\r\n" + CompileErrorText("pattern", asWritten),
               "QM message");
    return StartResult::Refused;
  }
  if (!givenBuffer.IsValid()) {
    MessageBox(kBufferOverlapMessage, kQMendMessageCaption);
    return StartResult::Refused;
  }
  if (!given.searchOnly) {
    // A replacement that cannot be built would otherwise fail at the first accepted
    // occurrence, in the middle of a file.
    if (prepared.PatternCompiled() && !prepared.Replacement().valid) {
      MessageBox(kReplacementErrorMessage, "QM message");
      return StartResult::Refused;
    }
    if (!AskQuestion("Warning! You are about changing file/dir names\r\nand/or file contents. Sure?"))
      return StartResult::Declined;
  }
  if (!AskQuestion("Start search/replace?")) return StartResult::Declined;
  return RunPrepared() ? StartResult::Ran : StartResult::Failed;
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
  uint64_t dev = 0, ino = 0;
  if (!os::Identity(dir, dev, ino)) return;
  // Files of one folder come one after another: the last folder is the one to look at.
  if (!dirtyFolders.empty() && dirtyFolders.back().dev == dev && dirtyFolders.back().ino == ino) return;
  for (const CDirtyFolder& f : dirtyFolders)
    if (f.dev == dev && f.ino == ino) return;
  if (dirtyFolders.size() >= kFoldersPerFlush) FlushFolder();
  CDirtyFolder f;
  f.fd = os::Duplicate(dir);
  f.dev = dev;
  f.ino = ino;
  if (f.fd) dirtyFolders.push_back(std::move(f));
}

void CRun::FlushFolder() {
  if (dirtyFolders.empty()) return;
  // The rename itself is atomic; the flush makes it durable, so that after a power loss the
  // folder does not show the old name or a lost file. The journal's records of the changes
  // reach the disk first, once for all the folders.
  if (Journal()) journal->Sync();
  for (const CDirtyFolder& f : dirtyFolders) os::SyncFolder(f.fd.Get());
  dirtyFolders.clear();
}

void CRun::Fail(FailureKind kind, const std::string& path, const std::string& cause) {
  failures.push_back({kind, path, cause});
  views.ShowFailure(path, cause);
}

bool CRun::RunItems(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  prepared.Prepare(given, givenBuffer);
  return RunPrepared();
}

bool CRun::RunPrepared() {
  const CSearchOptions& options = prepared.Options();
  const CBufferSettings& buffer = prepared.Buffer();
  running = true;
  processAll = processAllAtStart ? 1 : 0;
  skipItem = false;
  totalFound = 0;
  unaskedSincePump = 0;
  failures.clear();
  processedFiles.clear();
  plannedNames.clear();
  freedNames.clear();
  PushState();

  int count = items.Count();
  if (count < 0) count = 0;
  views.SetProgressRange(count);
  views.SetProgress(0);

  views.ClearReport();
  Report(kReportHeader);
  Report("Process started...");

  bool ready = buffer.IsValid() && prepared.Ready();
  if (ready) ready = window.Allocate(static_cast<size_t>(buffer.bufferSize), static_cast<size_t>(buffer.maxBufferSize));
  if (!ready) {
    window.Release();
    MessageBox("Initialization error!", kQMendMessageCaption);
    EndRun();
    Report("Error!");
    Report("Done.");
    return false;
  }

  // Started for every run, so that what it tells of the last run is of this one; a search
  // never makes a change and so never a journal folder.
  if (Journal()) journal->Start({options.pattern, options.replacement, ""}, syncWrites);
  lastPumpTick = os::TickMs();
  const bool contentOnly = options.inContent && !options.inFileNames && !options.inDirNames;
  for (int i = 0; i < count && running; ++i) {
    std::string item = items.At(i);
    CItemOrigin origin = items.OriginAt(i);
    views.ShowCurrentItem(item);
    Report(item);
    if (contentOnly && !item.empty() && item.size() <= kMaxPathLength && item.back() != '/' &&
        !IsDotName(item.c_str())) {
      // The content pass learns the kind from its open; it asks for it only where the open
      // cannot tell (a stat less for every file).
      ProcessContent(item, origin, false);
      views.StepProgress();
      PumpIfDue();
      if (!running) break;
      continue;
    }
    const PathKind kind = GetPathKind(item);
    if (kind == PathKind::Missing && !item.empty()) {
      // Listed, but no longer there (or no longer reachable): say so rather than pass over it.
      int cause = errno;
      Report(kReadErrorLine);
      Fail(FailureKind::Read, item, std::strerror(cause ? cause : ENOENT));
    }
    if (options.inContent && kind == PathKind::File) ProcessContent(item, origin);
    if ((options.inFileNames && kind == PathKind::File) || (options.inDirNames && kind == PathKind::Folder))
      ProcessName(item, origin);
    views.StepProgress();
    PumpIfDue();
    if (!running) break;
  }

  views.SetProgress(count);
  FlushFolder();
  const bool cancelled = !running;
  if (Journal()) journal->Finish(totalFound, FailureCount(), cancelled);
  EndRun();
  Report("Total found: " + NumberText(totalFound));
  Report("Done.");
  views.RunEnded(totalFound, FailureCount(), cancelled);
  window.Release();
  return true;
}

int CRun::ProcessContent(const std::string& path, const CItemOrigin& origin, bool knownFile) {
  if (!window.Allocated() || !prepared.Ready()) return 0;  // no run prepared
  skipItem = false;
  CContentSettings settings;
  settings.syncWrites = syncWrites;
  settings.skipBinary = skipBinary;
  settings.dryRun = dryRun;
  CContentPass pass(prepared, settings, window, *this);
  return pass.Run(path, origin, knownFile);
}

int CRun::ProcessName(const std::string& path, const CItemOrigin& origin) {
  skipItem = false;
  CNamePass pass(prepared, *this);
  return pass.Run(path, origin);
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

Decision CRun::ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length,
                                 bool show, const std::string* replacement) {
  CountOccurrence();
  views.ContentOccurrence(data, dataLength, offset, start, length);
  if (!show) return running ? Decision::Skip : Decision::Cancel;
  if (!replacement) return ShowContentOccurrence(data, dataLength, start, length);
  views.OccurrenceReplacement(*replacement);
  return Decided(ShowContentOccurrence(data, dataLength, start, length));
}

Decision CRun::NameOccurrence(const std::string& name, size_t start, size_t length, const std::string* replacement) {
  CountOccurrence();
  views.NameOccurrence(name, start, length);
  if (!replacement) return ShowNameOccurrence(name, start, length);
  views.OccurrenceReplacement(*replacement);
  return Decided(ShowNameOccurrence(name, start, length));
}

Decision CRun::Decided(Decision decision) {
  // Skipping the item or cancelling leaves the item as it was: no occurrence of it is decided.
  if (decision == Decision::Accept || decision == Decision::Skip) views.OccurrenceDecided(decision == Decision::Accept);
  return decision;
}

Decision CRun::ShowContentOccurrence(const char* text, size_t textLength, size_t s, size_t length) {
  // The context is built only for a view that shows it now: in a run that nobody watches it
  // would be a copy per match for nothing.
  if (!views.WantsContext()) {
    if (running && processAll && ++unaskedSincePump < kUnaskedPerClockRead) return Decision::Accept;
    unaskedSincePump = 0;
    return WaitForDecision();
  }
  size_t from = s > kContextWidth ? s - kContextWidth : 0;
  size_t to = s + length + kContextWidth;
  if (textLength > 0 && to > textLength - 1) to = textLength - 1;
  if (prepared.Utf() && text) {
    // The window's edges stay off the middle of a character, which would show as stray bytes.
    auto inside = [&](size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; };
    for (int k = 0; k < 3 && from < s && inside(from); ++k) ++from;
    for (int k = 0; k < 3 && to + 1 < textLength && to + 1 > s + length && inside(to + 1); ++k) ++to;
  }
  if (text && textLength > 0 && from <= to) {
    views.ShowContext(std::string(text + from, to - from + 1), s - from, s + length - from);
  }
  return WaitForDecision();
}

Decision CRun::ShowNameOccurrence(const std::string& name, size_t s, size_t length) {
  std::string text;
  if (!prepared.Options().searchOnly) text += "\r\n\r\nReplace this occurence?\r\n";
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
  return WaitForDecision();
}

Decision CRun::WaitForDecision() {
  if (running && !processAll) {
    const Decision decision = views.AwaitDecision();
    if (decision == Decision::Cancel) CancelRun();
    if (!running) return Decision::Cancel;
    // "Process all !" while it waited takes this occurrence too.
    return processAll ? Decision::Accept : decision;
  }
  // Even without waiting, the front end gets its events now and then.
  PumpIfDue();
  if (!running) return Decision::Cancel;
  if (skipItem) return Decision::SkipItem;
  return Decision::Accept;
}

bool CRun::PlanRename(int folder, const std::string& entry, const std::string& newName) {
  uint64_t dev = 0, ino = 0;
  if (!os::Identity(folder, dev, ino)) return false;
  const CFolderEntry target{dev, ino, newName}, source{dev, ino, entry};
  struct stat st;
  // As the rename that never replaces an entry: taken is what is there now and not freed by an
  // earlier rename of this run, or what an earlier rename would have taken.
  const bool there = os::StatAt(folder, newName, st) && freedNames.count(target) == 0;
  if (there || plannedNames.count(target) > 0) {
    errno = EEXIST;
    return false;
  }
  plannedNames.erase(source);
  freedNames.insert(source);
  plannedNames.insert(target);
  freedNames.erase(target);
  return true;
}

}  // namespace qm
