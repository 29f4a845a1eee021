// The main window: the sheet with the four working pages, "OK", "Config", "About" and the
// progress bar that a run drives.
#pragma once

#include <QTabWidget>
#include <memory>

#include "ablak.h"
#include "about_dlg.h"
#include "drop_page.h"
#include "settings/main_config_page.h"
#include "report_page.h"
#include "start_page.h"
#include "undo_command.h"
#include "what_page.h"

class QProgressBar;

namespace qm::shell {

class CMyWnd : public CAblak {
  Q_OBJECT
 public:
  CMyWnd();
  ~CMyWnd() override;

  QTabWidget* sheet = nullptr;
  CMainPage1* whatPage = nullptr;
  CMyDropPage* dropPage = nullptr;
  CMainPage2* startPage = nullptr;
  CMainPage3* reportPage = nullptr;
  CAboutDlg* about = nullptr;
  std::unique_ptr<CUndoCommand> undoCommand;  // writes its report into the Start page's views
  CMainConfigPage1 configPage;

  QProgressBar* Progress() const;
  // A run, an expansion or a wipe is in progress: the list and the settings must stay put.
  bool Busy() const;
  void OnConfig();
  void OnAbout();

  void accept() override;  // "OK": ends the program, except during a run
  void reject() override;  // Escape and the like: nothing

 protected:
  void OnInitDialog() override;
  void closeEvent(QCloseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void SetRunning(bool on);
};

// The welcome lines the report shows until the first run.
QStringList WelcomeLines();

}  // namespace qm::shell
