// The page "Start!": starts a run and steers it; it is also the run's views (context box,
// "Total found:", current item, the accept button's caption, the report and progress bar).
// The undo commands write into the same views (CUndoCommand).
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/run.h"
#include "journal/journal.h"
#include "page.h"
#include "rename_map.h"

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace qm::shell {

class CMainPage2 : public CPage, public IRunViews {
  Q_OBJECT
 public:
  // What the page reads from the rest of the window when a run starts.
  std::function<CSearchOptions()> options;
  std::function<CBufferSettings()> bufferSettings;
  // Told when a run begins (true) and ends (false), so list and settings commands rest meanwhile.
  std::function<void(bool)> onBusy;
  QPointer<QListWidget> reportList;
  QPointer<QProgressBar> progressBar;
  // Shortest time between two repaints of the views while everything is processed unasked.
  int refreshMs = 40;
  // Whether the run's changes are flushed to the disk (only a benchmark turns it off).
  FlushPolicy flush = FlushPolicy::Durable;
  // Told at a run's end the renames it made (the list's old text, the new last part), in the
  // order made, so that the list follows them; nothing in the list changes during the run.
  std::function<void(const CRenames&)> onRenamed;
  // How many folders of the list were never taken in by "Expand!" (asked as a run starts).
  std::function<int()> unexpandedFolders;

  // Shown in the context box after a run the user let go on without the undo journal.
  static constexpr const char* kNoJournalLine = "This run kept no undo journal: its changes cannot be undone.";
  // Shown in the context box after a run that can be taken back ("Done." stays the report's
  // last line).
  static constexpr const char* kUndoHint =
      "To take this run back: \"Undo last run\" in this report's context menu, or Ctrl+Z.";

  CMainPage2(IItemSource& items, QWidget* parent = nullptr);
  const CRun& Run() const { return run; }
  bool Running() const { return run.Running(); }
  // An occurrence is shown and its decision not yet given.
  bool AwaitingDecision() const { return awaiting && !answer; }

  QPushButton* StartButton() const;
  QPlainTextEdit* ContextBox() const;

  // IRunDisplay
  void ShowContext(const std::string& text, size_t selFrom, size_t selTo) override;
  void ShowContextText(const std::string& text) override;
  void ShowTotalFound(int total) override;
  void ShowCurrentItem(const std::string& item) override;
  void ShowProcessAll(bool on) override;
  void ClearReport() override;
  void AddReportLine(const std::string& line) override;
  void SetProgressRange(int maximum) override;
  void SetProgress(int position) override;
  void StepProgress() override;
  // Blinks the accept button's caption and handles the window's events until a button decides.
  Decision AwaitDecision() override;
  // The cause goes under the report line that named the failure, so the report says why.
  void ShowFailure(const std::string& path, const std::string& cause) override;

  // IRunEvents
  // What the waiting occurrence would become shows as a tip at the selection in the context
  // box (and as the box's tool tip while it waits), so that no control of the page moves.
  void NameOccurrence(const std::string& name, size_t start, size_t length) override;
  void ContentOccurrence(const char* data, size_t dataLength, uint64_t offset, size_t start, size_t length) override;
  void OccurrenceReplacement(const std::string& text) override;
  void OccurrenceDecided(bool replaced) override;
  void ItemRenamed(const std::string& path, const std::string& newName) override;
  // The tip's text for the waiting occurrence ("" when none waits).
  QString PreviewText() const { return previewText; }

  // Draws what the throttle held back.
  void Flush();

 private:
  journal::CJournal journal;
  CRun run;
  // What the pages tell the run, read as it starts.
  CRunSettings Settings();
  struct Pending {
    bool context = false;
    std::string text;
    size_t from = 0, to = 0;
    bool select = false;
    bool total = false;
    int totalFound = 0;
    bool item = false;
    std::string itemText;
    QStringList lines;
    // For the lines whose text is not exactly their bytes' UTF-8: their index in lines, their bytes.
    std::vector<std::pair<int, QByteArray>> lineBytes;
    bool progress = false;
    int position = 0;
    bool replacementKnown = false;  // for the occurrence announced last
    std::string replacement;
    bool name = false;              // that occurrence is in a name
  } pending;
  QString previewText;
  void ShowPreview(const QString& before, const QString& after);
  void HidePreview();
  // Shows the tip again where something took it away while the occurrence still waits.
  void KeepPreview();
  CRenames renames;
  // What the context box adds under "Process done" once a run is over.
  void ShowEndNotes(int unexpanded, bool journaled);
  int progressPosition = 0;
  QElapsedTimer sinceFlush;
  // While AwaitDecision waits: the answer a button gave.
  bool awaiting = false;
  std::optional<Decision> answer;
  void Decide(Decision decision);
  void Changed();
  void OnStart();
};

}  // namespace qm::shell
