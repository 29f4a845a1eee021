// The dialog templates as data, the unit conversion, and the widgets built from them: every
// text must fit its control whole at the font actually used.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>
#include <tuple>

#include "dialog_template.h"

using namespace qm::shell;

namespace {
// The load and fit tests go through this list alone, so a template left out of it is not checked
// by them.
const int kTemplates[] = {IDD_MAIN_WINDOW, IDD_ABOUT, IDD_SETTINGS, IDD_WHAT, IDD_START, IDD_REPORT, IDD_FILES};
}

TEST(Templates, EveryTemplateLoadsWithKnownKindsAndPlacedControls) {
  const QStringList kinds = {"button", "defbutton", "checkbox", "edit", "static", "group", "listbox", "progress", "link"};
  for (int id : kTemplates) {
    SCOPED_TRACE(id);
    const CDialogTemplate t = CDialogTemplate::Load(id);
    EXPECT_EQ(t.id, id);
    EXPECT_GT(t.width, 0);
    EXPECT_GT(t.height, 0);
    // Without this an empty template would pass, as the loop below would have nothing to check.
    ASSERT_FALSE(t.controls.empty());
    for (const auto& c : t.controls) {
      SCOPED_TRACE(c.text.toStdString());
      EXPECT_TRUE(kinds.contains(c.kind)) << c.kind.toStdString();
      EXPECT_GT(c.w, 0);
      EXPECT_GT(c.h, 0);
      // A hidden control may lie outside the dialog. The others may pass its edge by one unit: in
      // a width of 301, x 200 with w 102 ends at 302 and is accepted.
      if (!c.Has("hidden")) {
        EXPECT_LE(c.x + c.w, t.width + 1);
        EXPECT_LE(c.y + c.h, t.height + 1);
      }
    }
  }
  // An unknown id gives a template without controls, not a failure.
  EXPECT_TRUE(CDialogTemplate::Load(4242).controls.empty());
}

