// The new text of the waiting occurrence, through the widgets: a tip at the selection in the
// context box (and the box's tool tip) while the decision waits, gone once it is taken; no
// control of the window moves for it; a search shows none.
#include <gtest/gtest.h>

#include <QToolTip>

#include "main_window_fixture.h"
#include "what_page.h"

using namespace qm::shell;
using namespace qm::shell::test;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

using GuiPreview = MainWindowFixture;

// Every control of the window with its place, to see that nothing moved (the tip itself is a
// window of its own).
QStringList Geometry(QWidget* window) {
  QStringList out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->isWindow()) continue;
    const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
    out << QString("%1 %2 %3,%4 %5x%6")
               .arg(w->metaObject()->className(), w->objectName())
               .arg(r.x())
               .arg(r.y())
               .arg(r.width())
               .arg(r.height());
  }
  return out;
}

struct Waited {
  QString preview, toolTip, tip;
  bool tipShown = false;
  bool sameGeometry = false;
};

}  // namespace

TEST_F(GuiPreview, TheWaitingOccurrenceShowsItsNewTextAsATip) {
  TempDir dir;
  WriteFile(dir / "a.txt", "one qmend is cool line\nand qmend is cool\n");
  WriteFile(dir / "qmend is cool.txt", "");
  decisions["a.txt"] = {Decide::Accept, Decide::SkipWord};
  std::vector<Waited> waited;
  QStringList before;
  onWait = [&] {
    Waited w;
    w.preview = wnd.startPage->PreviewText();
    w.toolTip = wnd.startPage->ContextBox()->toolTip();
    w.tipShown = QToolTip::isVisible();
    w.tip = QToolTip::text();
    w.sameGeometry = Geometry(&wnd) == before;
    waited.push_back(w);
  };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt"), QString::fromStdString(dir / "qmend is cool.txt")});
    ShowTab(0);
    Click(WhatCheck(1015));  // replace, not only search
    Type(wnd.whatPage->ReplacementEdit(), "$1hot");
    Click(WhatCheck(1017));  // in file content
    Click(WhatCheck(1018));  // and in names
    ShowTab(2);
    before = Geometry(&wnd);
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  });
  EXPECT_EQ(ReadFile(dir / "a.txt"), "one qmend is hot line\nand qmend is cool\n");
  EXPECT_TRUE(qm::test::Exists(dir / "qmend is hot.txt"));
  ASSERT_EQ(waited.size(), 3u);
  const QString expected[] = {"New text: one qmend is hot line", "New text: and qmend is hot",
                              "New name: qmend is hot.txt"};
  for (size_t i = 0; i < waited.size(); ++i) {
    EXPECT_EQ(waited[i].preview, expected[i]) << i;
    EXPECT_EQ(waited[i].toolTip, expected[i]) << i;
    EXPECT_TRUE(waited[i].tipShown) << i;
    EXPECT_EQ(waited[i].tip, expected[i]) << i;
    EXPECT_TRUE(waited[i].sameGeometry) << i;
  }
  // Once decided, and after the run, no tip is left.
  EXPECT_EQ(wnd.startPage->PreviewText(), "");
  EXPECT_EQ(wnd.startPage->ContextBox()->toolTip(), "");
  EXPECT_FALSE(QToolTip::isVisible());
}

TEST_F(GuiPreview, ASearchShowsNoTip) {
  TempDir dir;
  WriteFile(dir / "a.txt", "qmend is cool\n");
  std::vector<QString> previews;
  onWait = [&] { previews.push_back(wnd.startPage->PreviewText() + wnd.startPage->ContextBox()->toolTip()); };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt")});
    ShowTab(0);
    Click(WhatCheck(1017));
    ShowTab(2);
    decider.start();
    boxes.answers = {QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  });
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(previews[0], "");
}

// The first occurrence of a run comes as the question box closes, and the activation of the
// main window that follows takes Qt's tip away: the tip comes back while the occurrence waits,
// for the first occurrence as for every other, content and names.
TEST_F(GuiPreview, TheFirstOccurrenceKeepsItsTipAfterTheWindowIsActivated) {
  TempDir dir;
  WriteFile(dir / "qmend is cool.txt", "qmend is cool\n");
  std::vector<QString> shownAgain;
  onWait = [&] {
    QApplication::setActiveWindow(&wnd);  // what the closing box makes the platform do
    QFocusEvent focus(QEvent::FocusIn);   // and what a focus change (or a click) does as well
    QApplication::sendEvent(wnd.startPage->ContextBox(), &focus);
    EXPECT_FALSE(QToolTip::isVisible());
    const bool back = QTest::qWaitFor(
        [&] { return QToolTip::isVisible() && QToolTip::text() == wnd.startPage->PreviewText(); }, 2000);
    shownAgain.push_back(back ? QToolTip::text() : QString());
  };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "qmend is cool.txt")});
    ShowTab(0);
    Click(WhatCheck(1015));
    Type(wnd.whatPage->ReplacementEdit(), "$1hot");
    Click(WhatCheck(1017));
    Click(WhatCheck(1018));
    ShowTab(2);
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  });
  EXPECT_EQ(shownAgain, (std::vector<QString>{"New text: qmend is hot", "New name: qmend is hot.txt"}));
  EXPECT_FALSE(QToolTip::isVisible());
}
