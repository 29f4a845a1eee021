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
  // "Skip this file" and Cancel act whenever a run goes, also while no occurrence waits (the
  // file being searched, or an answer already given in the same moment). An accept or a "Skip
  // this word" answers only an occurrence that waits: kept for the next one, it would decide an
  // occurrence the user has not seen.
  connect(controls.Get<QPushButton>(IDC_START_SKIP_FILE), &QPushButton::clicked, this, [this] {
    if (AwaitingDecision()) Decide(Decision::SkipItem);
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
  renames.clear();
  // Counted before the run renames anything: the folders as the run finds them.
  const int unexpanded = unexpandedFolders ? unexpandedFolders() : 0;
  run.Prepare(settings);
  const StartResult result = run.Start();
  Flush();
  if (result == StartResult::Ran) {
    ShowEndNotes(unexpanded, journaled);
    if (onRenamed) onRenamed(renames);
  }
  if (onBusy) onBusy(false);
}

void CMainPage2::ShowEndNotes(int unexpanded, bool journaled) {
  QStringList notes;
  // Broken into lines as long as the undo hint's: the box does not wrap.
  if (unexpanded == 1)
    notes << QStringLiteral("1 folder in the list was never expanded: only its name was searched, not\n"
                            "what it holds. \"Expand!\" on \"Files/Dirs 2 find/replace in\" takes in its\n"
                            "files and folders.");
  else if (unexpanded > 1)
    notes << QStringLiteral("%1 folders in the list were never expanded: only their names were searched,\n"
                            "not what they hold. \"Expand!\" on \"Files/Dirs 2 find/replace in\" takes in\n"
                            "their files and folders.")
                 .arg(unexpanded);
  if (!journaled) notes << QString::fromLatin1(kNoJournalLine);
  else if (journal.Begun() && journal.Changes() > 0) notes << QString::fromLatin1(kUndoHint);
  // Under "Process done, see report.", a blank line apart: the report itself ends with "Done.".
  QPlainTextEdit* box = ContextBox();
  for (const QString& note : notes) {
    box->appendPlainText(QString());
    box->appendPlainText(note);
  }
}

void CMainPage2::ItemRenamed(const std::string& path, const std::string& newName) { renames.emplace_back(path, newName); }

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
  // Offsets past the end are clamped, but from must not exceed to, or the unsigned length below
  // wraps around; ShowContext puts them in order.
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
    if (reportList) {
      const int first = reportList->count();
      AddListLines(reportList, pending.lines);
      for (const auto& [at, bytes] : pending.lineBytes) reportList->item(first + at)->setData(kBytesRole, bytes);
    }
    pending.lines.clear();
    pending.lineBytes.clear();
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
  // With before "a\nfoo ", replacement "bar" and after " end\nz", the tip reads "New text: foo bar
  // end".
  previewText = (pending.name ? QStringLiteral("New name: ") : QStringLiteral("New text: ")) + head + replacement + tail;
  box->setToolTip(previewText);
  // On a hidden page only the tool tip set above remains. The cursor stands at the end of the
  // selection, so the tip opens just below that point.
  if (box->isVisible()) {
    const QRect at = box->cursorRect(box->textCursor());
    QToolTip::showText(box->viewport()->mapToGlobal(at.bottomLeft()), previewText, box->viewport(), at);
  }
}

// Qt hides a tip at any activation, focus change, click or after a while; the first occurrence
// of a run comes just as the question box closes, whose activation of the main window took its
// tip at once. The wait calls this at each wake, so the tip comes back for as long as the
// occurrence waits, while the window is the active one (never over another program's window).
void CMainPage2::KeepPreview() {
  QPlainTextEdit* box = ContextBox();
  if (previewText.isEmpty() || !box->isVisible() || !box->window()->isActiveWindow()) return;
  if (QToolTip::isVisible() && QToolTip::text() == previewText) return;
  const QRect at = box->cursorRect(box->textCursor());
  QToolTip::showText(box->viewport()->mapToGlobal(at.bottomLeft()), previewText, box->viewport(), at);
}

void CMainPage2::HidePreview() {
  // QToolTip is shared by the whole application; returning early leaves other widgets' tips alone
  // when no preview is up.
  if (previewText.isEmpty()) return;
  previewText.clear();
  ContextBox()->setToolTip(QString());
  QToolTip::hideText();
}

// Forgets the previous occurrence's replacement, so that a stale one cannot appear if none is
// given for this occurrence.
void CMainPage2::ContentOccurrence(const char*, size_t, uint64_t, size_t, size_t) {
  pending.replacementKnown = false;
  pending.name = false;
}

void CMainPage2::NameOccurrence(const std::string&, size_t, size_t) {
  pending.replacementKnown = false;
  pending.name = true;
}

// Nothing is drawn here; the text is used when the context is next drawn with a selection.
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
  // The ends may come in either order; Shown needs the smaller first.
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
  // setChecked does not emit clicked, the signal connected in the constructor, so this does not
  // call back into the run.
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
  pending.lineBytes.clear();
  if (reportList) ResetList(reportList);
}

void CMainPage2::AddReportLine(const std::string& line) {
  const QString shown = FromCore(line);
  // A line that names a path keeps the path's bytes for "Open" (and "Save report as").
  if (shown.toUtf8() != QByteArray::fromRawData(line.data(), qsizetype(line.size())))
    pending.lineBytes.emplace_back(int(pending.lines.size()), QByteArray(line.data(), qsizetype(line.size())));
  pending.lines << shown;
  Changed();
}

void CMainPage2::ShowFailure(const std::string&, const std::string& cause) { AddReportLine("    " + cause); }

void CMainPage2::SetProgressRange(int maximum) {
  // A negative maximum becomes 0; Qt shows a bar with the range 0 to 0 as a busy indicator.
  if (progressBar) progressBar->setRange(0, std::max(0, maximum));
}

void CMainPage2::SetProgress(int position) {
  // Kept apart from the drawn value, so StepProgress counts every step even while drawing is held
  // back.
  progressPosition = position;
  pending.progress = true;
  pending.position = position;
  Changed();
}

void CMainPage2::StepProgress() { SetProgress(progressPosition + 1); }

void CMainPage2::Decide(Decision decision) {
  // The first answer wins: a second click before the wait wakes up changes nothing.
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
    KeepPreview();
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
