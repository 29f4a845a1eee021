// Whole runs through the widgets, as a user makes them: a folder dropped from the file
// manager and expanded, options clicked, "Search/Replace!", decisions on each occurrence,
// then the report and the files on disk.
#include <gtest/gtest.h>

#include <QProgressBar>

#include "main_window_fixture.h"

using namespace qm::shell;
using namespace qm::shell::test;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

using GuiRun = MainWindowFixture;

const QString kHeader = QString(66, '-') + "   Report   " + QString(66, '-');

// The lines of the report that belong to item path (from its line to the next item's).
QStringList Block(const QStringList& report, const QString& path) {
  QStringList block;
  const int at = report.indexOf(path);
  if (at < 0) return block;
  for (int i = at + 1; i < report.size() && report[i].startsWith(' '); ++i) block << report[i];
  return block;
}

}  // namespace

TEST_F(GuiRun, DropExpandClickReplaceAndSkipThroughTheConfirmations) {
  TempDir dir;
  WriteFile(dir / "a.txt", "qmend is cool, QMEND  is   cool.\r\nqmend is cool\n");
  WriteFile(dir / "b.txt", "qmend is cool\n");
  qm::test::MakeDir(dir / "sub");
  WriteFile(dir / "sub/c.txt", "say: qmend is cool\n");
  WriteFile(dir / "sub/d.log", "nothing here\n");
  decisions["a.txt"] = {Decide::Accept, Decide::SkipWord, Decide::Accept};
  decisions["b.txt"] = {Decide::SkipFile};

  RunWindow([&] {
    ShowTab(1);
    DropPaths({QString::fromStdString(dir.path())});
    EXPECT_EQ(Items(), QStringList{QString::fromStdString(dir.path())});
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(1010)->text(), "1");
    // Only .txt files: the extension pattern, typed, with "whole word".
    Type(wnd.dropPage->controls.Get<QLineEdit>(1007), "txt");
    Click(wnd.dropPage->controls[1020]);
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(1007)->text(), "^txt$");
    Click(wnd.dropPage->controls[1005]);  // no directories
    Click(wnd.dropPage->controls[1003]);  // "Expand!"
    const QString d = QString::fromStdString(dir.path());
    EXPECT_EQ(Items(), (QStringList{d + "/a.txt", d + "/b.txt", d + "/sub/c.txt"}));
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(1009)->text(), "3");
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(1002)->text(), "3");

    ShowTab(0);
    Click(WhatCheck(1015));  // replace, not only search
    Type(wnd.whatPage->ReplacementEdit(), "$1hot");
    Click(WhatCheck(1017));  // in file content
    ShowTab(2);              // leaving the page hands the typed replacement over

    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  });

  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[0].text, "Warning! You are about changing file/dir names\nand/or file contents. Sure?");
  EXPECT_EQ(boxes.seen[0].caption, "Question");
  EXPECT_EQ(boxes.seen[1].text, "Start search/replace?");
  EXPECT_EQ(boxes.seen[1].owner, wnd.startPage);

  EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is hot, QMEND  is   cool.\r\nqmend is hot\n");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "qmend is cool\n");
  EXPECT_EQ(ReadFile(dir / "sub/c.txt"), "say: qmend is hot\n");
  EXPECT_FALSE(qm::test::Exists(dir / "quillmendtmp.vek"));

  // Each waiting occurrence showed its match selected in the context box.
  ASSERT_EQ(occurrences.size(), 5u);
  const QString sel[] = {"qmend is cool", "QMEND  is   cool", "qmend is cool", "qmend is cool", "qmend is cool"};
  const QString item[] = {"a.txt", "a.txt", "a.txt", "b.txt", "c.txt"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(occurrences[i].selected, sel[i]) << i;
    EXPECT_EQ(occurrences[i].item, item[i]) << i;
  }

  const QStringList report = wnd.reportPage->Lines();
  const QString d = QString::fromStdString(dir.path());
  ASSERT_GE(report.size(), 4);
  EXPECT_EQ(report[0], kHeader);
  EXPECT_EQ(report[1], "Process started...");
  EXPECT_EQ(Block(report, d + "/a.txt"), (QStringList{"  found in content: 3", "  file replaced."}));
  EXPECT_EQ(Block(report, d + "/b.txt"), (QStringList{"  found in content: 1", "  file skipped."}));
  EXPECT_EQ(Block(report, d + "/sub/c.txt"), (QStringList{"  found in content: 1", "  file replaced."}));
  EXPECT_EQ(report[report.size() - 2], "Total found: 5");
  EXPECT_EQ(report.back(), "Done.");
  EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(), "Process done, see report.");
  EXPECT_EQ(wnd.startPage->controls.Get<QLineEdit>(1026)->text(), "5");
  EXPECT_EQ(wnd.Progress()->value(), 3);
  EXPECT_EQ(wnd.Progress()->maximum(), 3);
  EXPECT_EQ(StartButton()->text(), "Search/Replace!");
}

