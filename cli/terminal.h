// qmend's front end: messages and questions, the key pump and the run's views on a terminal.
//
// The report goes to standard output, line by line. Occurrences and prompts go to the
// terminal the user sees: standard output when it is one, else standard error.
#pragma once

#include <termios.h>

#include <cstdio>
#include <string>

#include "engine/run.h"
#include "diff.h"
#include "foundation/frontend.h"
#include "results.h"

namespace qm::cli {

class CTerminal : public IFrontEnd, public IRunViews {
 public:
  // atTerminal: standard input is a terminal and the user answers; answerYes: every question
  // is answered with yes.
  CTerminal(bool atTerminal, bool answerYes);
  ~CTerminal() override;
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  void Attach(CRun* r) { run = r; }
  // The format the results are printed in (without one, the report).
  void SetResults(CResults* r) { results = r; }
  // The shown occurrence is marked with plain brackets instead of reverse video and colour
  // (colour was turned off: --color never, NO_COLOR).
  void SetPlainMarkers() { highlight = false; }
  // The dry run's diff, fed beside the results.
  void SetDiff(CDiff* d) { diff = d; }
  // A search asks no question before it starts: the window's "Start search/replace?" guards
  // a run that may change files, and a search changes none.
  void SetSearchOnly(bool on) { searchOnly = on; }
  // One piece of the results on standard output; a failed write ends the run as a cancel does.
  void Emit(const std::string& text);
  // Where occurrences and questions are shown.
  FILE* Screen() const { return ui; }

  // IFrontEnd
  Answer Box(const std::string& text, const std::string& caption, Buttons given) override;
  void Pump() override;

  // What the views take of a run, for its settings: the context only while an occurrence is
  // asked (and only where someone answers), the report lines and content bytes as the results'
  // format and the diff read them.
  CViewWants Wants() const;
  // The formats a search's workers may make the results in: the results' own, unless a diff
  // is fed beside them.
  IItemFormats* Formats() const;

  // IRunDisplay
  void ShowContext(const std::string& text, size_t selFrom, size_t selTo) override;
  void ShowContextText(const std::string&) override {}
  void ShowTotalFound(int) override {}
  void ShowCurrentItem(const std::string& item) override;
  void ShowProcessAll(bool) override {}
  void ClearReport() override {}
  void AddReportLine(const std::string& line) override;
  // "qmend: PATH: CAUSE" on standard error.
  void ShowFailure(const std::string& path, const std::string& cause) override;
  void SetProgressRange(int maximum) override;
  void SetProgress(int position) override;
  void StepProgress() override;
  // Blocks on the keyboard (and the stop signals) until one of the five letters decides.
  Decision AwaitDecision() override;

  // IRunEvents
  void ContentPassed(const char* data, size_t length, uint64_t offset) override;
  void ContentBinary() override;
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length) override;
  void NameOccurrence(const std::string& name, size_t start, size_t length) override;
  void OccurrenceReplacement(const std::string& text) override;
  void OccurrenceDecided(bool replaced) override;
  void ContentReplaced(const std::string& path) override;
  void ItemRenamed(const std::string& path, const std::string& newName) override;
  void RenameFailed(const std::string& path, const std::string& newName, const std::string& cause) override;
  void RunEnded(int totalFound, int failures, bool cancelled) override;
  void ContentSkipped(uint64_t offset, size_t length, uint64_t lineFeeds) override;
  void LineEndsPassed(uint64_t offset, size_t length, uint64_t lastLineEnd) override;

 private:
  CRun* run = nullptr;
  // Whether AddReportLine prints the lines (the report format).
  bool TakesReportLines() const;
  CResults* results = nullptr;
  CDiff* diff = nullptr;
  bool searchOnly = false;
  // A name's occurrence is shown as the name on one line, not in the window's frame.
  bool nameShown = false;
  std::string shownName;
  size_t nameFrom = 0, nameTo = 0;
  bool interactive;
  bool yes;
  FILE* ui;             // where occurrences and prompts go
  bool highlight;       // ui is a terminal: reverse video for the match
  bool progress;        // standard error is a terminal and nobody is asked
  bool rawMode = false;
  struct termios saved{};
  // The keyboard gave its end: a wait then waits for a stop signal alone.
  bool keysEnded = false;
  int progressMax = 0, progressDone = 0;
  unsigned lastProgressTick = 0;
  bool progressShown = false;
  // The occurrence on the screen while its decision is awaited, to show it again after the
  // program was stopped (Ctrl-Z) and continued.
  bool awaiting = false;
  std::string shownText;
  size_t shownFrom = 0, shownTo = 0;
  // What the occurrence would become, shown under it: the text that replaces it (a replacing
  // run only), and for a name the name itself.
  bool replacementKnown = false;
  std::string replacement;
  bool shownIsName = false;
  std::string shownNameText;
  size_t shownNameFrom = 0, shownNameTo = 0;
  // Where the shown occurrence is: the item, and the line feeds of its content passed so far
  // (up to file offset passedTo), which give the line of an occurrence ("PATH:LINE" above it).
  std::string currentItem;
  uint64_t passedLineFeeds = 0, passedTo = 0;
  std::string shownWhere;
  // The keys are explained at the first occurrence asked, and again on "?".
  bool keysExplained = false;

  void EnterRawMode();
  void LeaveRawMode();
  // A key, or kNoKey (none, end of input or a stop signal), or kResumed once after the program
  // was continued (raw mode is back then; whatever was asked must be shown again).
  int ReadKey(bool wait);
  // Acts on a key: true with the decision when it is one of the five letters.
  bool HandleKey(int key, Decision& decision);
  // A stop signal came: says so and cancels the run.
  void CancelOnSignal();
  void DrawOccurrence();
  void DrawOccurrencePrompt();
  void DrawKeyHelp();
  void DrawPreview();
  // text with [from, to) marked by on and off, each line after the first led by lead.
  void PrintMarked(const std::string& lead, const std::string& text, size_t from, size_t to, const char* on,
                   const char* off);
  void ReportFailed(int cause);
  void ClearProgress();
  void DrawProgress();
  void PrintSanitized(const std::string& text, size_t from, size_t to);
};

// Where the keys come from: standard input when it is a terminal, else the process's terminal
// (/dev/tty), so that a list piped in does not take the place of the user. False when there is
// no terminal to ask.
bool OpenKeyboard();

// Installs the signal handling of a run: the first SIGINT, SIGTERM or SIGHUP cancels the run
// at its next safe point (nothing is left half-written, the report is finished), a second
// one ends the program at once. A broken report pipe shows as a failed write. interactive:
// Ctrl-Z gives the terminal back in its own modes, and raw mode returns on continuing.
void InstallSignalHandlers(bool interactive);
bool InterruptRequested();
// The signal that asked for the end (0 for none).
int StopSignal();

// The report on standard output: flushed, and false when this or an earlier write of it
// failed (ReportFailure names the cause).
bool FlushReport();
const std::string& ReportFailure();
// The report's first failed write was one to a pipe whose reader had gone (head, a pager
// that quit): a search ends there as its reader asked, silently.
bool OutputClosed();

}  // namespace qm::cli
