// The main window: start-up state, the sheet, and what it ignores during a run.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QProgressBar>
#include <QScrollBar>
#include <QScreen>
#include <algorithm>

#include "config_sheet.h"
#include "main_window_fixture.h"

using namespace qm::shell;
using namespace qm::shell::test;

namespace {
using MainWindow = MainWindowFixture;
}

TEST_F(MainWindow, OpensCentredWithTitleReportActiveAndWelcomeLines) {
  // An ASSERT that fails in here leaves only this lambda: the fixture still clicks "OK" after it,
  // so the modal loop ends and RunWindow returns.
  const int result = RunWindow([&] {
    EXPECT_EQ(wnd.windowTitle(), "Quillmend v2.03");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Screen and window are halved apart, each rounding down, so the expectation must do the same:
    // 800 and 705 give 400 - 352 = 48, where halving the difference would give 47.
    EXPECT_EQ(wnd.pos(), QPoint(screen.width() / 2 - wnd.width() / 2, screen.height() / 2 - wnd.height() / 2));
    ASSERT_EQ(wnd.sheet->count(), 4);
    EXPECT_EQ(wnd.sheet->tabText(0), "What 2 Find/Replace?");
    EXPECT_EQ(wnd.sheet->tabText(1), "Files/Dirs 2 find/replace in");
    EXPECT_EQ(wnd.sheet->tabText(2), "Start!");
    EXPECT_EQ(wnd.sheet->tabText(3), "Report");
    EXPECT_EQ(wnd.sheet->currentWidget(), wnd.reportPage);
    EXPECT_EQ(wnd.sheet->pos(), QPoint(1, 1));
    // The buttons stay visible to the right of the sheet, the progress bar below it.
    EXPECT_LT(wnd.sheet->geometry().right(), wnd.controls[IDOK]->geometry().left());
    EXPECT_LT(wnd.sheet->geometry().bottom(), wnd.Progress()->geometry().top());
    EXPECT_FALSE(wnd.windowIcon().isNull());
    const QStringList lines = wnd.reportPage->Lines();
    // The count is asserted first because the last lines are reached by index; a shorter report
    // would be read past its end.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines[0], QString(46, ' ') + "Welcome to Quillmend!");
    EXPECT_EQ(lines[1], QString(42, ' ') + "a freeware text search/replace utility");
    EXPECT_EQ(lines[2], QString(34, ' ') + "To see more details and usage terms see About.");
    EXPECT_EQ(lines[3], "");
    EXPECT_EQ(lines[9], "  where $1 is the first, $2 is the second group.");
    // Escape and the close box's Cancel step never end the window.
    QTest::keyClick(&wnd, Qt::Key_Escape);
    // An unaccepted key press travels from a child to its parents, so Escape typed in the list can
    // reach the window by another way than one sent to it directly.
    QTest::keyClick(wnd.reportPage->List(), Qt::Key_Escape);
    wnd.reject();
    EXPECT_TRUE(wnd.isVisible());
  });
  EXPECT_EQ(result, 1);  // "OK"
}

TEST_F(MainWindow, FilesPageKeepsTheWindowOnTopOnlyWhileShown) {
  RunWindow([&] {
    // The window opens on the Report page, so nothing has asked for the top-most state yet.
    EXPECT_FALSE(IsTopMost(&wnd));
    ShowTab(1);
    EXPECT_TRUE(IsTopMost(&wnd));
    EXPECT_TRUE(wnd.dropPage->controls.Get<QCheckBox>(IDC_FILES_ALWAYS_ON_TOP)->isChecked());
    Click(wnd.dropPage->controls[IDC_FILES_ALWAYS_ON_TOP]);  // the user lets it go while the page shows
    EXPECT_FALSE(IsTopMost(&wnd));
    // Leaving the page with the box already cleared must leave it cleared: a mere toggle would put
    // the window on top here.
    ShowTab(2);
    EXPECT_FALSE(IsTopMost(&wnd));
    // Showing the page ticks the box anew. The user's choice lasts only until the page is left.
    ShowTab(1);
    EXPECT_TRUE(IsTopMost(&wnd));
    ShowTab(0);
    EXPECT_FALSE(IsTopMost(&wnd));
    EXPECT_FALSE(wnd.dropPage->controls.Get<QCheckBox>(IDC_FILES_ALWAYS_ON_TOP)->isChecked());
    // Qt hides a widget whose window flags change until it is shown again, so the switches above
    // must also leave the window on the screen.
    EXPECT_TRUE(wnd.isVisible());
  });
}