TEST_F(GuiRun, ACancelledRunChangesNothing) {
  TempDir dir;
  WriteFile(dir / "a.txt", "qmend is cool qmend is cool\n");
  WriteFile(dir / "b.txt", "qmend is cool\n");
  decisions["a.txt"] = {Decide::Accept, Decide::Cancel};
  QStringList captions;
  onWait = [&] { captions << StartButton()->text(); };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt"), QString::fromStdString(dir / "b.txt")});
    Click(WhatCheck(1015));
    Click(WhatCheck(1017));
    Click(WhatCheck(1018));  // names too: a cancelled run renames nothing either
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  });
  EXPECT_EQ(ReadFile(dir / "a.txt"), "qmend is cool qmend is cool\n");
  EXPECT_EQ(ReadFile(dir / "b.txt"), "qmend is cool\n");
  for (const QString& c : captions) EXPECT_TRUE(c == "replace it" || c == "REPLACE IT") << c.toStdString();
  const QStringList report = wnd.reportPage->Lines();
  EXPECT_EQ(Block(report, QString::fromStdString(dir / "a.txt")).value(1), "  file skipped.");
  EXPECT_EQ(report.indexOf(QString::fromStdString(dir / "b.txt")), -1);  // never reached
  EXPECT_EQ(report.back(), "Done.");
  EXPECT_TRUE(report[report.size() - 2].startsWith("Total found: "));
}

TEST_F(GuiRun, ProcessAllTakesEveryFurtherOccurrenceUnasked) {
  TempDir dir;
  std::string many;
  for (int i = 0; i < 200; ++i) many += "qmend is cool\n";
  WriteFile(dir / "a.txt", many);
  WriteFile(dir / "b.txt", "qmend is cool\n");
  decisions["a.txt"] = {Decide::ProcessAll};
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt"), QString::fromStdString(dir / "b.txt")});
    Click(WhatCheck(1015));
    Click(WhatCheck(1017));
    wnd.startPage->refreshMs = 40;  // the throttled drawing of a real run
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  });
  EXPECT_EQ(occurrences.size(), 1u);
  std::string expected;
  for (int i = 0; i < 200; ++i) expected += "qmend is the BEST\n";
  EXPECT_EQ(ReadFile(dir / "a.txt"), expected);
  EXPECT_EQ(ReadFile(dir / "b.txt"), "qmend is the BEST\n");
  const QStringList report = wnd.reportPage->Lines();
  EXPECT_EQ(report[report.size() - 2], "Total found: 201");
  // Whatever the throttle held back is drawn at the end.
  EXPECT_EQ(wnd.startPage->controls.Get<QLineEdit>(1026)->text(), "201");
  EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(), "Process done, see report.");
  EXPECT_FALSE(wnd.startPage->controls.Get<QCheckBox>(1023)->isChecked());  // cleared at the end
}

TEST_F(GuiRun, SearchOnlyWithDefaultsAsksOnlyWhetherToStartAndChangesNothing) {
  TempDir dir;
  WriteFile(dir / "qmend is cool.txt", "QMEND IS COOL\n");
  QStringList captions;
  bool focusElsewhere = false;
  onWait = [&] {
    captions << StartButton()->text();
    focusElsewhere = !wnd.startPage->ContextBox()->hasFocus();
  };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "qmend is cool.txt")});
    // A tick put into "Process all !" before the run is cleared when the run starts.
    ShowTab(2);
    Click(wnd.startPage->controls[1023]);
    ShowTab(0);
    Click(WhatCheck(1017));
    Click(WhatCheck(1018));
    decider.start();
    boxes.answers = {QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  });
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "Start search/replace?");
  EXPECT_EQ(ReadFile(dir / "qmend is cool.txt"), "QMEND IS COOL\n");
  const QStringList block = Block(wnd.reportPage->Lines(), QString::fromStdString(dir / "qmend is cool.txt"));
  EXPECT_EQ(block, (QStringList{"  found in content: 1"}));
  const QStringList report = wnd.reportPage->Lines();
  EXPECT_TRUE(report.contains("found in filename: 1"));
  // In search-only mode the accept button read "continue search" while waiting; the name
  // occurrence showed the name between the colon rulers, the match selected.
  ASSERT_EQ(occurrences.size(), 2u);
  EXPECT_EQ(occurrences[1].selected, "qmend is cool");
  for (const QString& c : captions) EXPECT_TRUE(c == "continue search" || c == "CONTINUE SEARCH") << c.toStdString();
  // The match is drawn selected also while the context box has no focus.
  EXPECT_TRUE(focusElsewhere);
  const QPalette p = wnd.startPage->ContextBox()->palette();
  EXPECT_EQ(p.color(QPalette::Inactive, QPalette::Highlight), p.color(QPalette::Active, QPalette::Highlight));
}

TEST_F(GuiRun, ChecksBeforeARunSpeakInTheirBoxes) {
  TempDir dir;
  WriteFile(dir / "a.txt", "x\n");
  RunWindow([&] {
    ShowTab(2);
    Click(StartButton());  // nothing ticked
    ShowTab(0);
    Click(WhatCheck(1017));
    ShowTab(2);
    Click(StartButton());  // no file
    DropPaths({QString::fromStdString(dir / "a.txt")});
    ShowTab(0);
    Type(wnd.whatPage->PatternEdit(), "a(");
    ShowTab(2);
    Click(StartButton());  // the pattern does not compile
    // The decision buttons do nothing outside a run.
    for (int id : {1020, 1022, 1024}) Click(wnd.startPage->controls[id]);
  });
  ASSERT_EQ(boxes.seen.size(), 3u);
  EXPECT_EQ(boxes.seen[0].text,
            "Attention! No checkbox checked at WHAT page!\n                   Nothing to search for.");
  EXPECT_EQ(boxes.seen[0].caption, "Message");
  EXPECT_EQ(boxes.seen[1].text, "No file choosen!");
  EXPECT_EQ(boxes.seen[2].text, "Regexp error!");
  EXPECT_EQ(boxes.seen[2].caption, "QM message");
  EXPECT_EQ(wnd.reportPage->Lines().size(), 10);  // still the welcome
}
