// The page "Files/Dirs 2 find/replace in" through its widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <sys/stat.h>
#include <QDir>
#include <filesystem>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include "box_answerer.h"
#include "drop_page.h"
#include "items/without_dac_override.h"
#include "qt_front_end.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

using namespace qm::shell;
using qm::shell::test::BoxAnswerer;
using qm::test::TempDir;
using qm::test::WriteFile;

namespace {

// Drives a real CMyDropPage in a shown window with synthetic Qt events, then checks what the user
// would see: entries, counts, message boxes, and the files on disk. Each test gets its own window
// and temporary folder. Drop sends a drag enter and then the drop; Items and Counts read the
// result back from the widgets, while Logic() shows which settings the page has taken over.
// Questions are scripted: boxes.answers has to be filled before the action that opens a box, and
// boxes.seen records what was asked, so tests clear it where they count afresh.
struct DropPageFixture : ::testing::Test {
  CQtFrontEnd frontEnd;
  BoxAnswerer boxes;
  QWidget window;
  // Created without a parent; adding it to the layout in the constructor makes window its owner,
  // so it must not be deleted here. Members go in reverse order, so the page dies with window
  // while boxes and frontEnd still exist.
  CMyDropPage* page = new CMyDropPage;
  TempDir dir;

  DropPageFixture() {
    auto* v = new QVBoxLayout(&window);
    v->addWidget(page);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  QString P(const std::string& name) { return QString::fromStdString(dir / name); }
  // Returns whether the page accepted the drop event itself; the answer to the enter event is not
  // looked at, and the drop is sent either way. The extra address goes in last and as given, so it
  // may be something other than a local file.
  bool Drop(const QStringList& paths, QPoint at = QPoint(10, 10), const QString& extra = {}) {
    QMimeData data;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    if (!extra.isEmpty()) urls << QUrl(extra);
    data.setUrls(urls);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(page, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(page, &drop);
    return drop.isAccepted();
  }
  QStringList Items() {
    QStringList l;
    for (int i = 0; i < page->List()->count(); ++i) l << page->List()->item(i)->text();
    return l;
  }
  // In the order dropped, folders, files, as the text of the edits: one folder and three files
  // read "4", "1", "3".
  QStringList Counts() {
    return {Edit(IDC_FILES_DROPPED_COUNT)->text(), Edit(IDC_FILES_DIR_COUNT)->text(),
            Edit(IDC_FILES_FILE_COUNT)->text()};
  }
  QCheckBox* Check(int id) { return page->controls.Get<QCheckBox>(id); }
  QLineEdit* Edit(int id) { return page->controls.Get<QLineEdit>(id); }
  // Aims near the left edge, where a check box has its indicator. A check box wider than its text
  // does not react to a click on the empty part, which a click at the centre could hit.
  static void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
  // Replaces the text by real key presses. The Delete key also works on the list's selection from
  // a pattern edit, so call this with no entry selected, or the delete question may open. An empty
  // text just leaves the edit cleared.
  static void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
};

}  // namespace

TEST_F(DropPageFixture, AFreshPageShowsItsDefaults) {
  EXPECT_EQ(Edit(IDC_FILES_DEPTH)->text(), "-1");
  EXPECT_TRUE(Check(IDC_FILES_FOR_DIRS)->isChecked());
  EXPECT_TRUE(Check(IDC_FILES_FOR_FILES)->isChecked());
  EXPECT_TRUE(Check(IDC_FILES_NAME_IGNORE_CASE)->isChecked());
  EXPECT_TRUE(Check(IDC_FILES_EXT_IGNORE_CASE)->isChecked());
  EXPECT_FALSE(Check(IDC_FILES_NAME_WHOLE_WORD)->isChecked());
  EXPECT_FALSE(Check(IDC_FILES_EXT_WHOLE_WORD)->isChecked());
  EXPECT_EQ(Edit(IDC_FILES_NAME_FILTER)->text(), "");
  EXPECT_EQ(Edit(IDC_FILES_EXT_FILTER)->text(), "");
  EXPECT_EQ(Counts(), (QStringList{"0", "0", "0"}));
  EXPECT_TRUE(page->controls.Get<QPushButton>(IDC_FILES_EXPAND)->isDefault());
  EXPECT_TRUE(page->acceptDrops());
  EXPECT_FALSE(Edit(IDC_FILES_NAME_FILTER)->acceptDrops());  // a dropped file is an item, never text in an edit
}

TEST_F(DropPageFixture, DropsAppendOnceInOrderAndCount) {
  WriteFile(dir / "a.txt", "a");
  WriteFile(dir / "b.txt", "b");
  WriteFile(dir / "c.txt", "c");
  qm::test::MakeDir(dir / "sub");
  EXPECT_TRUE(Drop({P("a.txt")}));
  EXPECT_EQ(Counts(), (QStringList{"1", "0", "1"}));
  // A drop of three of which one is listed appends the other two, in the drop's order; a
  // missing name and a web address are left out.
  Drop({P("c.txt"), P("a.txt"), P("missing"), P("b.txt")}, QPoint(10, 10), "https://example.org/x");
  // Four paths and a web address were dropped onto a list holding a.txt; c.txt and b.txt are new,
  // so the list grows from one to three.
  EXPECT_EQ(Items(), (QStringList{P("a.txt"), P("c.txt"), P("b.txt")}));
  EXPECT_EQ(Counts(), (QStringList{"3", "0", "3"}));
  Drop({P("sub")});
  EXPECT_EQ(Items().last(), P("sub"));  // the folder itself: a drop never expands
  EXPECT_EQ(Counts(), (QStringList{"4", "1", "3"}));
  // Outside the intake's area nothing is taken.
  EXPECT_FALSE(Drop({P("a.txt")}, QPoint(10001, 5)));
  EXPECT_EQ(Items().size(), 4);
  // Paths from the command line: one drop, relative names made absolute.
  const QString cwd = QDir::currentPath();
  // The current directory belongs to the whole process, so it is changed just around DropArguments
  // and put back before the checks. The relative names must therefore be resolved during that
  // call, not later.
  QDir::setCurrent(QString::fromStdString(dir.path()));
  WriteFile(dir / "d.txt", "d");
  page->DropArguments({"d.txt", "a.txt"});
  QDir::setCurrent(cwd);
  EXPECT_EQ(Items().last(), P("d.txt"));
  // Of the two arguments a.txt resolves to an entry already listed, so four entries become five,
  // not six.
  EXPECT_EQ(Items().size(), 5);
}

TEST_F(DropPageFixture, DeleteAsksForTheSelectedEntriesFromAnyControl) {
  for (const char* n : {"a", "b", "c", "d"}) WriteFile(dir / n, n);
  Drop({P("a"), P("b"), P("c"), P("d")});
  // Nothing selected: no question.
  QTest::keyClick(page->List(), Qt::Key_Delete);
  EXPECT_TRUE(boxes.seen.empty());
  // Entries a, c and d are selected with a gap at b, so a deletion that took a range instead of
  // the selection would show.
  for (int i : {0, 2, 3}) page->List()->item(i)->setSelected(true);
  // One answer per question, in order: No for the key in the list, Cancel for the key in the
  // pattern edit, Yes for the right button. The first two must leave all four entries.
  boxes.answers = {QMessageBox::No, QMessageBox::Cancel, QMessageBox::Yes};
  QTest::keyClick(page->List(), Qt::Key_Delete);
  Edit(IDC_FILES_NAME_FILTER)->setFocus();
  QTest::keyClick(Edit(IDC_FILES_NAME_FILTER), Qt::Key_Delete);  // the key works from the pattern edit too
  ASSERT_EQ(boxes.seen.size(), 2u);
  EXPECT_EQ(boxes.seen[0].text, "Delete the 3 items from the list?");
  EXPECT_EQ(boxes.seen[0].caption, "");
  EXPECT_EQ(boxes.seen[0].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  EXPECT_EQ(boxes.seen[0].owner, page);
  EXPECT_EQ(Items().size(), 4);
  // The right button released over the list.
  QTest::mouseClick(page->List()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(boxes.seen.size(), 3u);
  // The right click must not reselect on its way: had it selected just the entry under the
  // pointer, more than b would be left here.
  EXPECT_EQ(Items(), QStringList{P("b")});
  EXPECT_EQ(Counts(), (QStringList{"1", "0", "1"}));
  // A listed file deleted outside is counted nowhere after the next recount.
  WriteFile(dir / "e", "e");
  Drop({P("e")});
  std::filesystem::remove(dir / "b");
  // The list is now b, e, so index 1 is e; b stays listed although its file is gone.
  page->List()->item(1)->setSelected(true);
  boxes.answers = {QMessageBox::Yes};
  QTest::mouseClick(page->List()->viewport(), Qt::RightButton, {}, QPoint(5, 5));
  EXPECT_EQ(Items(), QStringList{P("b")});
  // One entry is still listed, yet even the first count is 0: it counts entries that exist on
  // disk, not rows of the list.
  EXPECT_EQ(Counts(), (QStringList{"0", "0", "0"}));
  EXPECT_EQ(boxes.seen.back().text, "Delete the 1 items from the list?");
}

TEST_F(DropPageFixture, EmptyClearsWithoutAsking) {
  WriteFile(dir / "a", "a");
  Drop({P("a")});
  Click(page->controls[IDC_FILES_EMPTY]);
  EXPECT_TRUE(Items().isEmpty());
  EXPECT_EQ(Counts(), (QStringList{"0", "0", "0"}));
  // The list is already empty now; this second click must be harmless and just as silent.
  Click(page->controls[IDC_FILES_EMPTY]);
  EXPECT_TRUE(boxes.seen.empty());
}

TEST_F(DropPageFixture, DepthOutsideItsRangeIsRefusedAndHoldsBackTheSettingsAfterIt) {
  Type(Edit(IDC_FILES_NAME_FILTER), "abc");
  Type(Edit(IDC_FILES_DEPTH), "1000001");
  Edit(IDC_FILES_NAME_FILTER)->setFocus();  // the focus leaves the depth: refused, and put back
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, kDepthRangeMessage);
  // This asks which widget the window remembers as focused, which holds even while the window is
  // not the active one; real keyboard focus is waited for below.
  EXPECT_EQ(window.focusWidget(), Edit(IDC_FILES_DEPTH));
  window.activateWindow();  // back from the box
  EXPECT_TRUE(QTest::qWaitFor([&] { return Edit(IDC_FILES_DEPTH)->hasFocus(); }, 1000));
  // Typing 1000001 passes through valid numbers such as 1, 10 and 100. None of them was taken: the
  // depth is read when the focus leaves its edit, not at each key.
  EXPECT_EQ(page->Logic().expand.expandDepth, -1);
  EXPECT_EQ(page->Logic().expand.nameFilter, "abc");  // not taken while the depth is invalid
  boxes.seen.clear();
  // Set directly rather than with Type, which would move the focus out of the depth edit and bring
  // up the refusal again.
  Edit(IDC_FILES_NAME_FILTER)->setText("xyz");  // changed while the depth is refused: held back
  EXPECT_EQ(page->Logic().expand.nameFilter, "abc");
  boxes.seen.clear();
  Type(Edit(IDC_FILES_DEPTH), "3");
  Edit(IDC_FILES_NAME_FILTER)->setFocus();
  EXPECT_EQ(page->Logic().expand.expandDepth, 3);
  // Once the depth is valid, the filter held back until now is taken along with it, without being
  // typed again.
  EXPECT_EQ(page->Logic().expand.nameFilter, "xyz");
  Type(Edit(IDC_FILES_DEPTH), "x");
  Edit(IDC_FILES_NAME_FILTER)->setFocus();
  // The valid 3 opened no box, so the one counted here belongs to "x": text that is no number is
  // refused like a number out of range, and the last good depth stays.
  EXPECT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(page->Logic().expand.expandDepth, 3);
}

TEST_F(DropPageFixture, WholeWordAnchorsThePatternAndTypingIsTakenAtOnce) {
  // Ticking adds just the anchor that is missing, so "^cpp" becomes "^cpp$" and not "^^cpp$"; an
  // empty pattern becomes "^$". Unticking removes the anchors when both are there, so "^cpp$"
  // becomes "cpp" while "^cpp" is left as it is.
  struct {
    const char* pattern;
    bool on;
    const char* expected;
  } cases[] = {{"cpp", true, "^cpp$"}, {"^cpp$", false, "cpp"}, {"^cpp", true, "^cpp$"},
               {"", true, "^$"},       {"^cpp", false, "^cpp"}};
  for (int box : {IDC_FILES_NAME_WHOLE_WORD, IDC_FILES_EXT_WHOLE_WORD}) {
    QLineEdit* edit = Edit(box == IDC_FILES_NAME_WHOLE_WORD ? IDC_FILES_NAME_FILTER : IDC_FILES_EXT_FILTER);
    for (auto& c : cases) {
      SCOPED_TRACE(c.pattern);
      Type(edit, c.pattern);
      // The focus is still in the edit at this point, so the filter follows the typing itself,
      // unlike the depth.
      EXPECT_EQ(box == IDC_FILES_NAME_WHOLE_WORD ? page->Logic().expand.nameFilter : page->Logic().expand.extFilter,
                c.pattern);
      // A click toggles, so the box is first put into the opposite state. For "cpp" with on = true
      // it is unticked here, and the click then ticks it and yields "^cpp$".
      Check(box)->setChecked(!c.on);
      Click(Check(box));
      EXPECT_EQ(edit->text(), c.expected);
    }
  }
  Click(Check(IDC_FILES_FOR_DIRS));
  Click(Check(IDC_FILES_NAME_IGNORE_CASE));
  EXPECT_EQ(page->Logic().expand.expandDirs, 0);
  EXPECT_EQ(page->Logic().expand.nameFilterIgnoreCase, 0);
}

TEST_F(DropPageFixture, EverythingRestsWhileARunReadsTheList) {
  WriteFile(dir / "a", "a");
  Drop({P("a")});
  bool running = true;
  // The page asks this callback when something is about to happen, so flipping running below is
  // enough to lock or release it; no other call is needed.
  page->busy = [&] { return running; };
  page->List()->item(0)->setSelected(true);
  QTest::keyClick(page->List(), Qt::Key_Delete);
  WriteFile(dir / "b", "b");
  EXPECT_FALSE(Drop({P("b")}));
  Click(page->controls[IDC_FILES_EMPTY]);  // "Empty!"
  // An entry was selected when Delete was pressed, so the silence comes from the run and not from
  // an empty selection.
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(Items(), QStringList{P("a")});
  running = false;
  EXPECT_TRUE(Drop({P("b")}));
  EXPECT_EQ(Items().size(), 2);
}

TEST_F(DropPageFixture, EnterInAPatternPressesExpand) {
  qm::test::MakeDir(dir / "sub");
  WriteFile(dir / "sub/x.cpp", "x");
  WriteFile(dir / "sub/y.txt", "y");
  Drop({P("sub")});
  Type(Edit(IDC_FILES_EXT_FILTER), "cpp");
  QTest::keyClick(Edit(IDC_FILES_EXT_FILTER), Qt::Key_Return);
  // The extension filter drops y.txt but not the folder, which has no extension to match; a
  // folder's contents are listed ahead of the folder itself.
  EXPECT_EQ(Items(), (QStringList{P("sub/x.cpp"), P("sub")}));
}

TEST_F(DropPageFixture, ANameThatIsNotUtf8ArrivesAsItsBytes) {
  const std::string raw = dir / "caf\xe9.txt";  // Latin-1, not UTF-8
  WriteFile(raw, "x");
  QMimeData data;
  // The Drop helper goes through QString, which cannot carry the lone byte 0xE9. Percent-encoding
  // the raw bytes gives %E9 and keeps it; the slashes are excluded from the encoding so that the
  // path stays a path.
  data.setUrls({QUrl::fromEncoded("file://" + QByteArray::fromStdString(raw).toPercentEncoding("/"))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(page, &enter);
  QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, {});
  QApplication::sendEvent(page, &drop);
  ASSERT_EQ(page->ListBox().Count(), 1);
  EXPECT_EQ(page->ListBox().Text(0), raw);
  // Counted as a file, so the bytes kept in the list still lead to the file on disk.
  EXPECT_EQ(Counts(), (QStringList{"1", "0", "1"}));
}

TEST_F(DropPageFixture, TheRightButtonOverThePageAsksToo) {
  WriteFile(dir / "a", "a");
  Drop({P("a")});
  page->List()->item(0)->setSelected(true);
  boxes.answers = {QMessageBox::Yes};
  // Over a label of the page: the page itself receives the release.
  QWidget* label = page->controls.statics.front();
  QTest::mouseClick(label, Qt::RightButton, {}, QPoint(2, 2));
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_TRUE(Items().isEmpty());
}

// A key pressed out of habit must not destroy anything: Return in every question of "Wipe!"
// and of deleting entries answers No.
TEST_F(DropPageFixture, ReturnInTheDestroyingQuestionsAnswersNo) {
  WriteFile(dir / "a", "a");
  WriteFile(dir / "b", "b");
  Drop({P("a"), P("b")});
  // From here a question with no scripted answer gets the Return key, so the default button
  // decides it.
  boxes.returnWhenUnscripted = true;
  page->List()->item(0)->setSelected(true);
  QTest::keyClick(page->List(), Qt::Key_Delete);
  Click(page->controls[IDC_FILES_WIPE]);  // "Wipe!": Return at "Sure ?"
  boxes.answers = {QMessageBox::Yes};
  Click(page->controls[IDC_FILES_WIPE]);  // Yes, then Return at "REALLY sure ???"
  ASSERT_EQ(boxes.seen.size(), 4u);
  const QString texts[] = {"Delete the 1 items from the list?", kWipeSure, kWipeSure, kWipeReallySure};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(boxes.seen[i].text, texts[i]);
    EXPECT_EQ(boxes.seen[i].buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << i;
    EXPECT_EQ(boxes.seen[i].defaultButton, QMessageBox::No) << i;
  }
  EXPECT_EQ(Items(), (QStringList{P("a"), P("b")}));
  EXPECT_EQ(qm::test::ReadFile(dir / "a"), "a");
  EXPECT_EQ(qm::test::ReadFile(dir / "b"), "b");
}

// Whatever the source proposes, the page answers copy or link: a move would let the source
// delete the files it dragged once the drop is done.
TEST_F(DropPageFixture, DropsAreTakenAsCopyOrLinkNeverAsMove) {
  WriteFile(dir / "a", "a");
  const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
  // A proposed copy or link is taken as it is. A proposed move becomes a copy if the source offers
  // one, otherwise a link, and is refused when a move is all there is.
  struct {
    Qt::DropActions offered;
    Qt::KeyboardModifiers keys;  // Shift proposes a move, Alt a link, none a copy
    Qt::DropAction proposed, taken;
  } cases[] = {
      {all, Qt::ShiftModifier, Qt::MoveAction, Qt::CopyAction},
      {Qt::MoveAction | Qt::LinkAction, Qt::ShiftModifier, Qt::MoveAction, Qt::LinkAction},
      {Qt::MoveAction, Qt::ShiftModifier, Qt::MoveAction, Qt::IgnoreAction},
      {all, Qt::NoModifier, Qt::CopyAction, Qt::CopyAction},
      {all, Qt::AltModifier, Qt::LinkAction, Qt::LinkAction},
      {Qt::CopyAction | Qt::MoveAction, Qt::ShiftModifier, Qt::MoveAction, Qt::CopyAction},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(int(c.offered) * 100 + int(c.proposed));
    // The same path is dropped in each case; without emptying first it would be a duplicate, and
    // the check of the items would prove nothing about this drop.
    page->Logic().OnEmpty();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(P("a"))});
    QDragEnterEvent enter(QPoint(10, 10), c.offered, &data, Qt::LeftButton, c.keys);
    QDragMoveEvent move(QPoint(12, 12), c.offered, &data, Qt::LeftButton, c.keys);
    QDropEvent drop(QPoint(12, 12), c.offered, &data, Qt::LeftButton, c.keys);
    // Makes sure that Qt derives the expected proposal from the keys and the offered actions;
    // otherwise the case would test something else than its row says.
    ASSERT_EQ(drop.proposedAction(), c.proposed);
    const bool taken = c.taken != Qt::IgnoreAction;
    // The order of a real drag. All three must give the same answer, since the source learns from
    // the enter and move events what a drop would do.
    for (QDropEvent* e : std::initializer_list<QDropEvent*>{&enter, &move, &drop}) {
      QApplication::sendEvent(page, e);
      EXPECT_EQ(e->isAccepted(), taken) << e->type();
      // The action of a refused event has no meaning, so it is compared only for drops that are
      // taken.
      if (taken) {
        EXPECT_EQ(e->dropAction(), c.taken) << e->type();
      }
    }
    EXPECT_EQ(Items(), taken ? QStringList{P("a")} : QStringList{});
  }
}

TEST_F(DropPageFixture, ExpandRefusesAFilterThatDoesNotCompileAndChangesNothing) {
  qm::test::MakeDir(dir / "sub");
  WriteFile(dir / "sub/x.cpp", "x");
  Drop({P("sub")});
  struct {
    int edit;
    const char* text;
    QString message;
  } cases[] = {
      {IDC_FILES_NAME_FILTER, "a(",
       "Regexp error in the name filter \"a(\"!\npattern error at offset 2: missing closing parenthesis\n"
       "Nothing was expanded."},
      {IDC_FILES_EXT_FILTER, "[x",
       "Regexp error in the extension filter \"[x\"!\npattern error at offset 2: missing terminating ] for "
       "character class\nNothing was expanded."},
  };
  for (auto& c : cases) {
    boxes.seen.clear();
    // Both filters are cleared so that only one is broken: the "a(" of the first case would
    // otherwise still be there when the extension filter is tried.
    Type(Edit(IDC_FILES_NAME_FILTER), "");
    Type(Edit(IDC_FILES_EXT_FILTER), "");
    Type(Edit(c.edit), c.text);
    Click(page->controls[IDC_FILES_EXPAND]);  // "Expand!"
    ASSERT_EQ(boxes.seen.size(), 1u) << c.text;
    EXPECT_EQ(boxes.seen[0].text, c.message);
    EXPECT_EQ(boxes.seen[0].caption, "QM message");
    EXPECT_EQ(Items(), QStringList{P("sub")});
    EXPECT_EQ(Counts(), (QStringList{"1", "1", "0"}));
  }
}

TEST_F(DropPageFixture, ExpandSaysHowManyFoldersItCouldNotRead) {
  qm::test::MakeDir(dir / "top/locked");
  qm::test::MakeDir(dir / "top/shut");
  WriteFile(dir / "top/locked/hidden.txt", "h");
  WriteFile(dir / "top/seen.txt", "s");
  Drop({P("top")});
  ::chmod((dir / "top/locked").c_str(), 0);
  ::chmod((dir / "top/shut").c_str(), 0);
  {
    // Limited to the expansion by its scope, so that the modes are restored with the usual rights
    // again.
    qm::test::WithoutDacOverride asUser;  // root would list them all the same
    Click(page->controls[IDC_FILES_EXPAND]);
  }
  ::chmod((dir / "top/locked").c_str(), 0700);
  ::chmod((dir / "top/shut").c_str(), 0700);
  // Both folders share one box after the expansion, rather than one box each.
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen[0].text, "2 folders could not be read and were left out.");
  // The locked and the shut folder are missing as entries too, not just their contents, while the
  // readable file beside them is still listed.
  EXPECT_EQ(Items(), (QStringList{P("top/seen.txt"), P("top")}));
  // All readable again: no message.
  boxes.seen.clear();
  Click(page->controls[IDC_FILES_EXPAND]);
  EXPECT_TRUE(boxes.seen.empty());
}

// The selection is the wipe's record of what went: a click and a key in the list while it runs
// change neither the count nor which entries leave the list.
TEST_F(DropPageFixture, ClicksInTheListDuringAWipeChangeNothing) {
  QStringList paths;
  for (int i = 0; i < 30; ++i) {
    const std::string name = "f" + std::to_string(i);
    WriteFile(dir / name, "x");
    paths << P(name);
  }
  Drop(paths);
  boxes.answers = {QMessageBox::Yes, QMessageBox::Yes};
  bool interfered = false;
  QTimer user;
  user.setInterval(1);
  // The wipe lets events through while it works, so this timer fires inside the Click on "Wipe!"
  // below, which returns when the wipe is over.
  QObject::connect(&user, &QTimer::timeout, [&] {
    QListWidget* list = page->List();
    // Waits for a moment when there is something to spoil: the wipe is working and has entry 5
    // selected. An ordinary click on entry 0 would then replace that selection. It strikes once.
    if (interfered || !page->Working() || list->count() < 6 || !list->item(5)->isSelected()) return;
    interfered = true;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QTest::keyClick(list, Qt::Key_Down);
  });
  user.start();
  Click(page->controls[IDC_FILES_WIPE]);  // "Wipe!"
  // If the timer never found its moment, the checks below would pass without anything having been
  // tried.
  EXPECT_TRUE(interfered);
  ASSERT_FALSE(boxes.seen.empty());
  EXPECT_EQ(boxes.seen.back().text, "30 of 30 wiped.");
  EXPECT_TRUE(Items().isEmpty());
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(std::filesystem::exists(dir / ("f" + std::to_string(i))));
  // Afterwards the list takes clicks again.
  WriteFile(dir / "g", "g");
  Drop({P("g")});
  QTest::mouseClick(page->List()->viewport(), Qt::LeftButton, {},
                    page->List()->visualItemRect(page->List()->item(0)).center());
  EXPECT_TRUE(page->List()->item(0)->isSelected());
}

// The same entry dropped under other spellings (through a link to its folder, with "." and
// doubled slashes) is listed once; a dropped link to a folder expands like the folder.
TEST_F(DropPageFixture, OneEntryIsListedOnceAndADroppedFolderLinkExpands) {
  qm::test::MakeDir(dir / "D");
  WriteFile(dir / "D/a.txt", "a");
  std::filesystem::create_directory_symlink(dir / "D", dir / "L");
  EXPECT_TRUE(Drop({P("D/a.txt")}));
  Drop({P("L/a.txt")});
  page->DropArguments(QStringList{QString::fromStdString(dir.path() + "/./D//a.txt")});
  // Three spellings, one entry, and the first one dropped is the one that stays.
  EXPECT_EQ(Items(), (QStringList{P("D/a.txt")}));
  // D/a.txt has to go first, since it is the same file as L/a.txt and would make the expansion's
  // result a duplicate.
  QTest::mouseClick(page->controls.Get<QPushButton>(IDC_FILES_EMPTY), Qt::LeftButton);
  Drop({P("L")});
  QTest::mouseClick(page->controls.Get<QPushButton>(IDC_FILES_EXPAND), Qt::LeftButton);
  // The file is listed under the link's path as dropped, not under the folder D it points to.
  EXPECT_EQ(Items(), (QStringList{P("L/a.txt"), P("L")}));
}
