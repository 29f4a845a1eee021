// The core's message boxes as the desktop shows them: wide enough for their captions, and an
// empty caption empty on the screen too.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QFontMetrics>
#include <QWindow>

#include "box_answerer.h"
#include "qt_front_end.h"

// The core's own names, as its own code reads them.
using namespace qm;

using namespace qm::shell;
using qm::shell::test::BoxAnswerer;

TEST(MessageBoxes, EachBoxIsWideEnoughForItsCaptionAndAnEmptyOneStaysEmpty) {
  CQtFrontEnd frontEnd;
  BoxAnswerer boxes;
  struct Seen {
    QString caption;
    int width;
    QString platformTitle;
  };
  std::vector<Seen> seen;
  boxes.onBox = [&](const qm::shell::test::SeenBox& s) {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->windowTitle() == s.caption)
        seen.push_back({s.caption, box->width(), box->windowHandle() ? box->windowHandle()->title() : QString()});
  };
  const char* captions[] = {"QMend Message", "Message", "QM message", "Question", ""};
  for (const char* c : captions) qm::MessageBox("x", c, qm::Buttons::Ok);
  AskQuestion("y?");
  ASSERT_EQ(seen.size(), 6u);
  for (const Seen& s : seen) {
    SCOPED_TRACE(s.caption.toStdString());
    QFont bold = QApplication::font();
    bold.setBold(true);
    // The bold text and room for an icon and three title-bar buttons.
    EXPECT_GE(s.width, QFontMetrics(bold).horizontalAdvance(s.caption) + 100);
  }
  EXPECT_EQ(seen[4].caption, "");
  EXPECT_TRUE(seen[4].platformTitle.trimmed().isEmpty());
  EXPECT_NE(seen[4].platformTitle, QCoreApplication::applicationName());
  EXPECT_FALSE(seen[4].platformTitle.isEmpty());  // an empty one would take the program's name
}
