// The page "Files/Dirs 2 find/replace in": the item list, its counts and commands, the
// expansion's settings; files and folders dropped from a file manager join the list.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "items/item_list_page.h"
#include "qt_list_box.h"
#include "page.h"
#include "rename_map.h"

class QLineEdit;

namespace qm::shell {

class CMyDropPage : public CPage {
  Q_OBJECT
 public:
  QPointer<QWidget> mainWnd;
  int alwaysOnTop = 0;
  // True while a run reads the list; then the list and its settings rest.
  std::function<bool()> busy;
  // Told when an expansion or a wipe begins (true) and ends (false).
  std::function<void(bool)> onWorking;

  explicit CMyDropPage(QWidget* parent = nullptr);
  ~CMyDropPage() override;
  IItemSource& Items() { return listBox; }
  CQtListBox& ListBox() { return listBox; }
  CItemListPage& Logic() { return logic; }
  QListWidget* List() const;
  // An expansion or a wipe is in progress.
  bool Working() const { return logic.Busy(); }
  void SetCommandsEnabled(bool on);
  // Names taken as one drop (the file manager's, or the command line's); ignored while busy.
  void DropNames(const std::vector<std::string>& names);
  void DropArguments(const QStringList& args);
  // The program's own arguments, as the bytes they are.
  void DropArguments(int argc, char** argv);
  bool UpdateData(bool save) override;
  bool DeleteSelected(bool ask);
  // After a run: every entry that was renamed, or lies below a renamed folder, under its new
  // path, and the counts made anew.
  void FollowRenames(const CRenames& renames);
  // How many entries are real folders that came in by a drop after the last "Expand!": a run
  // searches only their names, never what they hold.
  int UnexpandedFolders() const;

 protected:
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  CQtListBox listBox;
  CItemListPage logic;
  // The texts of the entries dropped since the last "Expand!" (or "Empty!").
  std::unordered_set<std::string> notExpanded;
  bool validating = false;
  bool Blocked() const { return logic.Busy() || (busy && busy()); }
  void ShowCounts();
  void OnAlwaysOnTop();
  void Work(void (CItemListPage::*command)());
  QLineEdit* Edit(int id) const;
};

// Keeps window above all others (on) or not; false without a window.
bool SetTopMost(QWidget* window, bool on);
bool IsTopMost(QWidget* window);

inline constexpr const char* kDepthRangeMessage = "Please enter an integer between -1 and 1000000.";

}  // namespace qm::shell
