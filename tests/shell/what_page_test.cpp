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

using namespace qm::shell;
using qm::shell::test::BoxAnswerer;

namespace {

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
  void Type(QLineEdit* e, const QString& text) {
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    QTest::keyClicks(e, text);
  }
  void Click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2)); }
};

}  // namespace

TEST_F(WhatPageFixture, ShowsTheDefaults) {
  EXPECT_EQ(page->PatternEdit()->text(), "(qmend +is +)cool");
  EXPECT_EQ(page->ReplacementEdit()->text(), "$1the BEST");
  EXPECT_FALSE(page->ReplacementEdit()->isEnabled());
  EXPECT_TRUE(Check(1016)->isChecked());
  EXPECT_TRUE(Check(1015)->isChecked());
  for (int id : {1017, 1018, 1019, 1020, 1021, 1022, 1023}) EXPECT_FALSE(Check(id)->isChecked()) << id;
  EXPECT_EQ(page->PatternEdit()->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

TEST_F(WhatPageFixture, EveryOptionBoxTakesItsVariableAtTheClick) {
  struct {
    int id;
    int CSearchOptions::*member;
  } boxes[] = {{1016, &CSearchOptions::ignoreCase}, {1021, &CSearchOptions::multiline},
               {1022, &CSearchOptions::dotAll},     {1023, &CSearchOptions::extended},
               {1017, &CSearchOptions::inContent},  {1018, &CSearchOptions::inFileNames},
               {1019, &CSearchOptions::inDirNames}};
  for (auto& b : boxes) {
    const int before = page->options.*b.member;
    Click(Check(b.id));
    EXPECT_EQ(page->options.*b.member, 1 - before) << b.id;
  }
}

TEST_F(WhatPageFixture, WholeWordEditsThePatternText) {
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
    Check(1020)->setChecked(!c.on);
    Click(Check(1020));  // the click moves the focus, which hands the typed text over
    ASSERT_EQ(Check(1020)->isChecked(), c.on);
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
  auto* test = page->controls.Get<QPushButton>(1031);
  for (auto& c : cases) {
    Type(page->PatternEdit(), c.pattern);
    QTest::mouseClick(test, Qt::LeftButton);
    ASSERT_FALSE(boxes.seen.empty());
    EXPECT_EQ(boxes.seen.back().text, c.message);
    EXPECT_EQ(boxes.seen.back().caption, "QMend Message");
    EXPECT_EQ(boxes.seen.back().buttons, QMessageBox::Ok);
    EXPECT_EQ(boxes.seen.back().owner, page);
  }
  EXPECT_EQ(boxes.seen.size(), std::size(cases));
}

TEST_F(WhatPageFixture, SearchOnlyDisablesTheReplacementButKeepsItsText) {
  Click(Check(1015));
  EXPECT_EQ(page->options.searchOnly, 0);
  EXPECT_TRUE(page->ReplacementEdit()->isEnabled());
  Type(page->ReplacementEdit(), "X$1");
  Click(Check(1015));
  EXPECT_FALSE(page->ReplacementEdit()->isEnabled());
  EXPECT_EQ(page->ReplacementEdit()->text(), "X$1");
  EXPECT_EQ(page->options.replacement, "X$1");
}

TEST_F(WhatPageFixture, EditsHandTheirTextOverOnFocusLoss) {
  Type(page->PatternEdit(), "abc+");
  EXPECT_EQ(page->options.pattern, "(qmend +is +)cool");  // still typing
  Check(1016)->setFocus();
  EXPECT_EQ(page->options.pattern, "abc+");
}

TEST_F(WhatPageFixture, EscapeAndEnterNeverCloseTheWindow) {
  page->PatternEdit()->setFocus();
  QTest::keyClick(page->PatternEdit(), Qt::Key_Escape);
  QTest::keyClick(page->PatternEdit(), Qt::Key_Return);
  QTest::keyClick(Check(1016), Qt::Key_Escape);
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.result(), 0);
}