// The code and the tests find controls by these names alone: a name with the wrong number would
// wire a handler to another control of the same template, or find nothing.
TEST(Templates, EveryNamedControlIsInItsTemplateOfItsKindAndText) {
  // The key is the pair of template and id, since IDOK occurs in several templates and is a plain
  // button in the settings but the default one elsewhere. An empty text is compared too, so an
  // edit given an initial text in its template fails here.
  struct Named {
    int templateId, id;
    const char* kind;
    const char* text;
  } named[] = {
      {IDD_MAIN_WINDOW, IDOK, "defbutton", "OK"},
      {IDD_MAIN_WINDOW, IDC_MAIN_CONFIG, "button", "Config"},
      {IDD_MAIN_WINDOW, IDC_MAIN_ABOUT, "button", "About"},
      {IDD_MAIN_WINDOW, IDC_MAIN_PROGRESS, "progress", ""},
      {IDD_ABOUT, IDOK, "defbutton", "OK"},
      {IDD_ABOUT, IDC_ABOUT_TITLE, "static", ""},
      {IDD_ABOUT, IDC_ABOUT_LIBRARY_LINK, "link", "here"},
      {IDD_ABOUT, IDC_ABOUT_MAIL_LINK, "link", ""},
      {IDD_SETTINGS, IDOK, "button", "OK"},
      {IDD_SETTINGS, IDCANCEL, "button", "Cancel"},
      {IDD_SETTINGS, IDC_SETTINGS_BUFFER_SIZE, "edit", ""},
      {IDD_SETTINGS, IDC_SETTINGS_OVERLAP, "edit", ""},
      {IDD_WHAT, IDC_WHAT_IGNORE_CASE, "checkbox", "\\i  Ignore case"},
      {IDD_WHAT, IDC_WHAT_MULTILINE, "checkbox", "\\m  Multiline: ^ and $ means also line begin and line end"},
      {IDD_WHAT, IDC_WHAT_DOT_ALL, "checkbox", "\\s  Point(.) includes \\n"},
      {IDD_WHAT, IDC_WHAT_EXTENDED, "checkbox", "\\x  Extended: whitespaces are ignored and #comment is possible"},
      {IDD_WHAT, IDC_WHAT_WHOLE_WORD, "checkbox", "whole word in content"},
      {IDD_WHAT, IDC_WHAT_PATTERN, "edit", ""},
      {IDD_WHAT, IDC_WHAT_TEST, "button", "Test regexp!"},
      {IDD_WHAT, IDC_WHAT_SEARCH_ONLY, "checkbox", "Search only! (no replace)"},
      {IDD_WHAT, IDC_WHAT_REPLACEMENT, "edit", ""},
      {IDD_WHAT, IDC_WHAT_IN_CONTENT, "checkbox", "Search/replace in file content"},
      {IDD_WHAT, IDC_WHAT_IN_FILE_NAMES, "checkbox", "Search/replace in file names"},
      {IDD_WHAT, IDC_WHAT_IN_DIR_NAMES, "checkbox", "Search/replace in dir names"},
      {IDD_START, IDC_START_GO, "button", "Search/Replace!"},
      {IDD_START, IDC_START_SKIP_WORD, "button", "Skip this word"},
      {IDD_START, IDC_START_SKIP_FILE, "button", "Skip this file"},
      {IDD_START, IDC_START_CANCEL, "button", "Cancel! (skip all)"},
      {IDD_START, IDC_START_PROCESS_ALL, "checkbox", "Process all !"},
      {IDD_START, IDC_START_TOTAL, "edit", ""},
      {IDD_START, IDC_START_ITEM, "edit", ""},
      {IDD_START, IDC_START_CONTEXT, "edit", ""},
      {IDD_REPORT, IDC_REPORT_LIST, "listbox", ""},
      {IDD_FILES, IDC_FILES_LIST, "listbox", ""},
      {IDD_FILES, IDC_FILES_ALWAYS_ON_TOP, "checkbox", "Always on top"},
      {IDD_FILES, IDC_FILES_EMPTY, "button", "Empty!"},
      {IDD_FILES, IDC_FILES_WIPE, "button", "Wipe!"},
      {IDD_FILES, IDC_FILES_DROPPED_COUNT, "edit", ""},
      {IDD_FILES, IDC_FILES_DIR_COUNT, "edit", ""},
      {IDD_FILES, IDC_FILES_FILE_COUNT, "edit", ""},
      {IDD_FILES, IDC_FILES_DEPTH, "edit", ""},
      {IDD_FILES, IDC_FILES_FOR_DIRS, "checkbox", "dirs"},
      {IDD_FILES, IDC_FILES_FOR_FILES, "checkbox", "files"},
      {IDD_FILES, IDC_FILES_EXPAND, "defbutton", "Expand!"},
      {IDD_FILES, IDC_FILES_NAME_FILTER, "edit", ""},
      {IDD_FILES, IDC_FILES_NAME_IGNORE_CASE, "checkbox", "ignore case"},
      {IDD_FILES, IDC_FILES_NAME_WHOLE_WORD, "checkbox", "whole word"},
      {IDD_FILES, IDC_FILES_EXT_FILTER, "edit", ""},
      {IDD_FILES, IDC_FILES_EXT_IGNORE_CASE, "checkbox", "ignore case"},
      {IDD_FILES, IDC_FILES_EXT_WHOLE_WORD, "checkbox", "whole word"},
  };
  for (const Named& n : named) {
    SCOPED_TRACE(testing::Message() << n.templateId << "/" << n.id);
    const CDialogTemplate t = CDialogTemplate::Load(n.templateId);
    const CControlTemplate* c = t.Find(n.id);
    // A missing control ends the test here, before the null pointer is used. The rows after it are
    // then not checked.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind.toStdString(), n.kind);
    EXPECT_EQ(c->text.toStdString(), n.text);
  }
  // The two patterns' boxes, alike in kind and text, are told apart by their row: each stands
  // beside its own edit.
  const CDialogTemplate files = CDialogTemplate::Load(IDD_FILES);
  for (auto [edit, ignoreCase, wholeWord] : {std::tuple{IDC_FILES_NAME_FILTER, IDC_FILES_NAME_IGNORE_CASE,
                                                        IDC_FILES_NAME_WHOLE_WORD},
                                             std::tuple{IDC_FILES_EXT_FILTER, IDC_FILES_EXT_IGNORE_CASE,
                                                        IDC_FILES_EXT_WHOLE_WORD}}) {
    // These lookups need no null check: each of the six ids has a row in the table above, and a
    // missing one would have ended the test there.
    const CControlTemplate* e = files.Find(edit);
    for (int box : {ignoreCase, wholeWord}) {
      const CControlTemplate* b = files.Find(box);
      // Two spans overlap when each starts before the other ends. With an edit at y 10, height 12,
      // a box at y 12, height 10 passes (12 < 22 and 10 < 22), while one at y 30 belongs to
      // another row. Swapped ids are caught this way.
      EXPECT_TRUE(b->y < e->y + e->h && e->y < b->y + b->h) << box;
    }
  }
}

