// The About box: what the program does, and two link labels (the pattern library's project
// page, a mail to the author).
#pragma once

#include <QDialog>

#include "dialog_template.h"

namespace qm::shell {

class CMyLink;

class CAboutDlg : public QDialog {
  Q_OBJECT
 public:
  CDialogTemplate tpl;
  CBuiltControls controls;

  explicit CAboutDlg(QWidget* parent = nullptr);
  int RunModal();
  CMyLink* LibraryLink() const;
  CMyLink* MailLink() const;

 private:
  void Init();
};

inline constexpr const char* kLibraryPage = "https://www.pcre.org/";

}  // namespace qm::shell
