// qmend's front end: messages and questions, the key pump and the run's views on a terminal.
//
// The report goes to standard output, line by line. Occurrences and prompts go to the
// terminal the user sees: standard output when it is one, else standard error.
#pragma once

#include <termios.h>

#include <cstdio>
#include <string>

#include "engine/run.h"
#include "foundation/frontend.h"

namespace qm::cli {

class CTerminal : public IFrontEnd, public IRunViews {
 public:
  // interactive: standard input is a terminal and the user answers; yes: every question is
  // answered with yes.
  CTerminal(bool interactive, bool yes);
  ~CTerminal() override;
  CTerminal(const CTerminal&) = delete;
  CTerminal& operator=(const CTerminal&) = delete;

  void Attach(CRun* r) { run = r; }

  // IFrontEnd
  Answer Box(const std::string& text, const std::string& caption, Buttons buttons) override;
  void Pump() override;

  // IRunViews
  void ShowContext(const std::string& text, size_t selFrom, size_t selTo) override;
  void ShowContextText(const std::string&) override {}
  void ShowTotalFound(int) override {}
  void ShowCurrentItem(const std::string&) override {}
  void ShowProcessAll(bool) override {}
  void ClearReport() override {}
  void AddReportLine(const std::string& line) override;
  void SetProgressRange(int maximum) override;
  void SetProgress(int position) override;
  void StepProgress() override;
  std::string AcceptCaption() const override { return caption; }
  void SetAcceptCaption(const std::string& c) override { caption = c; }

 private:
  CRun* run = nullptr;
  bool interactive;
  bool yes;
  FILE* ui;             // where occurrences and prompts go
  bool highlight;       // ui is a terminal: reverse video for the match
  bool progress;        // standard error is a terminal and nobody is asked
  bool rawMode = false;
  struct termios saved{};
  std::string caption;
  int progressMax = 0, progressDone = 0;
  unsigned lastProgressTick = 0;
  bool progressShown = false;

  void EnterRawMode();
  void LeaveRawMode();
  int ReadKey(bool wait);  // -1 when none (or on an interrupt)
  void HandleKey(int key);
  void ClearProgress();
  void DrawProgress();
  void PrintSanitized(const std::string& text, size_t from, size_t to);
};

// Installs the interrupt handling of a run: the first Ctrl-C cancels the run (nothing is
// left half-written), the second ends the program at once.
void InstallSignalHandlers();
bool InterruptRequested();

}  // namespace qm::cli