TEST_F(MainWindow, OkConfigAndCloseRestDuringARunWhileAboutStaysLive) {
  qm::test::TempDir dir;
  qm::test::WriteFile(dir / "a.txt", "qmend is cool\n");
  bool checked = false;
  // Called by TakeDecision at a waiting occurrence, while the run is held. The flag is set before
  // anything below handles events, so the checks are made once even if this is entered again.
  onWait = [&] {
    if (checked) return;
    checked = true;
    QTest::mouseClick(wnd.controls.Get<QPushButton>(IDOK), Qt::LeftButton);
    wnd.close();
    EXPECT_TRUE(wnd.isVisible());
    int sheetsSeen = 0;
    // Queued before the click on purpose: a config sheet opened modally would hold the click in
    // its own event loop, and only a timer already pending could look for it there.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<CMainConfigSheet*>(w) && w->isVisible()) ++sheetsSeen;
    });
    QTest::mouseClick(wnd.controls.Get<QPushButton>(IDC_MAIN_CONFIG), Qt::LeftButton);
    // With no sheet opened, the timer is still pending. It must fire here, while the sheetsSeen it
    // refers to is alive.
    QApplication::processEvents();
    EXPECT_EQ(sheetsSeen, 0);
    EXPECT_FALSE(wnd.controls[IDC_MAIN_CONFIG]->isEnabled());
    EXPECT_FALSE(wnd.whatPage->isEnabled());
    // "About" opens even now.
    bool aboutOpen = false;
    // This runs inside the click below: "About" keeps its own event loop until accept() ends it,
    // and only then does the click return and aboutOpen get read.
    QTimer::singleShot(0, wnd.about, [&] {
      aboutOpen = wnd.about->isVisible();
      wnd.about->accept();
    });
    QTest::mouseClick(wnd.controls.Get<QPushButton>(IDC_MAIN_ABOUT), Qt::LeftButton);
    EXPECT_TRUE(aboutOpen);
  };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt")});
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    // The click on the start button returns only when the run is over, so the timer that takes the
    // decisions must be ticking before it.
    decider.start();
    boxes.answers = {QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
    EXPECT_TRUE(checked);
    // What was disabled during the run is live again as soon as it ends, before the script
    // returns.
    EXPECT_TRUE(wnd.controls[IDC_MAIN_CONFIG]->isEnabled());
    EXPECT_TRUE(wnd.whatPage->isEnabled());
  });
  // The fixture's closing click on "OK", ignored during the run, now ends the window.
  EXPECT_FALSE(wnd.isVisible());
}

