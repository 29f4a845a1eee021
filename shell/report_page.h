// The page "Report": one line per event of the last run, in the order written.
#pragma once

#include <QString>
#include <functional>
#include <string>

#include "page.h"

class QAction;
class QListWidget;
class QListWidgetItem;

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

  // Beside it: Copy (Ctrl+C, the selected lines), Select all (Ctrl+A), Open (also a double
  // click: the line's file or folder in the desktop's application for it) and "Save report as…".
  QAction* CopyAction() const { return copyAction; }
  QAction* SelectAllAction() const { return selectAllAction; }
  QAction* OpenAction() const { return openAction; }
  QAction* SaveAction() const { return saveAction; }
  // Where a path a line names is now (the renames of the last run followed); as it is unless set.
  std::function<std::string(const std::string&)> followPath;
  // Asks where the report goes (a file dialog); tests replace it. An empty answer saves nothing.
  std::function<QString()> askSavePath;

  // The selected lines, in the report's order, one a line.
  QString SelectedText() const;
  // The entry a line names, made absolute, when it is there; empty otherwise.
  std::string PathOf(const QListWidgetItem* line) const;
  // The report's bytes to path, whole or not at all; false (and a message) when it fails.
  bool SaveTo(const QString& path);
  bool Open(const QListWidgetItem* line);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QAction* undoAction = nullptr;
  QAction* copyAction = nullptr;
  QAction* selectAllAction = nullptr;
  QAction* openAction = nullptr;
  QAction* saveAction = nullptr;
  void AddCommands();
  void Copy();
  void Save();
  QAction* redoAction = nullptr;
};

}  // namespace qm::shell
