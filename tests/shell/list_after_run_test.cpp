// The item list around a run, through the widgets: at the run's end the list follows its renames
// (a renamed entry and everything listed below a renamed folder, the counts made anew), and
// nothing in it moves while the run goes; a run over folders that were never expanded says so;
// a name that is not UTF-8 is listed, searched, renamed and wiped as its bytes.
#include <gtest/gtest.h>

#include <QUrl>

#include "main_window_fixture.h"
#include "my_link.h"
#include "qt_list_box.h"

using namespace qm::shell;
using namespace qm::shell::test;
using qm::test::Exists;
using qm::test::ReadFile;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

struct GuiListAfterRun : MainWindowFixture {
  TempDir dir;
  QString P(const std::string& name) { return QString::fromStdString(dir / name); }
  QString Count(int id) { return wnd.dropPage->controls.Get<QLineEdit>(id)->text(); }
  std::vector<std::string> Bytes() {
    std::vector<std::string> v;
    for (int i = 0; i < wnd.dropPage->ListBox().Count(); ++i) v.push_back(wnd.dropPage->ListBox().Text(i));
    return v;
  }
  void Expand() {
    ShowTab(1);
    Click(wnd.dropPage->controls[IDC_FILES_EXPAND]);
  }
  // Accepts every occurrence; the two questions of a replacement (one of a search) answered yes.
  void Run() {
    ShowTab(2);
    decider.start();
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    Click(StartButton());
    decider.stop();
  }
  QString Context() { return wnd.startPage->ContextBox()->toPlainText(); }
};

}  // namespace

TEST_F(GuiListAfterRun, TheListFollowsTheRenamesOfARunAtItsEnd) {
  qm::test::MakeDir(dir / "qmend is cool");
  WriteFile(dir / "qmend is cool/qmend is cool.txt", "one");
  WriteFile(dir / "qmend is cool/plain.txt", "two");
  WriteFile(dir / "b.txt", "three");
  std::vector<std::string> duringRun;
  bool firstRun = true;
  onWait = [&] {
    if (firstRun) duringRun = Bytes();
  };
  std::vector<std::string> before, after;
  QStringList secondReport;
  QUrl opened;
  RunWindow([&] {
    DropPaths({P("qmend is cool"), P("b.txt")});
    Expand();
    before = Bytes();
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));  // replace
    Click(WhatCheck(IDC_WHAT_IN_FILE_NAMES));
    Click(WhatCheck(IDC_WHAT_IN_DIR_NAMES));
    Run();
    after = Bytes();
    firstRun = false;
    // The report's line of the renamed file opens the file where it is now.
    const auto savedOpener = CMyLink::Opener();
    CMyLink::Opener() = [&](const QUrl& u) {
      opened = u;
      return true;
    };
    for (int i = 0; i < wnd.reportPage->List()->count(); ++i)
      if (ItemBytes(wnd.reportPage->List()->item(i)) == dir / "qmend is cool/qmend is cool.txt")
        wnd.reportPage->Open(wnd.reportPage->List()->item(i));
    CMyLink::Opener() = savedOpener;
    // A second run over the list finds the new names where they are.
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));  // search only
    Type(wnd.whatPage->PatternEdit(), "BEST");
    Run();
    secondReport = wnd.reportPage->Lines();
  });
  ASSERT_EQ(before.size(), 4u);
  EXPECT_EQ(duringRun, before);  // the last occurrence waited after the file's rename
  ASSERT_TRUE(Exists(dir / "qmend is the BEST/qmend is the BEST.txt"));
  std::vector<std::string> expected;
  for (std::string path : before) {
    for (const char* part : {"/qmend is cool/", "/qmend is cool.txt"}) {
      const std::string from = part, to = from == "/qmend is cool/" ? "/qmend is the BEST/" : "/qmend is the BEST.txt";
      if (size_t at = path.find(from); at != std::string::npos) path.replace(at, from.size(), to);
    }
    if (path == dir / "qmend is cool") path = dir / "qmend is the BEST";
    expected.push_back(path);
  }
  EXPECT_EQ(after, expected);
  EXPECT_EQ(opened, QUrl::fromLocalFile(QString::fromStdString(dir / "qmend is the BEST/qmend is the BEST.txt")));
  for (const std::string& path : after) EXPECT_TRUE(Exists(path)) << path;
  EXPECT_EQ(Items()[0], QString::fromStdString(after[0]));
  EXPECT_EQ(Count(IDC_FILES_FILE_COUNT), "3");
  EXPECT_EQ(Count(IDC_FILES_DIR_COUNT), "1");
  EXPECT_EQ(Count(IDC_FILES_DROPPED_COUNT), "4");
  EXPECT_TRUE(secondReport.contains("Total found: 2")) << secondReport.join('\n').toStdString();
  for (const QString& line : secondReport) EXPECT_FALSE(line.contains("error")) << line.toStdString();
}

