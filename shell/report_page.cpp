#include "report_page.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QListWidget>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>

#include "foundation/frontend.h"
#include "my_link.h"
#include "qt_front_end.h"
#include "qt_list_box.h"
#include "start_page.h"

namespace qm::shell {

CMainPage3::CMainPage3(QWidget* parent) : CPage(IDD_REPORT, parent) {
  ResetList(List());
  undoAction = new QAction(QStringLiteral("Undo last run"), List());
  undoAction->setObjectName("undoLastRun");
  connect(undoAction, &QAction::triggered, this, [this] {
    if (onUndo) onUndo();
  });
  List()->addAction(undoAction);
  redoAction = new QAction(QStringLiteral("Redo"), List());
  redoAction->setObjectName("redoLastUndo");
  connect(redoAction, &QAction::triggered, this, [this] {
    if (onRedo) onRedo();
  });
  List()->addAction(redoAction);
  List()->setContextMenuPolicy(Qt::ActionsContextMenu);
  AddCommands();
}

QListWidget* CMainPage3::List() const { return controls.Get<QListWidget>(IDC_REPORT_LIST); }

QStringList CMainPage3::Lines() const {
  QStringList l;
  for (int i = 0; i < List()->count(); ++i) l << List()->item(i)->text();
  return l;
}

// The commands go in front of "Undo last run", which keeps the menu's end.
void CMainPage3::AddCommands() {
  QListWidget* list = List();
  auto make = [&](const QString& text, const char* name, QKeySequence::StandardKey key, auto slot) {
    auto* a = new QAction(text, list);
    a->setObjectName(name);
    if (key != QKeySequence::UnknownKey) {
      a->setShortcut(key);
      a->setShortcutContext(Qt::WidgetShortcut);
    }
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  copyAction = make(QStringLiteral("Copy"), "reportCopy", QKeySequence::Copy, [this] { Copy(); });
  selectAllAction =
      make(QStringLiteral("Select all"), "reportSelectAll", QKeySequence::SelectAll, [this] { List()->selectAll(); });
  openAction = make(QStringLiteral("Open"), "reportOpen", QKeySequence::UnknownKey, [this] { Open(List()->currentItem()); });
  saveAction = make(QStringLiteral("Save report as\u2026"), "reportSave", QKeySequence::UnknownKey, [this] { Save(); });
  auto* separator = new QAction(list);
  separator->setSeparator(true);
  list->insertActions(undoAction, {copyAction, selectAllAction, openAction, saveAction, separator});
  // Open is offered for a line that names a file or folder; looked at again when it is used.
  openAction->setEnabled(false);
  connect(list, &QListWidget::currentItemChanged, this,
          [this](QListWidgetItem* line) { openAction->setEnabled(!PathOf(line).empty()); });
  connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* line) { Open(line); });
  // The view's own Ctrl+C copies its current line alone.
  list->installEventFilter(this);
}

bool CMainPage3::eventFilter(QObject* watched, QEvent* e) {
  if (watched == List() && (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride)) {
    auto* key = static_cast<QKeyEvent*>(e);
    if (key->matches(QKeySequence::Copy)) {
      if (e->type() == QEvent::KeyPress) Copy();
      e->accept();
      return e->type() == QEvent::KeyPress;
    }
  }
  return CPage::eventFilter(watched, e);
}

QString CMainPage3::SelectedText() const {
  std::vector<int> rows;
  for (const QModelIndex& i : List()->selectionModel()->selectedIndexes()) rows.push_back(i.row());
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  QStringList lines;
  for (int r : rows) lines << List()->item(r)->text();
  return lines.join(QLatin1Char('\n'));
}

void CMainPage3::Copy() {
  const QString text = SelectedText();
  if (!text.isEmpty()) QApplication::clipboard()->setText(text);
}

std::string CMainPage3::PathOf(const QListWidgetItem* line) const {
  if (!line) return {};
  std::string path = ItemBytes(line);
  if (path.empty() || path[0] == ' ') return {};  // an event's line, not an item's
  if (followPath) path = followPath(path);
  if (path[0] != '/') {
    // The list's paths are as they were given, relative to the program's folder.
    char here[4096];
    if (!getcwd(here, sizeof here)) return {};
    path = std::string(here) + "/" + path;
  }
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? path : std::string();
}

bool CMainPage3::Open(const QListWidgetItem* line) {
  const std::string path = PathOf(line);
  if (path.empty()) return false;
  // The URL carries the path's bytes percent-encoded, so a name that is not UTF-8 is opened as it is.
  const QByteArray bytes(path.data(), qsizetype(path.size()));
  return CMyLink::Opener()(QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/"), QUrl::StrictMode));
}

bool CMainPage3::SaveTo(const QString& path) {
  QByteArray all;
  for (int i = 0; i < List()->count(); ++i) {
    const std::string bytes = ItemBytes(List()->item(i));
    all.append(bytes.data(), qsizetype(bytes.size()));
    all.append('\n');
  }
  // Written beside the target and put in its place once complete: a failure leaves what was
  // there as it was.
  QSaveFile file(path);
  if (file.open(QIODevice::WriteOnly) && file.write(all) == all.size() && file.commit()) return true;
  COwnerScope owner(this);
  MessageBox("The report could not be saved to " + ToCore(path) + ": " + ToCore(file.errorString()) + ".",
             "QM message");
  return false;
}

void CMainPage3::Save() {
  const QString path = askSavePath ? askSavePath()
                                   : QFileDialog::getSaveFileName(this, QStringLiteral("Save report as"),
                                                                  QStringLiteral("report.txt"),
                                                                  QStringLiteral("Text files (*.txt);;All files (*)"));
  if (!path.isEmpty()) SaveTo(path);
}

}  // namespace qm::shell
