// The page "What 2 Find/Replace?" through its real widgets.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include "box_answerer.h"
#include "qt_front_end.h"
#include "what_page.h"

// The core's own names, as its own code reads them.
using namespace qm;

using namespace qm::shell;
using qm::shell::test::BoxAnswerer;

namespace {

// The host is a QDialog, not a plain widget, because a dialog has built-in Escape and Enter
// handling that the last test needs. Adding the page to the layout makes it a child of the window,
// which then deletes it, so the fixture has no delete of its own.
struct WhatPageFixture : ::testing::Test {
  CQtFrontEnd frontEnd;
  QDialog window;
  CMainPage1* page = new CMainPage1;
  WhatPageFixture() {
    auto* v = new QVBoxLayout(&window);
    v->addWidget(page);
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
  }
  QCheckBox* Check(int id) { return page->controls.Get<QCheckBox>(id); }
  // Replaces the whole text by key events. The explicit Delete matters for an empty text, where
  // keyClicks sends nothing and the old text would otherwise stay. Focus remains in the edit, so
  // the page's options still hold the former value until something else takes the focus.
  void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
  // Clicks near the left edge at mid-height, where a check box draws its indicator. The default
  // position is the widget's centre, which can miss the clickable part of a box stretched wider
  // than its label.
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
};

}  // namespace

TEST_F(WhatPageFixture, ShowsTheDefaults) {
  EXPECT_EQ(page->PatternEdit()->text(), "(qmend +is +)cool");
  EXPECT_EQ(page->ReplacementEdit()->text(), "$1the BEST");
  EXPECT_FALSE(page->ReplacementEdit()->isEnabled());
  EXPECT_TRUE(Check(IDC_WHAT_IGNORE_CASE)->isChecked());
  EXPECT_TRUE(Check(IDC_WHAT_SEARCH_ONLY)->isChecked());
  for (int id : {IDC_WHAT_IN_CONTENT, IDC_WHAT_IN_FILE_NAMES, IDC_WHAT_IN_DIR_NAMES, IDC_WHAT_WHOLE_WORD,
                 IDC_WHAT_MULTILINE, IDC_WHAT_DOT_ALL, IDC_WHAT_EXTENDED})
    EXPECT_FALSE(Check(id)->isChecked()) << id;
  // The alignment may carry vertical flags too, so only the horizontal bit is compared.
  EXPECT_EQ(page->PatternEdit()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(WhatPageFixture, EveryOptionBoxTakesItsVariableAtTheClick) {
  struct {
    int id;
    int CSearchOptions::*member;
  } boxes[] = {{IDC_WHAT_IGNORE_CASE, &CSearchOptions::ignoreCase},  {IDC_WHAT_MULTILINE, &CSearchOptions::multiline},
               {IDC_WHAT_DOT_ALL, &CSearchOptions::dotAll},          {IDC_WHAT_EXTENDED, &CSearchOptions::extended},
               {IDC_WHAT_IN_CONTENT, &CSearchOptions::inContent},    {IDC_WHAT_IN_FILE_NAMES, &CSearchOptions::inFileNames},
               {IDC_WHAT_IN_DIR_NAMES, &CSearchOptions::inDirNames}};
  for (auto& b : boxes) {
    // Reading the value first makes the check independent of the default: 1 must become 0, and 0
    // must become 1.
    const int before = page->options.*b.member;
    Click(Check(b.id));
    EXPECT_EQ(page->options.*b.member, 1 - before) << b.id;
  }
}

TEST_F(WhatPageFixture, WholeWordEditsThePatternText) {
  // Switching on wraps the pattern once, even if it is wrapped already or empty; switching off
  // strips \b or \B at the ends and leaves a bare "cat" alone.
  struct {
    const char* pattern;
    bool on;
    const char* expected;
  } cases[] = {
      {"cat", true, "\\bcat\\b"},   {"\\bcat\\b", false, "cat"}, {"\\bcat\\b", true, "\\bcat\\b"},
      {"\\Bcat\\B", false, "cat"}, {"", true, "\\b\\b"},         {"\\b", false, ""},
      {"cat", false, "cat"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    Type(page->PatternEdit(), c.pattern);
    // Starts from the opposite state so that the one click below ends in c.on. setChecked emits no
    // clicked signal, unlike the mouse click.
    Check(IDC_WHAT_WHOLE_WORD)->setChecked(!c.on);
    Click(Check(IDC_WHAT_WHOLE_WORD));  // the click moves the focus, which hands the typed text over
    ASSERT_EQ(Check(IDC_WHAT_WHOLE_WORD)->isChecked(), c.on);
    EXPECT_EQ(page->PatternEdit()->text(), c.expected);
    EXPECT_EQ(page->options.pattern, c.expected);
  }
}

TEST_F(WhatPageFixture, TestButtonReportsGroupsOrTheError) {
  struct {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"(qmend +is +)cool", "Regexp seems to be OK, number of groups: 1"},
      {"(a)(b(d))x", "Regexp seems to be OK, number of groups: 3"},
      {"(?:a)b", "Regexp seems to be OK, number of groups: 0"},
      {"a(", "Error in regexp!"},
      {"", "Regexp is empty!"},
  };
  BoxAnswerer boxes;
  auto* test = page->controls.Get<QPushButton>(IDC_WHAT_TEST);
  for (auto& c : cases) {
    Type(page->PatternEdit(), c.pattern);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().text, c.message);
    EXPECT_EQ(boxes.seen.back().caption, "QMend Message");
    EXPECT_EQ(boxes.seen.back().buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.seen.back().owner, page);
  }
  // One box per click: looking at the last box alone would not notice a click that opened two.
  EXPECT_EQ(boxes.seen.size(), std::size(cases));
}

TEST_F(WhatPageFixture, SearchOnlyDisablesTheReplacementButKeepsItsText) {
  Click(Check(IDC_WHAT_SEARCH_ONLY));
  EXPECT_EQ(page->options.searchOnly, 0);
  EXPECT_TRUE(page->ReplacementEdit()->isEnabled());
  Type(page->ReplacementEdit(), "X$1");
  // This click also takes the focus from the replacement edit, which hands "X$1" to the options
  // before the edit is disabled.
  Click(Check(IDC_WHAT_SEARCH_ONLY));
  EXPECT_FALSE(page->ReplacementEdit()->isEnabled());
  EXPECT_EQ(page->ReplacementEdit()->text(), "X$1");
  EXPECT_EQ(page->options.replacement, "X$1");
}

TEST_F(WhatPageFixture, EditsHandTheirTextOverOnFocusLoss) {
  Type(page->PatternEdit(), "abc+");
  EXPECT_EQ(page->options.pattern, "(qmend +is +)cool");  // still typing
  Check(IDC_WHAT_IGNORE_CASE)->setFocus();
  EXPECT_EQ(page->options.pattern, "abc+");
}

TEST_F(WhatPageFixture, EscapeAndEnterNeverCloseTheWindow) {
  page->PatternEdit()->setFocus();
  QTest::keyClick(page->PatternEdit(), Qt::Key_Escape);
  QTest::keyClick(page->PatternEdit(), Qt::Key_Return);
  QTest::keyClick(Check(IDC_WHAT_IGNORE_CASE), Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
  // Zero is also the result of a rejected dialog, so this catches only an accept; the visibility
  // check catches Escape.
  EXPECT_EQ(window.result(), 0);
}