TEST(Templates, WhatPageListsItsControlsInTabOrder) {
  const CDialogTemplate t = CDialogTemplate::Load(IDD_WHAT);
  std::vector<int> ids;
  // The template also holds a hidden IDOK, which the id limit leaves out. The order of the
  // controls in the template is the order in which Tab visits them.
  for (const auto& c : t.controls)
    if (c.id > 2) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int>{IDC_WHAT_IGNORE_CASE, IDC_WHAT_MULTILINE, IDC_WHAT_DOT_ALL, IDC_WHAT_EXTENDED,
                                    IDC_WHAT_WHOLE_WORD, IDC_WHAT_PATTERN, IDC_WHAT_TEST, IDC_WHAT_SEARCH_ONLY,
                                    IDC_WHAT_REPLACEMENT, IDC_WHAT_IN_CONTENT, IDC_WHAT_IN_FILE_NAMES,
                                    IDC_WHAT_IN_DIR_NAMES}));
  EXPECT_EQ(t.Find(IDC_WHAT_MULTILINE)->text, "\\m  Multiline: ^ and $ means also line begin and line end");
  EXPECT_EQ(t.Find(IDC_WHAT_DOT_ALL)->text, "\\s  Point(.) includes \\n");
  // The replacement starts disabled from the template itself, which is why Tab passes over it when
  // the page is first shown.
  EXPECT_TRUE(t.Find(IDC_WHAT_REPLACEMENT)->Has("disabled"));
}

TEST(DialogUnits, QuarterAverageWidthAndEighthHeightRounded) {
  QFont f = DialogFont();
  // The explicit factor 1.0 switches the widening off, so the plain conversion can be checked by
  // itself.
  CDialogUnits du(f, 1.0);
  QFontMetrics fm(f);
  // 52 letters divided by 26 give twice the average width, and adding 1 before halving rounds it:
  // a total of 390 gives 15, then 16 / 2 = 8, where the true average is 7.5.
  const int avg = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  EXPECT_EQ(du.baseX(), avg);
  EXPECT_EQ(du.baseY(), fm.height());
  EXPECT_EQ(du.X(4), du.baseX());
  EXPECT_EQ(du.Y(8), du.baseY());
  EXPECT_EQ(du.X(0), 0);
  for (int v : {1, 3, 10, 57, 358}) {
    // Adding half the divisor rounds to the nearest pixel. With a base of 7, 10 units are 72 / 4 =
    // 18 (17.5 exactly) and 3 units are 23 / 4 = 5 (5.25). Heights do the same with 4 and 8.
    EXPECT_EQ(du.X(v), (v * du.baseX() + 2) / 4) << v;
    EXPECT_EQ(du.Y(v), (v * du.baseY() + 4) / 8) << v;
  }
  // A bigger font gives bigger units: the proportions follow the font.
  QFont big = f;
  big.setPointSize(f.pointSize() * 2);
  EXPECT_GT(CDialogUnits(big, 1.0).baseY(), du.baseY());
  // The common widening for this font is the smallest that lets every text fit.
  const double fit = FitFactor(f);
  EXPECT_GE(fit, 1.0);
  EXPECT_LT(fit, 1.5);
  // Without a factor the constructor takes the one FitFactor finds for the font.
  CDialogUnits fitted(f);
  EXPECT_EQ(fitted.fitX(), fit);
  // The widening goes in before the single rounding: with a base of 7 and a factor of 1.0625, 400
  // units are 743.75, so 744 pixels. Both directions use the same factor, which keeps the
  // proportions.
  EXPECT_EQ(fitted.X(400), int(std::lround(400 * du.baseX() * fit / 4)));
  EXPECT_EQ(fitted.Y(800), int(std::lround(800 * du.baseY() * fit / 8)));
  // At 1.0 nothing was widened, so there is no smaller factor to try.
  if (fit > 1.0) {
    bool allFit = true;
    // One step of 1/32 less, such as 1.03125 for 1.0625, must fail in at least one template. As
    // the factor is shared, a single text that is too wide settles it for all windows.
    for (int id : TemplateIds()) allFit = allFit && TextsFit(CDialogTemplate::Load(id), CDialogUnits(f, fit - 1.0 / 32));
    EXPECT_FALSE(allFit);
  }
}

