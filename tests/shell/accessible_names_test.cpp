// Every control a screen reader can land on has a name, from its label where the template
// gives one, and no two controls of one page share a name.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <set>

#include "about_dlg.h"
#include "config_sheet.h"
#include "my_wnd.h"
#include "qt_front_end.h"

using namespace qm::shell;

namespace {
// An explicit accessible name wins, and a check box falls back to its own text. A widget of
// another kind without one yields an empty string, which the caller reports as a failure.
QString NameOf(QWidget* w) {
  if (!w->accessibleName().isEmpty()) return w->accessibleName();
  if (auto* c = qobject_cast<QCheckBox*>(w)) return c->text();
  return {};
}

// Picks the kinds of control that must carry a name. Labels and push buttons are not among them,
// so the tests below do not count them.
bool Named(QWidget* w) {
  return qobject_cast<QLineEdit*>(w) || qobject_cast<QListWidget*>(w) || qobject_cast<QGroupBox*>(w) ||
         qobject_cast<QCheckBox*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
         qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w);
}
}  // namespace

TEST(AccessibleNames, EveryControlOfEveryPageHasANameOfItsOwn) {
  CQtFrontEnd frontEnd;
  CMyWnd wnd;
  frontEnd.defaultOwner = &wnd;
  // The settings sheet is not a tab of the window, so it is built here from the window's own page
  // model and added to the list by hand, as is the About box.
  CMainConfigSheet settings(wnd.configPage, &wnd);
  std::vector<std::pair<QString, QWidget*>> pages;
  for (int i = 0; i < wnd.sheet->count(); ++i) pages.emplace_back(wnd.sheet->tabText(i), wnd.sheet->widget(i));
  pages.emplace_back("settings", &settings);
  pages.emplace_back("about", wnd.about);
  // Settings and About make two entries, so six means the window's sheet must supply at least four
  // tabs. This keeps the loop from passing over a nearly empty list.
  ASSERT_GE(pages.size(), 6u);
  for (auto& [title, page] : pages) {
    SCOPED_TRACE(title.toStdString());
    // Starts empty for each page: a name may recur on another page but not within one.
    std::set<QString> names;
    int controls = 0;
    for (QWidget* w : page->findChildren<QWidget*>()) {
      // A spin box holds an inner line edit that Named would accept too. It is skipped because the
      // spin box around it is already checked.
      if (!Named(w) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
      ++controls;
      const QString name = NameOf(w);
      EXPECT_FALSE(name.trimmed().isEmpty()) << w->metaObject()->className() << " " << w->objectName().toStdString();
      // The set's insert returns false in second when the name is already there, which is how a
      // duplicate shows.
      EXPECT_TRUE(names.insert(name).second) << "named twice: " << name.toStdString();
    }
    // The About box may hold no control of the kinds in Named. On other pages a count of zero
    // would mean that nothing was checked.
    if (title != "about") {
      EXPECT_GT(controls, 0);
    }
  }
}

TEST(AccessibleNames, EditsAreNamedByTheirLabelAndRepeatedChecksByTheirRow) {
  CQtFrontEnd frontEnd;
  CMyWnd wnd;
  frontEnd.defaultOwner = &wnd;
  CMainConfigSheet settings(wnd.configPage, &wnd);
  struct Case {
    QWidget* page;
    int id;
    const char* name;
  } cases[] = {
      {wnd.whatPage, IDC_WHAT_PATTERN, "RegExp to F/R"},
      {wnd.whatPage, IDC_WHAT_REPLACEMENT, "Replace to"},
      {wnd.dropPage, IDC_FILES_DROPPED_COUNT, "N of dropped"},
      {wnd.dropPage, IDC_FILES_DEPTH, "Recursive search depth: (0: no expanding, -1:infinite depth)"},
      {wnd.dropPage, IDC_FILES_NAME_FILTER, "file/dir pattern"},
      {wnd.dropPage, IDC_FILES_EXT_FILTER, "file ext pattern"},
      {wnd.dropPage, IDC_FILES_NAME_IGNORE_CASE, "file/dir pattern: ignore case"},
      {wnd.dropPage, IDC_FILES_NAME_WHOLE_WORD, "file/dir pattern: whole word"},
      {wnd.dropPage, IDC_FILES_EXT_IGNORE_CASE, "file ext pattern: ignore case"},
      {wnd.dropPage, IDC_FILES_EXT_WHOLE_WORD, "file ext pattern: whole word"},
      {wnd.startPage, IDC_START_TOTAL, "Total found"},
      {settings.page, IDC_SETTINGS_BUFFER_SIZE, "read buffer size in bytes"},
      {settings.page, IDC_SETTINGS_OVERLAP, "overlap in bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Controls are found by object name, which ControlName derives from the resource id.
    QWidget* w = c.page->findChild<QWidget*>(ControlName(c.id));
    ASSERT_NE(w, nullptr);
    // Reads the accessible name directly rather than through NameOf, whose fallback to a check
    // box's own text would hide a missing row prefix such as "file/dir pattern: ".
    EXPECT_EQ(w->accessibleName().toStdString(), c.name);
    // A check box still shows its own text; an edit's label knows the edit it labels.
    if (auto* check = qobject_cast<QCheckBox*>(w)) EXPECT_TRUE(QString(c.name).endsWith(check->text()));
    else {
      // A label points to its buddy but the edit has no pointer back, so the page's labels are
      // searched for one that names this edit.
      bool labelled = false;
      for (QLabel* l : c.page->findChildren<QLabel*>()) labelled = labelled || l->buddy() == w;
      EXPECT_TRUE(labelled);
    }
  }
}

// The containers as assistive technology is given them: the sheet, its pane and its pages
// named, the tab bar named for what it is (not by its current tab), no Tab stop on the sheet
// itself, and no page telling the OK and Cancel its template keeps hidden and disabled.
TEST(AccessibleNames, TheSheetItsTabsAndItsPagesAreNamedAndHiddenButtonsUntold) {
  CQtFrontEnd frontEnd;
  CMyWnd wnd;
  wnd.show();
  QAccessibleInterface* sheet = QAccessible::queryAccessibleInterface(wnd.sheet);
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->text(QAccessible::Name), "pages");
  EXPECT_EQ(wnd.sheet->focusPolicy(), Qt::NoFocus);
  // Exactly TabFocus: the bar is reached with Tab but takes no focus from a click.
  EXPECT_EQ(wnd.sheet->tabBar()->focusPolicy(), Qt::TabFocus);
  QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(wnd.sheet->tabBar());
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
  EXPECT_EQ(tabs->text(QAccessible::Name), "page tabs");
  // Not an equality, because Qt's tab bar also reports its scroll buttons as children.
  EXPECT_GE(tabs->childCount(), wnd.sheet->count());  // its tabs are still there
  EXPECT_EQ(tabs->child(0)->text(QAccessible::Name), "What 2 Find/Replace?");
  for (CPage* page : std::initializer_list<CPage*>{wnd.whatPage, wnd.dropPage, wnd.startPage, wnd.reportPage}) {
    SCOPED_TRACE(page->Caption().toStdString());
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(page);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), page->Caption());
    // The parent of a page is the stacked pane inside the tab widget, not the tab widget itself.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(page->parentWidget())->text(QAccessible::Name), "shown page");
    QStringList told;
    for (int i = 0; i < a->childCount(); ++i) {
      told << a->child(i)->text(QAccessible::Name);
      // Leaving children out must shift both lookups alike, or child and indexOfChild would
      // disagree about the positions after a hidden button.
      EXPECT_EQ(a->indexOfChild(a->child(i)), i);
    }
    for (int id : {IDOK, IDCANCEL}) {
      // The buttons still exist as widgets, so the -1 below shows that they are withheld from
      // assistive technology, not that they are gone.
      ASSERT_NE(page->controls[id], nullptr);
      EXPECT_EQ(a->indexOfChild(QAccessible::queryAccessibleInterface(page->controls[id])), -1);
    }
    EXPECT_FALSE(told.contains("OK"));
    // Without this, a page that told no children at all would pass the check above.
    EXPECT_FALSE(told.isEmpty());
  }
}
