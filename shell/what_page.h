// The page "What 2 Find/Replace?": the pattern, the replacement and the options.
#pragma once

#include "page.h"
#include "regex/search_options.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qm::shell {

class CMainPage1 : public CPage {
  Q_OBJECT
 public:
  CSearchOptions options;

  explicit CMainPage1(QWidget* parent = nullptr);
  bool UpdateData(bool save) override;
  QLineEdit* PatternEdit() const;
  QLineEdit* ReplacementEdit() const;

 protected:
  void OnOK() override;  // and Cancel: only a beep
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void OnWholeWord();
  void OnSearchOnly();
  void OnTest();
};

}  // namespace qm::shell
