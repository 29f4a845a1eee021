// "Undo last run" and "Redo" through the widgets: the report page's context menu, Ctrl+Z and
// Ctrl+Shift+Z / Ctrl+Y on the main window, the question that names what is restored, and no
// question at all during a run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <cstdlib>

#include "main_window_fixture.h"

using namespace qm::shell;
using namespace qm::shell::test;
using qm::test::Exists;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

// The window's journal goes to a folder of the test's own; it must be set before the window
// is made, since the window takes its journal's place at its start.
struct PrivateStateHome {
  TempDir state;
  std::string saved;
  PrivateStateHome() {
    if (const char* s = std::getenv("XDG_STATE_HOME")) saved = s;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
  }
  ~PrivateStateHome() { ::setenv("XDG_STATE_HOME", saved.c_str(), 1); }
};

struct GuiUndo : PrivateStateHome, MainWindowFixture {
  TempDir dir;

  // Replaces in the contents and names of a.txt and "qmend is cool.txt", every occurrence.
  void ReplaceInBoth() {
    DropPaths({QString::fromStdString(dir / "a.txt"), QString::fromStdString(dir / "qmend is cool.txt")});
    Click(WhatCheck(1015));  // replace
    Click(WhatCheck(1017));  // contents
    Click(WhatCheck(1018));  // names
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  }
  void PressCtrlZ(Qt::KeyboardModifiers more = Qt::NoModifier, Qt::Key key = Qt::Key_Z) {
    QApplication::setActiveWindow(&wnd);
    QTest::keyClick(wnd.sheet->currentWidget(), key, Qt::ControlModifier | more);
  }
};

TEST_F(GuiUndo, TheContextMenuAndCtrlZAskWhatTheyRestoreAndTakeTheRunBack) {
  WriteFile(dir / "a.txt", "qmend is cool\n");
  WriteFile(dir / "qmend is cool.txt", "two: qmend is cool\n");
  RunWindow([&] {
    ReplaceInBoth();
    ASSERT_EQ(ReadFile(dir / "a.txt"), "qmend is the BEST\n");
    ASSERT_TRUE(Exists(dir / "qmend is the BEST.txt"));
    EXPECT_EQ(wnd.reportPage->Lines().back(), "Done.");
    EXPECT_TRUE(wnd.startPage->ContextBox()->toPlainText().endsWith(CMainPage2::kUndoHint));

    // The menu of the report's list holds the command.
    QListWidget* list = wnd.reportPage->List();
    EXPECT_EQ(list->contextMenuPolicy(), Qt::ActionsContextMenu);
    ASSERT_TRUE(list->actions().contains(wnd.reportPage->UndoAction()));
    EXPECT_EQ(wnd.reportPage->UndoAction()->text(), "Undo last run");

    // Asked, and declined: nothing happens.
    boxes.seen.clear();
    boxes.answers = {QMessageBox::No};
    wnd.reportPage->UndoAction()->trigger();
    ASSERT_EQ(boxes.seen.size(), 1u);
    const QString asked = boxes.seen[0].text;
    EXPECT_TRUE(asked.startsWith("Undo last run?\nThis restores 2 files and 1 rename of the run of ")) << asked.toStdString();
    const QString d = QString::fromStdString(dir.path());
    EXPECT_TRUE(asked.contains("(\"(qmend +is +)cool\" -> \"$1the BEST\"):\n"
                               "    " + d + "/qmend is the BEST.txt -> qmend is cool.txt\n"
                               "    " + d + "/qmend is cool.txt\n"
                               "    " + d + "/a.txt\n")) << asked.toStdString();
    EXPECT_TRUE(asked.endsWith("What was changed since the run is left alone.")) << asked.toStdString();
    EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is the BEST\n");

    // Accepted: the run is taken back and the report says what was restored.
    boxes.answers = {QMessageBox::Yes};
    wnd.reportPage->UndoAction()->trigger();
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is cool\n");
    EXPECT_EQ(ReadFile(dir / "qmend is cool.txt"), "two: qmend is cool\n");
    EXPECT_FALSE(Exists(dir / "qmend is the BEST.txt"));
    const QStringList report = wnd.reportPage->Lines();
    EXPECT_TRUE(report.contains("  restored: " + QString::fromStdString(dir / "a.txt"))) << report.join('\n').toStdString();
    EXPECT_TRUE(report.contains("2 files restored, 1 rename taken back, 0 left alone.")) << report.join('\n').toStdString();
    EXPECT_EQ(report.back(), CMainPage2::kUndoHint);
    EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(), "Undo done, see report.");

    // Ctrl+Shift+Z from another page brings the run back (the undo taken back), and shows the
    // report; the menu's "Redo" is beside "Undo last run".
    ASSERT_TRUE(list->actions().contains(wnd.reportPage->RedoAction()));
    EXPECT_EQ(wnd.reportPage->RedoAction()->text(), "Redo");
    ShowTab(0);
    boxes.seen.clear();
    boxes.answers = {QMessageBox::Yes};
    PressCtrlZ(Qt::ShiftModifier);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Redo the run taken back last?\nThis restores ")) << boxes.seen[0].text.toStdString();
    EXPECT_TRUE(boxes.seen[0].text.contains("itself an undo of")) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(wnd.sheet->currentWidget(), wnd.reportPage);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is the BEST\n");
    EXPECT_EQ(ReadFile(dir / "qmend is the BEST.txt"), "two: qmend is the BEST\n");
    EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(), "Redo done, see report.");

    // Nothing more to redo; Ctrl+Z takes the run back again, and Ctrl+Y brings it back again.
    boxes.seen.clear();
    PressCtrlZ(Qt::ShiftModifier);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Nothing to redo: nothing to redo in ")) << boxes.seen[0].text.toStdString();
    boxes.seen.clear();
    boxes.answers = {QMessageBox::Yes};
    PressCtrlZ();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Undo last run?")) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is cool\n");
    boxes.answers = {QMessageBox::Yes};
    PressCtrlZ(Qt::NoModifier, Qt::Key_Y);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is the BEST\n");
    EXPECT_TRUE(Exists(dir / "qmend is the BEST.txt"));
  });
}

