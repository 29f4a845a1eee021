// A search/replace run over the item list and the run state through which the user's
// decisions reach the engines. The Start page's buttons call the decision operations while an
// engine waits (from inside PumpMessage); the engines read the state again at every check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/run_views.h"
#include "regex/regexp.h"
#include "regex/search_options.h"
#include "settings/buffer_settings.h"

namespace qm {

enum OccurrenceDecision { Undecided = 0, Accept = 1, Skip = 2 };
enum FileDecision { Going = 0, EndReached = 1, SkipFile = 2 };

class CRun {
 public:
  // --- run state ---
  int processAll = 0;
  int totalFound = 0;
  int occurrenceDecision = Undecided;
  int fileDecision = Going;
  bool running = false;
  CVekList<CFoundItem> foundList;
  CRegexp runPattern;

  CRun(IItemSource& items, IRunViews& views) : items(items), views(views) {}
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
  void StartRun(const CSearchOptions& options, const CBufferSettings& buffer);
  // False when the run could not be prepared (buffer or compile).
  bool RunItems(const CSearchOptions& options, const CBufferSettings& buffer);

  // The engines (a run must be prepared by RunItems). They return the matches found.
  int ProcessContent(const std::string& path);
  int ProcessName(const std::string& path);

  // Show an occurrence and wait for the decision (at once in process-all mode).
  void ShowContentOccurrence(const char* buffer, size_t bufferLength, size_t s, size_t length);
  void ShowNameOccurrence(const std::string& name, size_t s, size_t length);
  void WaitForDecision();

 private:
  IItemSource& items;
  IRunViews& views;
  CSearchOptions options;      // the run's own copy
  CBufferSettings buffer;
  // The engines' private state lives in the .cpp files.
};

}  // namespace qm
