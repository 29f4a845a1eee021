// The tab widget of a sheet of pages (the main window's, the settings'), as a screen reader
// meets it: named, with no stop of its own for Tab (its tab bar takes the focus), its tab bar
// named for what it is instead of by the current tab, and the pane that holds the pages named.
#pragma once

#include <QTabBar>
#include <QTabWidget>

namespace qm::shell {

// Its own class only so that assistive technology can be told its name (see sheet.cpp).
class CSheetTabBar : public QTabBar {
  Q_OBJECT
 public:
  explicit CSheetTabBar(QWidget* parent = nullptr);
};

class CSheet : public QTabWidget {
  Q_OBJECT
 public:
  explicit CSheet(QWidget* parent = nullptr);
};

}  // namespace qm::shell