TEST_F(GuiUndo, DuringARunNothingIsAskedAndNothingDone) {
  WriteFile(dir / "old.txt", "qmend is cool\n");
  WriteFile(dir / "a.txt", "qmend is cool, qmend is cool\n");
  WriteFile(dir / "qmend is cool.txt", "x\n");
  size_t boxesAtWait = 0, boxesAfterTries = 0;
  bool actionEnabled = true;
  RunWindow([&] {
    // A first run leaves something to undo.
    DropPaths({QString::fromStdString(dir / "old.txt")});
    Click(WhatCheck(1015));
    Click(WhatCheck(1017));
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
    ASSERT_EQ(ReadFile(dir / "old.txt"), "qmend is the BEST\n");

    // The second run is waiting at an occurrence when both ways to undo are tried.
    decider.stop();
    ShowTab(1);
    DropPaths({QString::fromStdString(dir / "a.txt")});
    onWait = [&] {
      if (boxesAtWait) return;
      boxesAtWait = boxes.seen.size();
      actionEnabled = wnd.reportPage->UndoAction()->isEnabled();
      wnd.reportPage->UndoAction()->trigger();
      wnd.reportPage->onUndo();  // even when called past the disabled action
      PressCtrlZ();
      QTest::qWait(20);
      boxesAfterTries = boxes.seen.size();
    };
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  });
  EXPECT_GT(boxesAtWait, 0u);
  EXPECT_EQ(boxesAfterTries, boxesAtWait);
  EXPECT_FALSE(actionEnabled);
  EXPECT_EQ(ReadFile(dir / "old.txt"), "qmend is the BEST\n");
  EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is the BEST, qmend is the BEST\n");
}

TEST_F(GuiUndo, WithNothingToUndoItSaysSo) {
  RunWindow([&] {
    PressCtrlZ();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.startsWith("Nothing to undo: no run to undo in ")) << boxes.seen[0].text.toStdString();
    EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Ok);
  });
}

// The journal's folder cannot be made (its place is a file): the window asks before it touches
// anything, No changes nothing, Yes changes the files without a journal and the report says so.
struct BrokenStateHome {
  TempDir state;
  std::string saved;
  BrokenStateHome() {
    if (const char* s = std::getenv("XDG_STATE_HOME")) saved = s;
    WriteFile(state / "not-a-folder", "");
    ::setenv("XDG_STATE_HOME", (state / "not-a-folder").c_str(), 1);
  }
  ~BrokenStateHome() { ::setenv("XDG_STATE_HOME", saved.c_str(), 1); }
};

struct GuiBrokenJournal : BrokenStateHome, MainWindowFixture {
  TempDir dir;
};

TEST_F(GuiBrokenJournal, AJournalThatCannotRecordIsAskedAboutAndYesRunsWithoutIt) {
  WriteFile(dir / "a.txt", "qmend is cool\n");
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt")});
    Click(WhatCheck(1015));  // replace
    Click(WhatCheck(1017));  // contents
    decider.start();
    ShowTab(2);
    const QString question = "The undo journal cannot record this run: " +
                             QString::fromStdString(state / "not-a-folder") +
                             "/quillmend: Not a directory. Change the files without a way to undo them?";
    boxes.answers = {QMessageBox::No};
    Click(StartButton());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, question);
    EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is cool\n");

    boxes.seen.clear();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes, QMessageBox::Yes};
    Click(StartButton());
    ASSERT_GE(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, question);
    EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is the BEST\n");
    const QStringList report = wnd.reportPage->Lines();
    EXPECT_EQ(report.back(), "Done.") << report.join('\n').toStdString();
    EXPECT_TRUE(wnd.startPage->ContextBox()->toPlainText().endsWith(CMainPage2::kNoJournalLine))
        << wnd.startPage->ContextBox()->toPlainText().toStdString();
    EXPECT_FALSE(report.join('\n').contains("--no-undo")) << report.join('\n').toStdString();
    EXPECT_FALSE(report.contains("  file write error")) << report.join('\n').toStdString();
  });
}

}  // namespace