TEST(Templates, BuiltWidgetsSitWhereTheTemplateSaysAndGroupsStayBeneath) {
  QWidget parent;
  const CDialogTemplate t = CDialogTemplate::Load(IDD_WHAT);
  CBuiltControls built = BuildControls(t, &parent);
  // Built with the default factor, as the widgets are. With 1.0 the rectangles below would differ
  // wherever the font needs widening.
  CDialogUnits du(DialogFont());
  // 301 by 207 is the template's size in dialog units, not pixels.
  EXPECT_EQ(parent.size(), QSize(du.X(301), du.Y(207)));
  for (const auto& c : t.controls) {
    // Controls with a negative id cannot be looked up by it, so their places are not checked here.
    if (c.id < 0) continue;
    QWidget* w = built[c.id];
    ASSERT_NE(w, nullptr) << c.id;
    // The object name is "c" and the id, so control 1017 is "c1017".
    EXPECT_EQ(w->objectName(), QString("c%1").arg(c.id));
    EXPECT_EQ(w->geometry(), du.Rect(c.x, c.y, c.w, c.h)) << c.id;
  }
  // The check boxes inside "Where 2 Find/Replace?" get the clicks, not the frame.
  QWidget* inContent = built[IDC_WHAT_IN_CONTENT];
  // childAt gives the uppermost child at a point. A group box stacked above its check boxes would
  // be returned here and would take their clicks.
  EXPECT_EQ(parent.childAt(inContent->geometry().center()), inContent);
  EXPECT_FALSE(built[IDC_WHAT_REPLACEMENT]->isEnabled());
  // isHidden rather than isVisible: the parent is never shown, so no child is visible, but only
  // those hidden explicitly count as hidden.
  EXPECT_TRUE(built[IDOK]->isHidden());
}

// Every text of every window is shown whole: labels wrap within their height, and check boxes
// and buttons are wide enough for their text.
TEST(Templates, EveryTextFitsItsControl) {
  for (int id : kTemplates) {
    SCOPED_TRACE(id);
    QWidget parent;
    const CDialogTemplate t = CDialogTemplate::Load(id);
    CBuiltControls built = BuildControls(t, &parent);
    std::vector<QWidget*> all;
    for (auto& [cid, w] : built.byId) all.push_back(w);
    // Widgets kept apart from the id map carry texts too, so both collections are checked.
    all.insert(all.end(), built.statics.begin(), built.statics.end());
    for (QWidget* w : all) {
      if (w->isHidden()) continue;
      if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
        SCOPED_TRACE(l->text().toStdString());
        // A wrapping label is limited by its height at the given width, with a pixel of tolerance;
        // any other must fit on one line. Wrapping breaks only between words, so a long word needs
        // a check of its own.
        if (l->wordWrap()) {
          EXPECT_LE(l->heightForWidth(l->width()), l->height() + 1);
          // No single word is wider than the label.
          for (const QString& word : l->text().split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            EXPECT_LE(l->fontMetrics().horizontalAdvance(word), l->width());
        } else {
          EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width());
        }
      }
      if (auto* c = qobject_cast<QCheckBox*>(w)) {
        SCOPED_TRACE(c->text().toStdString());
        // The size hint counts the tick box and its gap along with the text, so measuring the text
        // alone would pass a control that is too narrow.
        EXPECT_LE(c->sizeHint().width(), c->width() + 1);
      }
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        SCOPED_TRACE(b->text().toStdString());
        // Only the first line of a button's text is measured, with 6 pixels kept for the border: a
        // text of 50 needs a button of at least 56.
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text().section('\n', 0, 0)) + 6, b->width());
      }
      if (auto* g = qobject_cast<QGroupBox*>(w)) {
        // The title is drawn into the frame's top line, so it needs some of the frame left beside
        // it, here 8 pixels in all.
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()) + 8, g->width());
      }
    }
  }
}
