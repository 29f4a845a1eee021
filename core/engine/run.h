// A search/replace run over the item list and the run state through which the user's
// decisions reach the engines. The Start page's buttons call the decision operations while an
// engine waits (from inside PumpMessage); the engines read the state again at every check.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/literal_search.h"
#include "engine/run_views.h"
#include "items/item_origin.h"
#include "platform/fd.h"
#include "regex/regexp.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm {

// What went wrong with one item of a run. Every failure is counted; the run's outcome is a
// failure when any item failed, whatever was found.
enum class FailureKind { Write, Read, Rename, Refused, Limit };
struct CRunFailure {
  FailureKind kind;
  std::string path;
  std::string cause;
};

enum OccurrenceDecision { Undecided = 0, Accept = 1, Skip = 2 };
enum FileDecision { Going = 0, EndReached = 1, SkipFile = 2 };

// How StartRun ended.
enum class StartResult {
  Refused,   // a check failed; its message was shown
  Declined,  // the user answered No to a question
  Failed,    // RunItems could not prepare the run ("Initialization error!")
  Ran,       // the run went over the items (possibly cancelled)
};

// Report lines of failures and of what a rewrite could not keep.
inline constexpr const char* kReadErrorLine = "  file read error";
inline constexpr const char* kRefusedLinkLine = "  refused: a folder of the path is now a link";
inline constexpr const char* kRefusedLinkCause = "a folder of the path is now a link; not followed";
inline constexpr const char* kAlreadyProcessedLine = "  already processed";
inline constexpr const char* kOwnerChangedLine = "  owner changed";
inline constexpr const char* kHardLinkSplitLine = "  hard link split";

// The name of the temporary file that takes a rewritten file's place.
inline constexpr const char* kTempFileName = "quillmendtmp.vek";
// Bytes of text shown on each side of a content occurrence.
inline constexpr size_t kContextWidth = 120;

// Shown (caption "QM message") when a replacing run is refused because its replacement text
// cannot be built.
inline constexpr const char* kReplacementErrorMessage =
    "Error in the replacement text!\r\n"
    "A \"$\" must be followed by \"&\", \"`\", \"'\" or the number of a group of the pattern,\r\n"
    "and a \"\\\" cannot end the text (write \"\\\\\" for a backslash, \"\\$\" for a dollar sign).";

class CRun {
 public:
  // --- run state ---
  int processAll = 0;
  int totalFound = 0;
  int occurrenceDecision = Undecided;
  int fileDecision = Going;
  bool running = false;
  CRegexp runPattern;

  // What "Process all !" is set to when a run starts (a front end that answers everything
  // with yes, such as qmend --yes, sets it; the desktop leaves it off).
  bool processAllAtStart = false;
  // Flush a rewritten file to the disk before it takes the original's place. Only a benchmark
  // turns this off, to measure what the flush costs.
  bool syncWrites = true;
  // A file whose first bytes hold a NUL is searched and counted but not rewritten ("  binary
  // file skipped"); off, every file is text.
  bool skipBinary = false;

  CRun(IItemSource& itemSource, IRunViews& runViews) : items(itemSource), views(runViews) {}
  CRun(const CRun&) = delete;
  CRun& operator=(const CRun&) = delete;

  // Decision operations; each does nothing when no run is in progress.
  void AcceptOccurrence();
  void SkipOccurrence();
  void SkipItem();
  void CancelRun();
  // "Process all !" (not guarded by running).
  void SetProcessAll(bool on) { processAll = on ? 1 : 0; }

  // The checks and questions, then RunItems. The settings are copied here, once: changing an
  // option during the run does not change the run.
  StartResult StartRun(const CSearchOptions& options, const CBufferSettings& buffer);
  // False when the run could not be prepared (buffer or compile).
  bool RunItems(const CSearchOptions& options, const CBufferSettings& buffer);

  // The engines (a run must be prepared by RunItems). They return the matches found.
  int ProcessContent(const std::string& path, const CItemOrigin& origin = CItemOrigin());
  int ProcessName(const std::string& path, const CItemOrigin& origin = CItemOrigin());

  // Show an occurrence and wait for the decision (at once in process-all mode).
  void ShowContentOccurrence(const char* buffer, size_t bufferLength, size_t s, size_t length);
  void ShowNameOccurrence(const std::string& name, size_t s, size_t length);
  void WaitForDecision();

  // The failures of the current (or last) run, in the order they happened.
  const std::vector<CRunFailure>& Failures() const { return failures; }
  int FailureCount() const { return static_cast<int>(failures.size()); }
  // Records a failure of path and hands it to the views (after its report line).
  void Fail(FailureKind kind, const std::string& path, const std::string& cause);

  // The settings the current (or last) run took at its start.
  const CSearchOptions& RunOptions() const { return options; }
  const CBufferSettings& RunBuffer() const { return buffer; }

 private:
  IItemSource& items;
  IRunViews& views;
  CSearchOptions options;      // the run's own copy
  CBufferSettings buffer;
  ParsedReplacement replacement;    // parsed once per run against runPattern
  std::unique_ptr<char[]> readBuffer;  // bufferSize + 1 bytes, only during a run
  uint32_t lastPumpTick = 0;
  std::vector<CRunFailure> failures;
  // Every file whose content this run has searched (device, inode): a file reached through a
  // second path (a link, "dir/../dir") is searched and rewritten once.
  std::set<std::pair<uint64_t, uint64_t>> processedFiles;
  // The folder whose entries changed last and are not yet flushed: flushed once when the run
  // moves on to another folder and at its end, not after every file.
  os::CFd dirtyFolder;
  uint64_t dirtyDev = 0, dirtyIno = 0;
  void FolderChanged(int dir);
  // The file a content pass reads: its folder, opened, and its own open descriptor.
  struct CContentFile {
    os::CFd folder;
    std::string name;
    os::CFd fd;
  };
  enum class ContentOpen { Opened, NotContent, Refused, Failed };
  ContentOpen OpenContent(const std::string& path, const CItemOrigin& origin, CContentFile& file);
  void FlushFolder();
  // Set when the pattern can only match its own text byte for byte; the content engine then
  // skips to the literal's next occurrence before it asks the pattern.
  CLiteralSearch literal;

  // Lets the front end handle an event when ~50 ms have passed since the last one, so that a
  // run that does not wait for decisions still shows progress and can be cancelled.
  void PumpNow();
  void PumpIfDue();
  void Report(const std::string& line) { views.AddReportLine(line); }
  void CountOccurrence();
  void PushState();
  void EndRun();
};

}  // namespace qm
