// The page "Report": one line per event of the last run, in the order written.
#pragma once

#include "page.h"

class QListWidget;

namespace qm::shell {

class CMainPage3 : public CPage {
  Q_OBJECT
 public:
  explicit CMainPage3(QWidget* parent = nullptr);
  QListWidget* List() const;
  QStringList Lines() const;
};

}  // namespace qm::shell
