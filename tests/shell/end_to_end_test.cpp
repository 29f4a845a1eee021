// Whole runs through the widgets, as a user makes them: a folder dropped from the file
// manager and expanded, options clicked, "Search/Replace!", decisions on each occurrence,
// then the report and the files on disk.
#include <gtest/gtest.h>

#include <QProgressBar>
#include <cstdlib>

#include "config_sheet.h"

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
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(IDC_FILES_DIR_COUNT)->text(), "1");
    // Only .txt files: the extension pattern, typed, with "whole word".
    Type(wnd.dropPage->controls.Get<QLineEdit>(IDC_FILES_EXT_FILTER), "txt");
    Click(wnd.dropPage->controls[IDC_FILES_EXT_WHOLE_WORD]);
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(IDC_FILES_EXT_FILTER)->text(), "^txt$");
    Click(wnd.dropPage->controls[IDC_FILES_FOR_DIRS]);  // no directories
    Click(wnd.dropPage->controls[IDC_FILES_EXPAND]);  // "Expand!"
    const QString d = QString::fromStdString(dir.path());
    EXPECT_EQ(Items(), (QStringList{d + "/a.txt", d + "/b.txt", d + "/sub/c.txt"}));
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(IDC_FILES_FILE_COUNT)->text(), "3");
    EXPECT_EQ(wnd.dropPage->controls.Get<QLineEdit>(IDC_FILES_DROPPED_COUNT)->text(), "3");

    ShowTab(0);
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));  // replace, not only search
    Type(wnd.whatPage->ReplacementEdit(), "$1hot");
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));  // in file content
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
  // "Done." stays the report's last line; a run that changed something says in the context box
  // how to take it back.
  EXPECT_EQ(report.back(), "Done.");
  EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(),
            QString("Process done, see report.\n\n") + CMainPage2::kUndoHint);
  EXPECT_EQ(wnd.startPage->controls.Get<QLineEdit>(IDC_START_TOTAL)->text(), "5");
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
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    Click(WhatCheck(IDC_WHAT_IN_FILE_NAMES));  // names too: a cancelled run renames nothing either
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
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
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
  EXPECT_EQ(report.back(), "Done.");
  // Whatever the throttle held back is drawn at the end.
  EXPECT_EQ(wnd.startPage->controls.Get<QLineEdit>(IDC_START_TOTAL)->text(), "201");
  EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(),
            QString("Process done, see report.\n\n") + CMainPage2::kUndoHint);
  EXPECT_FALSE(wnd.startPage->controls.Get<QCheckBox>(IDC_START_PROCESS_ALL)->isChecked());  // cleared at the end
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
    Click(wnd.startPage->controls[IDC_START_PROCESS_ALL]);
    ShowTab(0);
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    Click(WhatCheck(IDC_WHAT_IN_FILE_NAMES));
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
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    ShowTab(2);
    Click(StartButton());  // no file
    DropPaths({QString::fromStdString(dir / "a.txt")});
    ShowTab(0);
    Type(wnd.whatPage->PatternEdit(), "a(");
    ShowTab(2);
    Click(StartButton());  // the pattern does not compile
    // The decision buttons do nothing outside a run.
    for (int id : {IDC_START_SKIP_WORD, IDC_START_SKIP_FILE, IDC_START_CANCEL}) Click(wnd.startPage->controls[id]);
  });
  ASSERT_EQ(boxes.seen.size(), 3u);
  EXPECT_EQ(boxes.seen[0].text,
            "Attention! No checkbox checked at WHAT page!\n                   Nothing to search for.");
  EXPECT_EQ(boxes.seen[0].caption, "Message");
  EXPECT_EQ(boxes.seen[1].text, "No file choosen!");
  EXPECT_EQ(boxes.seen[2].text, "Regexp error!\npattern error at offset 2: missing closing parenthesis");
  EXPECT_EQ(boxes.seen[2].caption, "QM message");
  EXPECT_EQ(wnd.reportPage->Lines().size(), 10);  // still the welcome
}

// A rename onto a name that exists fails (the other file must survive): the report says why
// under the failing line, and the context box counts the errors.
TEST_F(GuiRun, AFailedRenameShowsItsCauseAndIsCounted) {
  TempDir dir;
  WriteFile(dir / "qmend is cool.txt", "old name");
  WriteFile(dir / "qmend is the BEST.txt", "already there");
  WriteFile(dir / "qmend is cool too", "free");
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "qmend is cool.txt"), QString::fromStdString(dir / "qmend is cool too")});
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));  // replace
    Click(WhatCheck(IDC_WHAT_IN_FILE_NAMES));  // in names only
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  });
  EXPECT_EQ(ReadFile(dir / "qmend is cool.txt"), "old name");
  EXPECT_EQ(ReadFile(dir / "qmend is the BEST.txt"), "already there");
  EXPECT_EQ(ReadFile(dir / "qmend is the BEST too"), "free");
  const QStringList report = wnd.reportPage->Lines();
  const int at = report.indexOf(QString::fromStdString(dir / "qmend is cool.txt"));
  ASSERT_GE(at, 0);
  EXPECT_EQ(report.mid(at + 1, 3), (QStringList{"found in filename: 1", "  renamimg error", "    the new name qmend is the BEST.txt is taken"}));
  const int next = report.indexOf(QString::fromStdString(dir / "qmend is cool too"));
  ASSERT_GE(next, 0);
  EXPECT_EQ(report.mid(next + 1, 2), (QStringList{"found in filename: 1", "  renamed."}));
  EXPECT_EQ(report.back(), "Done.");
  EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(),
            QString("Process done with 1 errors, see report.\n\n") + CMainPage2::kUndoHint);
}

