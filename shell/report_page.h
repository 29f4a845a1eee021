// The page "Report": one line per event of the last run, in the order written.
#pragma once

#include <functional>

#include "page.h"

class QAction;
class QListWidget;

namespace qm::shell {

class CMainPage3 : public CPage {
  Q_OBJECT
 public:
  explicit CMainPage3(QWidget* parent = nullptr);
  QListWidget* List() const;
  QStringList Lines() const;
  // "Undo last run" in the report's context menu; it calls onUndo.
  QAction* UndoAction() const { return undoAction; }
  std::function<void()> onUndo;
  // "Redo" beside it; it calls onRedo.
  QAction* RedoAction() const { return redoAction; }
  std::function<void()> onRedo;

 private:
  QAction* undoAction = nullptr;
  QAction* redoAction = nullptr;
};

}  // namespace qm::shell
