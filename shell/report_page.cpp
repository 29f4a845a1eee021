#include "report_page.h"

#include <QAction>
#include <QListWidget>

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
}

QListWidget* CMainPage3::List() const { return controls.Get<QListWidget>(IDC_REPORT_LIST); }

QStringList CMainPage3::Lines() const {
  QStringList l;
  for (int i = 0; i < List()->count(); ++i) l << List()->item(i)->text();
  return l;
}

}  // namespace qm::shell
