// The settings sheet "Main preset dialog" with its one page "Search/Replace settings":
// OK and Cancel, "Load" and "Save" at the bottom left; Cancel undoes every change.
#pragma once

#include <QDialog>

#include "page.h"
#include "settings/buffer_settings.h"

class QTabWidget;
class QLineEdit;
class QPushButton;

namespace qm::shell {

class CConfigPage : public CPage {
  Q_OBJECT
 public:
  CBufferSettings& settings;
  CConfigPage(CBufferSettings& settings, QWidget* parent = nullptr);
  bool UpdateData(bool save) override;
  // The page's OK step: the buffer must be larger than the overlap, else the values of the
  // opening come back.
  void OnOK() override;
  CBufferSettings snapshot;

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void TakeTyped();
};

class CMainConfigSheet : public QDialog {
  Q_OBJECT
 public:
  CMainConfigSheet(CBufferSettings& settings, QWidget* parent = nullptr);
  int RunModal();
  CConfigPage* page = nullptr;
  QTabWidget* tabs = nullptr;
  QPushButton* loadButton = nullptr;
  QPushButton* saveButton = nullptr;

  void accept() override;

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  QString startDir;
};

}  // namespace qm::shell