TEST_F(GuiListAfterRun, ARunOverFoldersNeverExpandedSaysSoAtItsEnd) {
  for (const char* folder : {"one", "two"}) {
    qm::test::MakeDir(dir / folder);
    WriteFile(dir / folder + "/inside.txt", "qmend is cool\n");
  }
  WriteFile(dir / "a.txt", "qmend is cool\n");
  QStringList contexts;
  RunWindow([&] {
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    DropPaths({P("one"), P("a.txt")});
    Run();
    contexts << Context();
    DropPaths({P("two")});
    Run();
    contexts << Context();
    Expand();
    Run();
    contexts << Context();
  });
  ASSERT_EQ(contexts.size(), 3);
  EXPECT_EQ(contexts[0],
            "Process done, see report.\n\n"
            "1 folder in the list was never expanded: only its name was searched, not\n"
            "what it holds. \"Expand!\" on \"Files/Dirs 2 find/replace in\" takes in its\n"
            "files and folders.");
  EXPECT_EQ(contexts[1],
            "Process done, see report.\n\n"
            "2 folders in the list were never expanded: only their names were searched,\n"
            "not what they hold. \"Expand!\" on \"Files/Dirs 2 find/replace in\" takes in\n"
            "their files and folders.");
  EXPECT_EQ(contexts[2], "Process done, see report.");
}

TEST_F(GuiListAfterRun, ANameThatIsNotUtf8IsListedSearchedRenamedAndWipedAsItsBytes) {
  const std::string latin = dir / "lat\xe9n.txt";
  WriteFile(latin, "qmend is cool\n");
  const QString shown = P("lat\u00e9n.txt").replace(QString::fromUtf8("\xc3\xa9"), QString(QChar(0xe9)));
  QString itemWhileWaiting;
  onWait = [&] { itemWhileWaiting = CurrentItem()->text(); };
  std::vector<std::string> listed, renamed;
  QStringList listedText, reportAfter;
  std::string contentAfter;
  RunWindow([&] {
    // As the file manager sends it: the URL carries the name's bytes percent-encoded.
    QMimeData data;
    data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(latin).toPercentEncoding("/"))});
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(wnd.dropPage, &enter);
    QDropEvent drop(QPoint(20, 20), Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(wnd.dropPage, &drop);
    listed = Bytes();
    listedText = Items();
    Click(WhatCheck(IDC_WHAT_SEARCH_ONLY));  // replace
    Click(WhatCheck(IDC_WHAT_IN_CONTENT));
    Click(WhatCheck(IDC_WHAT_IN_FILE_NAMES));
    Type(wnd.whatPage->PatternEdit(), "(qmend is )cool|lat");
    Type(wnd.whatPage->ReplacementEdit(), "$1hot");
    Run();
    renamed = Bytes();
    contentAfter = ReadFile(dir / "hot\xe9n.txt");
    reportAfter = wnd.reportPage->Lines();
    ShowTab(1);
    boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
    Click(wnd.dropPage->controls[IDC_FILES_WIPE]);
  });
  EXPECT_EQ(listed, std::vector<std::string>{latin});
  EXPECT_EQ(listedText, QStringList{shown});
  EXPECT_EQ(itemWhileWaiting, shown);
  EXPECT_TRUE(reportAfter.contains(shown)) << reportAfter.join('\n').toStdString();
  for (const QString& line : reportAfter) EXPECT_FALSE(line.contains(QChar(0xFFFD))) << line.toStdString();
  const std::string now = dir / "hot\xe9n.txt";
  EXPECT_EQ(renamed, std::vector<std::string>{now});
  EXPECT_EQ(contentAfter, "qmend is hot\n");
  EXPECT_FALSE(Exists(latin));
  EXPECT_FALSE(Exists(now));  // wiped
  EXPECT_TRUE(Items().isEmpty());
}