TEST_F(MainWindow, ReportAndItemListScrollSidewaysToTheirLongestLine) {
  RunWindow([&] {
    for (QListWidget* list : {wnd.reportPage->List(), wnd.dropPage->List()}) {
      list->window()->show();
      // The item list sits on a page that is not current at start. It has to be shown before its
      // viewport and scroll range mean anything.
      if (list == wnd.dropPage->List()) ShowTab(1);
      QApplication::processEvents();
      // Maximum plus viewport width is the width that can be scrolled to: a viewport of 300 with a
      // maximum of 700 reaches 1000. The sum does not depend on how wide the list happens to be.
      QScrollBar* bar = list->horizontalScrollBar();
      if (list == wnd.dropPage->List()) wnd.dropPage->ListBox().Add("/x");
      QApplication::processEvents();
      (void)QTest::qWaitFor([&] { return bar->maximum() + list->viewport()->width() >= 1000; }, 500);
      EXPECT_GE(bar->maximum() + list->viewport()->width(), 1000) << list->objectName().toStdString();
      const QString longLine(400, 'w');
      AddListLines(list, {longLine});
      // Measured with the list's own font, so the expected width follows whatever font is in use.
      // The range may grow only on a later event, hence the wait.
      const int wide = list->fontMetrics().horizontalAdvance(longLine);
      (void)QTest::qWaitFor([&] { return bar->maximum() + list->viewport()->width() >= wide; }, 500);
      EXPECT_GE(bar->maximum() + list->viewport()->width(), list->fontMetrics().horizontalAdvance(longLine));
    }
  });
}

// Tab walks the What page's controls in template order, and leads from the main window's
// buttons into the sheet.
TEST_F(MainWindow, TabFollowsTheTemplateOrder) {
  RunWindow([&] {
    ShowTab(0);
    // QApplication::focusWidget() is null unless one of the program's windows is active, and the
    // keys below are sent to that widget.
    wnd.activateWindow();
    QWidget* first = wnd.whatPage->controls[IDC_WHAT_IGNORE_CASE];
    first->setFocus();
    (void)QTest::qWaitFor([&] { return first->hasFocus(); }, 1000);
    std::vector<int> seen;
    // Twelve controls, less the one the walk starts from and the disabled replacement, leave ten
    // steps.
    for (int i = 0; i < 10; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      const auto& built = wnd.whatPage->controls.byId;
      // The map leads from id to widget, so the focused widget is searched for by pointer. Focus
      // that has left the page shows as -1 in the list.
      const auto at = std::find_if(built.begin(), built.end(),
                                   [](const auto& c) { return c.second == QApplication::focusWidget(); });
      seen.push_back(at == built.end() ? -1 : at->first);
    }
    // The replacement is disabled while "Search only!" is ticked, so Tab passes it by.
    EXPECT_EQ(seen, (std::vector<int>{IDC_WHAT_MULTILINE, IDC_WHAT_DOT_ALL, IDC_WHAT_EXTENDED, IDC_WHAT_WHOLE_WORD,
                                      IDC_WHAT_PATTERN, IDC_WHAT_TEST, IDC_WHAT_SEARCH_ONLY, IDC_WHAT_IN_CONTENT,
                                      IDC_WHAT_IN_FILE_NAMES, IDC_WHAT_IN_DIR_NAMES}));
    bool reachedSheet = false;
    wnd.controls[IDC_MAIN_ABOUT]->setFocus();
    // The number of buttons before the sheet is left open; six steps are the limit, so a Tab chain
    // that never enters the sheet fails instead of looping.
    for (int i = 0; i < 6 && !reachedSheet; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reachedSheet = wnd.sheet->isAncestorOf(QApplication::focusWidget());
    }
    EXPECT_TRUE(reachedSheet);
  });
}

TEST_F(MainWindow, ADepthTypedOnTheFilesPageSurvivesATabSwitch) {
  RunWindow([&] {
    ShowTab(1);
    QLineEdit* depth = wnd.dropPage->controls.Get<QLineEdit>(IDC_FILES_DEPTH);
    Type(depth, "0");
    ShowTab(2);  // the click on the tab takes no focus: the edit still has it as the page hides
    ShowTab(1);
    EXPECT_EQ(depth->text(), "0");
    // The typed depth must have reached the logic as well as stayed in the edit, though "Expand!"
    // was never pressed.
    EXPECT_EQ(wnd.dropPage->Logic().expand.expandDepth, 0);
    EXPECT_TRUE(boxes.seen.empty());
  });
}
