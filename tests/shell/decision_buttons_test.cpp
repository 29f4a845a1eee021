// The decision buttons when no occurrence waits, through the widgets: "Skip this file" and
// "Cancel! (skip all)" act at once; an accept or "Skip this word" answers only an occurrence
// that waits and is otherwise dropped, never kept for an occurrence the user has not seen. The
// moment tried is the one right after an answer, when a second click comes in the same breath.
#include <gtest/gtest.h>

#include "main_window_fixture.h"

using namespace qm::shell;
using namespace qm::shell::test;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

using GuiDecisionButtons = MainWindowFixture;

struct Case {
  const char* name;
  int first, second;  // the buttons clicked one after the other at a.txt's first occurrence
  int askedInA;       // occurrences of a.txt shown in all
  const char* a;      // a.txt afterwards
  const char* b;      // b.txt afterwards
  bool bReached;
};

const char* const kA = "qmend is cool 1\nqmend is cool 2\nqmend is cool 3\n";
const char* const kB = "qmend is cool\n";

}  // namespace

TEST_F(GuiDecisionButtons, ASecondClickWhileNothingWaitsActsOnlyWhenItSkipsTheFileOrCancels) {
  const Case cases[] = {
      {"skip file after accept", IDC_START_GO, IDC_START_SKIP_FILE, 1, kA, "qmend is the BEST\n", true},
      {"accept after skip word is dropped", IDC_START_SKIP_WORD, IDC_START_GO, 3,
       "qmend is cool 1\nqmend is the BEST 2\nqmend is the BEST 3\n", "qmend is the BEST\n", true},
      {"skip word after accept is dropped", IDC_START_GO, IDC_START_SKIP_WORD, 3,
       "qmend is the BEST 1\nqmend is the BEST 2\nqmend is the BEST 3\n", "qmend is the BEST\n", true},
      {"cancel after accept", IDC_START_GO, IDC_START_CANCEL, 1, kA, kB, false},
  };
  RunWindow([&] {
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));  // replace
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      TempDir dir;
      WriteFile(dir / "a.txt", kA);
      WriteFile(dir / "b.txt", kB);
      occurrences.clear();
      bool clicked = false;
      onWait = [&] {
        if (clicked) return;
        clicked = true;
        Click(wnd.startPage->controls[c.first]);
        Click(wnd.startPage->controls[c.second]);
      };
      ShowTab(1);
      Click(wnd.dropPage->controls[IDC_FILES_EMPTY]);
      DropPaths({QString::fromStdString(dir / "a.txt"), QString::fromStdString(dir / "b.txt")});
      decider.start();
      boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
      ShowTab(2);
      Click(StartButton());
      decider.stop();
      int askedInA = 0;
      for (const Seen& s : occurrences) askedInA += s.item == "a.txt";
      EXPECT_EQ(askedInA, c.askedInA);
      EXPECT_EQ(ReadFile(dir / "a.txt"), c.a);
      EXPECT_EQ(ReadFile(dir / "b.txt"), c.b);
      const QStringList report = wnd.reportPage->Lines();
      EXPECT_EQ(report.contains(QString::fromStdString(dir / "b.txt")), c.bReached);
      EXPECT_EQ(report.back(), "Done.");
    }
  });
}
