// The settings sheet "Main preset dialog" with its one page "Search/Replace settings":
// OK and Cancel, "Load" and "Save" at the bottom left; Cancel undoes every change.
#pragma once

#include <QDialog>

#include "foundation/file_chooser.h"
#include "items/file_collector.h"
#include "page.h"
#include "settings/main_config_page.h"
#include "settings/settings_sheet.h"

class QTabWidget;
class QDialogButtonBox;
class QLineEdit;
class QPushButton;

namespace qm::shell {

// The file dialog for parameter files.
class CQtFileChooser : public IFileChooser {
 public:
  QWidget* owner = nullptr;
  bool Choose(bool open, const std::string& defaultExt, const std::string& filter, const std::string& initialDir,
              const std::string& initialName, std::string& chosen) override;
};
// "Name|pattern|Name2|pattern2||" as Qt writes it: "Name (pattern);;Name2 (pattern2)".
QString QtFilter(const std::string& filter);

class CConfigPage : public CPage {
  Q_OBJECT
 public:
  CMainConfigPage1& model;
  CConfigPage(CMainConfigPage1& model, QWidget* parent = nullptr);
  ~CConfigPage() override;
  bool UpdateData(bool save) override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void TakeTyped();
};

class CMainConfigSheet : public QDialog {
  Q_OBJECT
 public:
  CMainConfigSheet(CMainConfigPage1& model, QWidget* parent = nullptr);
  int RunModal();
  CConfigPage* page = nullptr;
  QTabWidget* tabs = nullptr;
  QDialogButtonBox* buttons = nullptr;  // OK and Cancel
  QPushButton* loadButton = nullptr;
  QPushButton* saveButton = nullptr;
  CSettingsSheet logic;
  CFileCollector collector;  // its file chooser remembers the last folder and file
  CQtFileChooser qtChooser;
  IFileChooser* chooser = &qtChooser;  // tests script their own

  void accept() override;
  void OnSave();
  void OnLoad();

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QString startDir;
};

}  // namespace qm::shell
