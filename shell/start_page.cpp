#include "start_page.h"

#include <algorithm>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QToolTip>

#include "foundation/display_text.h"
#include "foundation/frontend.h"
#include "qt_list_box.h"
#include "qt_front_end.h"

namespace qm::shell {

namespace {
// How long the accept button's caption stays in one case while a decision is awaited.
constexpr int kBlinkPeriodMs = 160;
}  // namespace

CMainPage2::CMainPage2(IItemSource& items, QWidget* parent)
    : CPage(IDD_START, parent), journal(journal::CStore::DefaultPath(), journal::CRetention()), run(items, *this) {
  // Its refusals name no option of the terminal program: here the question above is the way on.
  journal.SetRefusalHint("");
  connect(StartButton(), &QPushButton::clicked, this, &CMainPage2::OnStart);
  connect(controls.Get<QPushButton>(IDC_START_CANCEL), &QPushButton::clicked, this, [this] { run.CancelRun(); });
  connect(controls.Get<QPushButton>(IDC_START_SKIP_FILE), &QPushButton::clicked, this, [this] {
    if (awaiting) Decide(Decision::SkipItem);
    else run.SkipItem();
  });
  connect(controls.Get<QPushButton>(IDC_START_SKIP_WORD), &QPushButton::clicked, this, [this] { Decide(Decision::Skip); });
  // Checked while an occurrence waits, it answers that occurrence; otherwise the run takes it
  // at its next occurrence.
  connect(controls.Get<QCheckBox>(IDC_START_PROCESS_ALL), &QCheckBox::clicked, this, [this](bool on) {
    if (on && AwaitingDecision()) Decide(Decision::AcceptAll);
    else run.SetProcessAll(on);
  });
  controls.Get<QLineEdit>(IDC_START_TOTAL)->setText(QStringLiteral("0"));
  sinceFlush.start();
}

QPushButton* CMainPage2::StartButton() const { return controls.Get<QPushButton>(IDC_START_GO); }
QPlainTextEdit* CMainPage2::ContextBox() const { return controls.Get<QPlainTextEdit>(IDC_START_CONTEXT); }

CRunSettings CMainPage2::Settings() {
  CRunSettings settings;
  settings.search = options ? options() : CSearchOptions();
  settings.buffer = bufferSettings ? bufferSettings() : CBufferSettings();
  settings.purpose = settings.search.searchOnly ? Purpose::Search : Purpose::Replace;
  // A stored setting with no control on the pages (their layout stays as it is): binary files
  // searched and counted but not rewritten. Off unless set, so the run is as it always was.
  settings.leaveBinaryUnchanged =
      QSettings("Quillmend", "quillmend").value("run/binaryFilesUnchanged", false).toBool();
  // "Process all !" searches the contents on every processor; the result is the one-thread one.
  settings.jobs = 0;
  settings.flush = flush;
  settings.journal = &journal;
  return settings;
}

void CMainPage2::OnStart() {
  if (run.Running()) {
    Decide(Decision::Accept);
    return;
  }
  CRunSettings settings = Settings();
  COwnerScope owner(this);
  // A journal that cannot record is asked about once, before anything is touched: the user
  // may go on without a way to undo, and the report then says so.
  std::string cause;
  const bool journaled = settings.purpose == Purpose::Search || journal.CanRecord(cause);
  if (!journaled) {
    if (MessageBox("The undo journal cannot record this run: " + cause +
                       ". Change the files without a way to undo them?",
                   "QM message", Buttons::YesNoDefaultNo) != Answer::Yes)
      return;
    settings.journal = nullptr;
  }
  if (onBusy) onBusy(true);
  run.Prepare(settings);
  run.Start();
  if (!journaled) AddReportLine(kNoJournalLine);
  else if (journal.Begun() && journal.Changes() > 0) AddReportLine(kUndoHint);
  Flush();
  if (onBusy) onBusy(false);
}

// While every occurrence is taken unasked, the views are drawn at most every refreshMs (the run
// lets the window handle its events now and then, so it repaints and Cancel is heard);
// otherwise each change shows at once, since a wait for the user follows.
void CMainPage2::Changed() {
  if (!run.ProcessingAll()) {
    Flush();
    return;
  }
  if (sinceFlush.elapsed() < refreshMs) return;
  Flush();
}

namespace {
// The bytes as shown: UTF-8 as characters, other bytes as Latin-1, line ends as one break.
QString Shown(const std::string& bytes, size_t from, size_t to) {
  if (from > bytes.size()) from = bytes.size();
  if (to > bytes.size()) to = bytes.size();
  const std::string shown = qm::DisplayText(bytes.data() + from, to - from);
  QString s = QString::fromUtf8(shown.data(), qsizetype(shown.size()));
  s.remove(QLatin1Char('\r'));
  s.replace(QChar(0), QLatin1Char(' '));
  return s;
}
}  // namespace

void CMainPage2::Flush() {
  sinceFlush.restart();
  if (pending.context) {
    pending.context = false;
    QPlainTextEdit* box = ContextBox();
    if (pending.select) {
      const QString before = Shown(pending.text, 0, pending.from);
      const QString match = Shown(pending.text, pending.from, pending.to);
      const QString after = Shown(pending.text, pending.to, pending.text.size());
      box->setPlainText(before + match + after);
      QTextCursor c = box->textCursor();
      c.setPosition(int(before.size()));
      c.setPosition(int(before.size() + match.size()), QTextCursor::KeepAnchor);
      box->setTextCursor(c);
      box->ensureCursorVisible();
      ShowPreview(before, after);
    } else {
      HidePreview();
      box->setPlainText(Shown(pending.text, 0, pending.text.size()));
    }
  }
  if (pending.total) {
    pending.total = false;
    controls.Get<QLineEdit>(IDC_START_TOTAL)->setText(QString::number(pending.totalFound));
  }
  if (pending.item) {
    pending.item = false;
    controls.Get<QLineEdit>(IDC_START_ITEM)->setText(FromCore(pending.itemText));
  }
  if (!pending.lines.isEmpty()) {
    if (reportList) AddListLines(reportList, pending.lines);
    pending.lines.clear();
  }
  if (pending.progress) {
    pending.progress = false;
    if (progressBar) progressBar->setValue(pending.position);
  }
}

void CMainPage2::ShowPreview(const QString& before, const QString& after) {
  if (!pending.replacementKnown) {
    HidePreview();
    return;
  }
  const QString replacement = Shown(pending.replacement, 0, pending.replacement.size());
  QPlainTextEdit* box = ContextBox();
  // The occurrence's own line (for a name, the framed name's), with this occurrence replaced.
  const QString head = before.section(QLatin1Char('\n'), -1);
  const QString tail = after.section(QLatin1Char('\n'), 0, 0);
  previewText = (pending.name ? QStringLiteral("New name: ") : QStringLiteral("New text: ")) + head + replacement + tail;
  box->setToolTip(previewText);
  if (box->isVisible()) {
    const QRect at = box->cursorRect(box->textCursor());
    QToolTip::showText(box->viewport()->mapToGlobal(at.bottomLeft()), previewText, box->viewport(), at);
  }
}

void CMainPage2::HidePreview() {
  if (previewText.isEmpty()) return;
  previewText.clear();
  ContextBox()->setToolTip(QString());
  QToolTip::hideText();
}

void CMainPage2::ContentOccurrence(const char*, size_t, uint64_t, size_t, size_t) {
  pending.replacementKnown = false;
  pending.name = false;
}

void CMainPage2::NameOccurrence(const std::string&, size_t, size_t) {
  pending.replacementKnown = false;
  pending.name = true;
}

void CMainPage2::OccurrenceReplacement(const std::string& text) {
  pending.replacementKnown = true;
  pending.replacement = text;
}

void CMainPage2::OccurrenceDecided(bool) {
  pending.replacementKnown = false;
  HidePreview();
}

void CMainPage2::ShowContext(const std::string& text, size_t selFrom, size_t selTo) {
  pending.context = true;
  pending.select = true;
  pending.text = text;
  pending.from = std::min(selFrom, selTo);
  pending.to = std::max(selFrom, selTo);
  Changed();
}

void CMainPage2::ShowContextText(const std::string& text) {
  pending.context = true;
  pending.select = false;
  pending.text = text;
  Changed();
}

void CMainPage2::ShowTotalFound(int total) {
  pending.total = true;
  pending.totalFound = total;
  Changed();
}

void CMainPage2::ShowCurrentItem(const std::string& item) {
  pending.item = true;
  pending.itemText = item;
  Changed();
}

// The push of the page's data: the item and context boxes are bound to texts that stay empty
// (the run writes both boxes directly), so the push empties them and no text of the last run
// stays behind.
void CMainPage2::ShowProcessAll(bool on) {
  controls.Get<QCheckBox>(IDC_START_PROCESS_ALL)->setChecked(on);
  pending.item = true;
  pending.itemText.clear();
  pending.context = true;
  pending.select = false;
  pending.text.clear();
  Changed();
}

void CMainPage2::ClearReport() {
  pending.lines.clear();
  if (reportList) ResetList(reportList);
}

void CMainPage2::AddReportLine(const std::string& line) {
  pending.lines << FromCore(line);
  Changed();
}

void CMainPage2::ShowFailure(const std::string&, const std::string& cause) { AddReportLine("    " + cause); }

void CMainPage2::SetProgressRange(int maximum) {
  if (progressBar) progressBar->setRange(0, std::max(0, maximum));
}

void CMainPage2::SetProgress(int position) {
  progressPosition = position;
  pending.progress = true;
  pending.position = position;
  Changed();
}

void CMainPage2::StepProgress() { SetProgress(progressPosition + 1); }

void CMainPage2::Decide(Decision decision) {
  if (awaiting && !answer) answer = decision;
}

Decision CMainPage2::AwaitDecision() {
  const bool searchOnly = !run.Replacing();
  const QString lower = searchOnly ? QStringLiteral("continue search") : QStringLiteral("replace it");
  const QString upper = searchOnly ? QStringLiteral("CONTINUE SEARCH") : QStringLiteral("REPLACE IT");
  const QString saved = StartButton()->text();
  bool toggle = true;
  auto blink = [&] {
    StartButton()->setText(toggle ? lower : upper);
    toggle = !toggle;
  };
  // The timer both blinks the caption and wakes the wait: between events the wait sleeps.
  QTimer blinker;
  blinker.setInterval(kBlinkPeriodMs);
  connect(&blinker, &QTimer::timeout, this, blink);
  awaiting = true;
  answer.reset();
  blink();
  blinker.start();
  while (!answer && run.Running() && !run.ProcessingAll())
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  blinker.stop();
  awaiting = false;
  StartButton()->setText(saved);
  const Decision decision = answer.value_or(Decision::Skip);
  answer.reset();
  return decision;
}

}  // namespace qm::shell