// The same replacement through the window (small buffer set in "Config", every occurrence
// taken with "Process all !") and through perl over the whole file: the files must agree.
TEST_F(GuiRun, SmallBufferFromConfigAgreesWithPerl) {
  TempDir dir;
  qm::test::MakeDir(dir / "gui");
  qm::test::MakeDir(dir / "perl");
  unsigned seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
  const char* pieces[] = {"qmend is cool", "QMEND  is   COOL", "qmend is", " cool", "\r\n", "\n", "x", "qmendis cool", "  "};
  QStringList files;
  for (int f = 0; f < 12; ++f) {
    std::string text;
    const int n = int(next() % 120);
    for (int i = 0; i < n; ++i) text += pieces[next() % std::size(pieces)];
    const std::string name = "f" + std::to_string(f) + ".txt";
    WriteFile(dir / ("gui/" + name), text);
    WriteFile(dir / ("perl/" + name), text);
    files << QString::fromStdString(dir / ("gui/" + name));
  }
  decisions["f0.txt"] = {Decide::ProcessAll};
  for (int f = 1; f < 12; ++f) decisions[QString("f%1.txt").arg(f)] = {Decide::ProcessAll};
  RunWindow([&] {
    // "Config": a 64-byte buffer with a 32-byte overlap.
    QTimer::singleShot(0, [&] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<CMainConfigSheet*>(w); s && s->isVisible()) {
          Type(s->page->controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE), "64");
          Type(s->page->controls.Get<QLineEdit>(IDC_SETTINGS_OVERLAP), "32");
          s->accept();
        }
    });
    Click(wnd.controls[IDC_MAIN_CONFIG]);
    EXPECT_EQ(wnd.configPage.values.bufferSize, 64u);
    EXPECT_EQ(wnd.configPage.values.overlap, 32u);
    DropPaths(files);
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    ShowTab(2);
    Click(StartButton());
  });
  const std::string cmd = "cd '" + dir.path() + "/perl' && perl -0777 -pi -e 's/(qmend +is +)cool/${1}the BEST/gi' *.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  int replaced = 0;
  for (int f = 0; f < 12; ++f) {
    const std::string name = "f" + std::to_string(f) + ".txt";
    const std::string gui = ReadFile(dir / ("gui/" + name));
    EXPECT_EQ(gui, ReadFile(dir / ("perl/" + name))) << name;
    for (size_t at = gui.find("the BEST"); at != std::string::npos; at = gui.find("the BEST", at + 1)) ++replaced;
  }
  EXPECT_GT(replaced, 50);  // the files were worth comparing
  EXPECT_EQ(occurrences.size(), 1u);
}

// The run pushes the page's data at its start and its end; the item and context boxes are bound
// to empty texts, so neither keeps the last run's text into the next one.
TEST_F(GuiRun, ARunLeavesNoTextOfTheLastRunInTheItemAndContextBoxes) {
  TempDir dir;
  WriteFile(dir / "a.txt", "qmend is cool\n");
  QStringList shownDuringRun;
  QObject::connect(wnd.startPage->ContextBox(), &QPlainTextEdit::textChanged, [&] {
    if (wnd.startPage->Running()) shownDuringRun << wnd.startPage->ContextBox()->toPlainText();
  });
  QString itemAfterFirst, contextAfterFirst;
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "a.txt")});
    ShowTab(0);
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));  // in file content
    ShowTab(2);
    decider.start();
    boxes.answers = {QMessageBox::Yes};
    Click(StartButton());
    itemAfterFirst = CurrentItem()->text();
    contextAfterFirst = wnd.startPage->ContextBox()->toPlainText();
    shownDuringRun.clear();
    boxes.answers = {QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  });
  ASSERT_EQ(occurrences.size(), 2u);
  EXPECT_EQ(itemAfterFirst, "");
  EXPECT_EQ(contextAfterFirst, "Process done, see report.");
  // The second run first empties the box: "Process done" is never shown beside its items.
  ASSERT_FALSE(shownDuringRun.isEmpty());
  EXPECT_EQ(shownDuringRun.first(), "");
  EXPECT_EQ(wnd.startPage->ContextBox()->toPlainText(), "Process done, see report.");
  EXPECT_EQ(CurrentItem()->text(), "");
}

// Bytes that are not UTF-8 show as their Latin-1 characters, UTF-8 beside them as itself; the
// selection stays on the match.
TEST_F(GuiRun, ALatin1FileShowsItsCharactersInTheContext) {
  TempDir dir;
  WriteFile(dir / "l.txt", "caf\xe9 au lait, qmend is cool, na\xefve \xc3\xbc\xff\n");
  QString shown;
  onWait = [&] { shown = wnd.startPage->ContextBox()->toPlainText(); };
  RunWindow([&] {
    DropPaths({QString::fromStdString(dir / "l.txt")});
    ShowTab(0);
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    ShowTab(2);
    decider.start();
    boxes.answers = {QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  });
  ASSERT_EQ(occurrences.size(), 1u);
  EXPECT_EQ(occurrences[0].selected, "qmend is cool");
  EXPECT_EQ(shown, QString::fromUtf8("caf\xc3\xa9 au lait, qmend is cool, na\xc3\xafve \xc3\xbc\xc3\xbf\n"));
  EXPECT_FALSE(shown.contains(QChar(0xFFFD)));
}
