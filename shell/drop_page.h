// The page "Files/Dirs 2 find/replace in": the item list, its counts and commands, the
// expansion's settings; files and folders dropped from a file manager join the list.
#pragma once

#include <QPointer>
#include <functional>
#include <string>
#include <vector>

#include "list_box.h"
#include "page.h"

namespace qm::shell {

class CMyDropPage : public CPage {
  Q_OBJECT
 public:
  QPointer<QWidget> mainWnd;
  // True while something else (a run) reads the list; then the list and its settings rest.
  std::function<bool()> busy;

  explicit CMyDropPage(QWidget* parent = nullptr);
  ~CMyDropPage() override;
  IItemSource& Items() { return listBox; }
  CQtListBox& ListBox() { return listBox; }
  QListWidget* List() const;
  // An expansion or a wipe is in progress.
  bool Working() const { return working; }
  void SetCommandsEnabled(bool on);
  // Names taken as one drop (the file manager's, or the command line's).
  void DropNames(const std::vector<std::string>& names);
  // Paths from the command line, made absolute, as one drop.
  void DropArguments(const QStringList& args);

 private:
  CQtListBox listBox;
  bool working = false;
};

}  // namespace qm::shell
