// The report page's commands through the widgets: Ctrl+A and Ctrl+C (every selected line, in
// the report's order), the context menu's Copy, Select all, Open (also a double click) and
// "Save report as…" beside "Undo last run"; a line that names a file whose name is not UTF-8
// opens and saves as its bytes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QUrl>
#include <fstream>
#include <iterator>

#include "main_window_fixture.h"
#include "my_link.h"
#include "qt_list_box.h"

using namespace qm::shell;
using namespace qm::shell::test;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

struct GuiReport : MainWindowFixture {
  TempDir dir;
  std::string latin;  // a name that is not UTF-8
  std::vector<QUrl> opened;
  std::function<bool(const QUrl&)> savedOpener = CMyLink::Opener();

  GuiReport() {
    latin = dir / "lat\xe9n.txt";
    WriteFile(dir / "a.txt", "qmend is cool\n");
    WriteFile(latin, "qmend is cool\n");
    CMyLink::Opener() = [this](const QUrl& u) {
      opened.push_back(u);
      return true;
    };
  }
  ~GuiReport() override { CMyLink::Opener() = savedOpener; }

  // A search over both files: the report names each of them on a line of its own.
  void Search() {
    wnd.dropPage->DropNames({dir / "a.txt", latin});
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    ShowTab(2);
    decider.start();
    boxes.answers = {QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
    ShowTab(3);
  }
  QListWidget* List() { return wnd.reportPage->List(); }
  QListWidgetItem* LineOf(const std::string& bytes) {
    for (int i = 0; i < List()->count(); ++i)
      if (ItemBytes(List()->item(i)) == bytes) return List()->item(i);
    return nullptr;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

}  // namespace

TEST_F(GuiReport, CtrlAAndCtrlCCopyEverySelectedLineInOrder) {
  RunWindow([&] {
    Search();
    QApplication::setActiveWindow(&wnd);
    List()->setFocus();
    QTest::keyClick(List(), Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(int(List()->selectedItems().size()), List()->count());
    QApplication::clipboard()->clear();
    QTest::keyClick(List(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), wnd.reportPage->Lines().join('\n'));

    // Two lines picked from the bottom up come out in the report's order.
    List()->clearSelection();
    const int last = List()->count() - 1;
    List()->setCurrentRow(last, QItemSelectionModel::Select);
    List()->setCurrentRow(1, QItemSelectionModel::Select);
    wnd.reportPage->CopyAction()->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), "Process started...\nDone.");
    wnd.reportPage->SelectAllAction()->trigger();
    EXPECT_EQ(int(List()->selectedItems().size()), List()->count());
  });
}

TEST_F(GuiReport, TheContextMenuHoldsTheNewCommandsInFrontOfUndo) {
  QStringList texts;
  for (QAction* a : wnd.reportPage->List()->actions()) texts << (a->isSeparator() ? "-" : a->text());
  EXPECT_EQ(texts, (QStringList{"Copy", "Select all", "Open", "Save report as\u2026", "-", "Undo last run", "Redo"}));
  EXPECT_EQ(wnd.reportPage->List()->contextMenuPolicy(), Qt::ActionsContextMenu);
}

TEST_F(GuiReport, OpenTakesTheLinesFileAsItsBytesAndNothingForOtherLines) {
  RunWindow([&] {
    Search();
    QListWidgetItem* line = LineOf(latin);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text(), QString::fromStdString(dir.path()) + "/lat\u00e9n.txt");
    List()->setCurrentItem(line);
    ASSERT_TRUE(wnd.reportPage->OpenAction()->isEnabled());
    wnd.reportPage->OpenAction()->trigger();
    const QRect at = List()->visualItemRect(line);
    // As a mouse gives it: a click, then the second press that is the double click.
    const QPoint point(10, at.center().y());
    QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, point);
    // The result lines under it name no file.
    List()->setCurrentRow(List()->row(line) + 1);
    EXPECT_FALSE(wnd.reportPage->OpenAction()->isEnabled());
    wnd.reportPage->OpenAction()->trigger();
  });
  const QByteArray expected = "file://" + QByteArray::fromStdString(latin).toPercentEncoding("/");
  ASSERT_EQ(opened.size(), 2u);
  for (const QUrl& u : opened) EXPECT_EQ(u.toEncoded(), expected);
  EXPECT_TRUE(expected.endsWith("/lat%E9n.txt")) << expected.toStdString();
}

TEST_F(GuiReport, SaveWritesTheReportsBytesWholeOrLeavesTheTargetAlone) {
  const std::string target = dir / "report.txt";
  WriteFile(target, "an older report\n");
  RunWindow([&] {
    Search();
    wnd.reportPage->askSavePath = [&] { return QFile::decodeName(QByteArray::fromStdString(target)); };
    wnd.reportPage->SaveAction()->trigger();
    // A folder that is not there: said so, and nothing is made.
    boxes.seen.clear();
    wnd.reportPage->askSavePath = [&] { return QString::fromStdString(dir / "none/r.txt"); };
    wnd.reportPage->SaveAction()->trigger();
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_TRUE(boxes.seen[0].text.startsWith("The report could not be saved to ")) << boxes.seen[0].text.toStdString();
  });
  std::string expected;
  for (int i = 0; i < List()->count(); ++i) expected += ItemBytes(List()->item(i)) + "\n";
  EXPECT_EQ(Slurp(target), expected);
  EXPECT_NE(expected.find("\n" + latin + "\n"), std::string::npos);
  EXPECT_EQ(expected.substr(expected.size() - 6), "Done.\n");
  EXPECT_FALSE(qm::test::Exists(dir / "none"));
}
