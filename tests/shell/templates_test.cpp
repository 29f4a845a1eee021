// The dialog templates as data, the unit conversion, and the widgets built from them: every
// text must fit its control whole at the font actually used.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <cmath>

#include "dialog_template.h"

using namespace qm::shell;

namespace {
const int kTemplates[] = {130, 132, 137, 139, 140, 141, 5003};
}

TEST(Templates, EveryTemplateLoadsWithKnownKindsAndPlacedControls) {
  const QStringList kinds = {"button", "defbutton", "checkbox", "edit", "static", "group", "listbox", "progress", "link"};
  for (int id : kTemplates) {
    SCOPED_TRACE(id);
    const CDialogTemplate t = CDialogTemplate::Load(id);
    EXPECT_EQ(t.id, id);
    EXPECT_GT(t.width, 0);
    EXPECT_GT(t.height, 0);
    ASSERT_FALSE(t.controls.empty());
    for (const auto& c : t.controls) {
      SCOPED_TRACE(c.text.toStdString());
      EXPECT_TRUE(kinds.contains(c.kind)) << c.kind.toStdString();
      EXPECT_GT(c.w, 0);
      EXPECT_GT(c.h, 0);
      if (!c.Has("hidden")) {
        EXPECT_LE(c.x + c.w, t.width + 1);
        EXPECT_LE(c.y + c.h, t.height + 1);
      }
    }
  }
  EXPECT_TRUE(CDialogTemplate::Load(4242).controls.empty());
}

TEST(Templates, WhatPageListsItsControlsInTabOrder) {
  const CDialogTemplate t = CDialogTemplate::Load(139);
  std::vector<int> ids;
  for (const auto& c : t.controls)
    if (c.id > 2) ids.push_back(c.id);
  EXPECT_EQ(ids, (std::vector<int>{1016, 1021, 1022, 1023, 1020, 1013, 1031, 1015, 1014, 1017, 1018, 1019}));
  EXPECT_EQ(t.Find(1021)->text, "\\m  Multiline: ^ and $ means also line begin and line end");
  EXPECT_EQ(t.Find(1022)->text, "\\s  Point(.) includes \\n");
  EXPECT_TRUE(t.Find(1014)->Has("disabled"));
}

TEST(DialogUnits, QuarterAverageWidthAndEighthHeightRounded) {
  QFont f = DialogFont();
  CDialogUnits du(f, 1.0);
  QFontMetrics fm(f);
  const int avg = (fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 26 + 1) / 2;
  EXPECT_EQ(du.baseX(), avg);
  EXPECT_EQ(du.baseY(), fm.height());
  EXPECT_EQ(du.X(4), du.baseX());
  EXPECT_EQ(du.Y(8), du.baseY());
  EXPECT_EQ(du.X(0), 0);
  for (int v : {1, 3, 10, 57, 358}) {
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
  CDialogUnits fitted(f);
  EXPECT_EQ(fitted.fitX(), fit);
  EXPECT_EQ(fitted.X(400), int(std::lround(400 * du.baseX() * fit / 4)));
  EXPECT_EQ(fitted.Y(800), int(std::lround(800 * du.baseY() * fit / 8)));
  if (fit > 1.0) {
    bool allFit = true;
    for (int id : TemplateIds()) allFit = allFit && TextsFit(CDialogTemplate::Load(id), CDialogUnits(f, fit - 1.0 / 32));
    EXPECT_FALSE(allFit);
  }
}

TEST(Templates, BuiltWidgetsSitWhereTheTemplateSaysAndGroupsStayBeneath) {
  QWidget parent;
  const CDialogTemplate t = CDialogTemplate::Load(139);
  CBuiltControls built = BuildControls(t, &parent);
  CDialogUnits du(DialogFont());
  EXPECT_EQ(parent.size(), QSize(du.X(301), du.Y(207)));
  for (const auto& c : t.controls) {
    if (c.id < 0) continue;
    QWidget* w = built[c.id];
    ASSERT_NE(w, nullptr) << c.id;
    EXPECT_EQ(w->objectName(), QString("c%1").arg(c.id));
    EXPECT_EQ(w->geometry(), du.Rect(c.x, c.y, c.w, c.h)) << c.id;
  }
  // The check boxes inside "Where 2 Find/Replace?" get the clicks, not the frame.
  QWidget* inContent = built[1017];
  EXPECT_EQ(parent.childAt(inContent->geometry().center()), inContent);
  EXPECT_FALSE(built[1014]->isEnabled());
  EXPECT_TRUE(built[1]->isHidden());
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
    all.insert(all.end(), built.statics.begin(), built.statics.end());
    for (QWidget* w : all) {
      if (w->isHidden()) continue;
      if (auto* l = qobject_cast<QLabel*>(w); l && !l->text().isEmpty()) {
        SCOPED_TRACE(l->text().toStdString());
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
        EXPECT_LE(c->sizeHint().width(), c->width() + 1);
      }
      if (auto* b = qobject_cast<QPushButton*>(w)) {
        SCOPED_TRACE(b->text().toStdString());
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text().section('\n', 0, 0)) + 6, b->width());
      }
      if (auto* g = qobject_cast<QGroupBox*>(w)) {
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()) + 8, g->width());
      }
    }
  }
}
