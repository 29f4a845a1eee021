// The program started where no display can be had: a message that says so and names the
// terminal program, status 2, never Qt's abort.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

TEST(Startup, WithoutAUsableDisplayTheProgramSaysSoAndEndsWithStatus2) {
  struct Case {
    const char* name;
    const char* display;  // null: unset
  } cases[] = {{"no display", nullptr}, {"a display nobody serves", ":97"}, {"a malformed display", "nohost:x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* v : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(v);
    if (c.display) env.insert("DISPLAY", c.display);
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QUILLMEND_PATH, {});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 2) << err.toStdString();
    EXPECT_TRUE(err.startsWith("quillmend: no display")) << err.toStdString();
    EXPECT_TRUE(err.contains("qmend --help")) << err.toStdString();
    EXPECT_FALSE(err.contains("Reinstalling")) << err.toStdString();
  }
}
