// The whole main window under test: it runs modally as in the program, and a script runs
// inside it; message boxes are answered as they come; decisions are taken whenever an
// occurrence waits (the accept button then blinks).
#pragma once

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <map>

#include "box_answerer.h"
#include "my_wnd.h"
#include "qt_front_end.h"
#include "support/temp_dir.h"

namespace qm::shell::test {

enum class Decide { Accept, SkipWord, SkipFile, Cancel, ProcessAll };

struct MainWindowFixture : ::testing::Test {
  CQtFrontEnd frontEnd;
  BoxAnswerer boxes;
  CMyWnd wnd;
  // Per item (base name of the current item box), the decisions in order; when an item's
  // list is used up, occurrences are accepted.
  std::map<QString, std::deque<Decide>> decisions;
  struct Seen {
    QString item;
    QString selected;
  };
  std::vector<Seen> occurrences;
  std::function<void()> onWait;  // runs at each waiting occurrence before the decision
  QTimer decider;

  MainWindowFixture() {
    frontEnd.defaultOwner = &wnd;
    wnd.startPage->refreshMs = 0;
    decider.setInterval(1);
    QObject::connect(&decider, &QTimer::timeout, [this] { TakeDecision(); });
  }

  // Runs the window modally; script runs inside it, then the window is closed with "OK".
  int RunWindow(const std::function<void()>& script) {
    QTimer::singleShot(0, &wnd, [this, script] {
      script();
      QTest::mouseClick(wnd.controls.Get<QPushButton>(IDOK), Qt::LeftButton);
    });
    return wnd.RunModal("CMyWnd window derived from CAblak", 0, 0, -1, -1);
  }

  QPushButton* StartButton() { return wnd.startPage->StartButton(); }
  QCheckBox* WhatCheck(int id) { return wnd.whatPage->controls.Get<QCheckBox>(id); }
  QLineEdit* CurrentItem() { return wnd.startPage->controls.Get<QLineEdit>(IDC_START_ITEM); }

  void ShowTab(int index) {
    QTabBar* bar = wnd.sheet->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
  }
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
  static void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }

  // A drop of local paths at point on the Files/Dirs page, as a file manager sends it.
  void DropPaths(const QStringList& paths, QPoint point = QPoint(20, 20)) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    data.setUrls(urls);
    QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(wnd.dropPage, &enter);
    QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(wnd.dropPage, &drop);
  }

  QStringList Items() const {
    QStringList l;
    for (int i = 0; i < wnd.dropPage->List()->count(); ++i) l << wnd.dropPage->List()->item(i)->text();
    return l;
  }

  bool Waiting() {
    return wnd.startPage->Running() && wnd.startPage->AwaitingDecision() && !wnd.startPage->Run().ProcessingAll() &&
           StartButton()->text() != "Search/Replace!";
  }

  void TakeDecision() {
    if (!Waiting()) return;
    const QString item = CurrentItem()->text().section('/', -1);
    occurrences.push_back({item, wnd.startPage->ContextBox()->textCursor().selectedText()});
    if (onWait) onWait();
    if (!Waiting()) return;  // onWait decided itself
    Decide d = Decide::Accept;
    auto& q = decisions[item];
    if (!q.empty()) {
      d = q.front();
      q.pop_front();
    }
    QWidget* button = nullptr;
    switch (d) {
      case Decide::Accept: button = StartButton(); break;
      case Decide::SkipWord: button = wnd.startPage->controls[IDC_START_SKIP_WORD]; break;
      case Decide::SkipFile: button = wnd.startPage->controls[IDC_START_SKIP_FILE]; break;
      case Decide::Cancel: button = wnd.startPage->controls[IDC_START_CANCEL]; break;
      case Decide::ProcessAll: button = wnd.startPage->controls[IDC_START_PROCESS_ALL]; break;
    }
    Click(button);
  }
};

}  // namespace qm::shell::test
