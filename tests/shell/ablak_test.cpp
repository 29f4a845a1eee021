// The dialog base: placement of a modal run, the title, and controls kept at the edges.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "ablak.h"

using namespace qm::shell;

namespace {
// A dialog with an OK and a Cancel button, as a template with both would give.
struct TwoButtons : CAblak {
  QPushButton* ok = new QPushButton("OK", this);
  QPushButton* cancel = new QPushButton("Cancel", this);
  TwoButtons() : CAblak(0) {
    // Named by id, so that a lookup through ControlName finds the buttons.
    ok->setObjectName(ControlName(IDOK));
    cancel->setObjectName(ControlName(IDCANCEL));
    connect(ok, &QPushButton::clicked, this, &CAblak::accept);
    connect(cancel, &QPushButton::clicked, this, &CAblak::reject);
    // With no size limits left, the resize here and the ones in the tests take effect as given.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(200, 100);
  }
};
}  // namespace

TEST(Ablak, RunModalPlacesSizesAndTitlesTheWindow) {
  TwoButtons d;
  // Fires once RunModal's event loop runs, so the checks see the open window; the click then ends
  // the run.
  QTimer::singleShot(0, &d, [&] {
    EXPECT_EQ(d.pos(), QPoint(10, 20));
    EXPECT_EQ(d.size(), QSize(300, 200));
    EXPECT_EQ(d.windowTitle(), "Placed");
    EXPECT_EQ(d.RunModal("again", 0, 0, 0, 0), 0);  // already open
    QTest::mouseClick(d.ok, Qt::LeftButton);
  });
  EXPECT_EQ(d.RunModal("Placed", 300, 200, 10, 20), 1);
  EXPECT_TRUE(d.isModal);
}

TEST(Ablak, ANegativePlaceCentresAndNoSizeKeepsTheTemplatesSize) {
  TwoButtons d;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  QTimer::singleShot(0, &d, [&] {
    EXPECT_EQ(d.size(), QSize(200, 100));
    // Half of the 200x100 window is taken off the middle: on an 800x600 screen it sits at (300,
    // 250).
    EXPECT_EQ(d.pos(), QPoint(screen.width() / 2 - 100, screen.height() / 2 - 50));
    QTest::mouseClick(d.cancel, Qt::LeftButton);
  });
  // One negative coordinate is enough to centre, so y = 5 is dropped, and a width of 0 drops the
  // height of 50 too. The 2 tells the Cancel button from the close box, which gives 0.
  EXPECT_EQ(d.RunModal("", 0, 50, -1, 5), 2);
  EXPECT_EQ(d.placeX, -1);
  EXPECT_EQ(d.placeY, -1);
  EXPECT_EQ(d.placeWidth, 0);
}

TEST(Ablak, OkAndCancelStayInTheTopRightCornerAlsoAfterAResize) {
  TwoButtons d;
  d.show();
  d.ApplyLayout(0, 0);
  EXPECT_EQ(d.ok->geometry(), QRect(200 - 40, 0, 40, 20));
  EXPECT_EQ(d.cancel->geometry(), QRect(200 - 40, 20, 40, 20));
  // The resize alone moves the buttons, without another ApplyLayout: their left edge goes from 160
  // to 280.
  d.resize(320, 150);
  EXPECT_EQ(d.ok->geometry(), QRect(320 - 40, 0, 40, 20));
  EXPECT_EQ(d.cancel->geometry(), QRect(320 - 40, 20, 40, 20));
  EXPECT_FALSE(d.AddLayoutItem(IDOK));  // each control once
  EXPECT_TRUE(d.AddLayoutItem(77));
  EXPECT_FALSE(d.ApplyLayout(0, 0));  // control 77 does not exist
}

TEST(Ablak, ThePlainModalRunShowsNothingAndTheCloseBoxEndsWithZero) {
  TwoButtons d;
  // No timer is queued here, so exec has to return by itself.
  EXPECT_EQ(d.exec(), IDCANCEL);
  EXPECT_FALSE(d.isVisible());
  QTimer::singleShot(0, &d, [&] { d.close(); });
  EXPECT_EQ(d.RunModal("", 0, 0, -1, -1), 0);
}
