// Windows larger than the screen: the factor that makes them fit, and the program itself on a
// 1280x1024 screen at scale 2, where the main window would otherwise stand over the edge.
#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>

#include "screen_fit.h"
#include "support/temp_dir.h"

using namespace qm::shell;

TEST(ScreenFit, ShrinksJustEnoughAndOnlyWhenTheWindowWithItsFrameDoesNotFit) {
  struct Case {
    QSize window, available;
    double shrink;
  } cases[] = {
      {{705, 486}, {1280, 1000}, 1.0},              // fits with room to spare
      {{705, 486}, {705 + kFrameAcross, 486 + kFrameDown}, 1.0},  // fits exactly, frame included
      {{705, 486}, {704 + kFrameAcross, 486 + kFrameDown}, 0.99}, // one pixel too wide
      {{705, 486}, {640, 500}, 0.89},               // 640 / 713: the width decides
      {{705, 486}, {1280, 259}, 0.50},              // 259 / 518: the height decides
      {{705, 486}, {0, 0}, 1.0},                    // no screen size known: leave it alone
      {{0, 0}, {640, 480}, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width() << "x" << c.window.height() << " on "
                                    << c.available.width() << "x" << c.available.height());
    const double shrink = ShrinkToFit(c.window, c.available);
    EXPECT_DOUBLE_EQ(shrink, c.shrink);
    // Whatever the shrink, the window with its frame, both shrunk, lies within the area.
    if (shrink < 1.0) {
      EXPECT_LE((c.window.width() + kFrameAcross) * shrink, c.available.width());
      EXPECT_LE((c.window.height() + kFrameDown) * shrink, c.available.height());
    }
  }
  // The new factor builds on the current one, and a second start never scales again.
  EXPECT_DOUBLE_EQ(FittingScaleFactor(2.0, {705, 486}, {640, 500}, false), 2.0 * 0.89);
  EXPECT_DOUBLE_EQ(FittingScaleFactor(0.0, {705, 486}, {640, 500}, false), 0.89);
  EXPECT_EQ(FittingScaleFactor(2.0, {705, 486}, {640, 500}, true), 0.0);
  EXPECT_EQ(FittingScaleFactor(1.0, {705, 486}, {1280, 1000}, false), 0.0);
}

namespace {
// The main window as the program pictures it on a 1280x1024 offscreen screen at `scale`.
QImage MainWindowAtScale(const qm::test::TempDir& dir, const char* scale) {
  const std::string config = dir / "screen.json";
  qm::test::WriteFile(config,
                      R"({"screens": [{"name": "s", "x": 0, "y": 0, "width": 1280, "height": 1024, "dpi": 96, "dpr": 1}]})");
  const std::string shots = dir / scale;
  qm::test::MakeDir(shots);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", QString::fromStdString("offscreen:configfile=" + config));
  env.insert("QT_SCALE_FACTOR", scale);
  env.insert("QM_SCREENSHOTS", QString::fromStdString(shots));
  env.remove("QM_SCALED_TO_FIT");
  QProcess p;
  p.setProcessEnvironment(env);
  p.start(QUILLMEND_SCREENSHOTS_PATH, {});
  if (!p.waitForFinished(25000)) {
    p.kill();
    p.waitForFinished();
    ADD_FAILURE() << "the program did not end";
  }
  return QImage(QString::fromStdString(shots + "/main_what.png"));
}
}  // namespace

TEST(ScreenFit, AtScale2OnA1280x1024ScreenTheMainWindowIsScaledDownToFitKeepingItsProportions) {
  qm::test::TempDir dir;
  const QImage one = MainWindowAtScale(dir, "1");
  const QImage two = MainWindowAtScale(dir, "2");
  ASSERT_FALSE(one.isNull());
  ASSERT_FALSE(two.isNull());
  // At scale 1 it fits as it is; twice that size would not.
  ASSERT_GT(2 * one.width() + 2 * kFrameAcross, 1280);
  // At scale 2 it fits the screen with its frame, and is still much larger than at scale 1.
  EXPECT_LE(two.width() + 2 * kFrameAcross, 1280);
  EXPECT_LE(two.height() + 2 * kFrameDown, 1024);
  EXPECT_GT(two.width(), one.width() * 3 / 2);
  const double ratioOne = double(one.width()) / one.height(), ratioTwo = double(two.width()) / two.height();
  EXPECT_NEAR(ratioTwo, ratioOne, 0.02);
}
