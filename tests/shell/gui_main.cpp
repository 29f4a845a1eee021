// One QApplication for every GUI test, with the application's own look.
#include <gtest/gtest.h>

#include <QApplication>

#include "app.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  qm::shell::SetupApplication(app);
  return RUN_ALL_TESTS();
}
