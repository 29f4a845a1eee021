#include "desktop_main.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app.h"
#include "items/wipe.h"
#include "my_wnd.h"
#include "qt_front_end.h"
#include "screen_fit.h"

namespace {
// Qt ends the program (abort, status 134) when its platform cannot open the display, and blames
// the installation. While the application starts, its messages are held back; a fatal one is
// answered with what happened and what to do instead, and status 2.
QtMessageHandler previousHandler = nullptr;
struct HeldMessage {
  QtMsgType type;
  QString text;
};
std::vector<HeldMessage>& Held() {
  static std::vector<HeldMessage> held;
  return held;
}

void StartupHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    Held().push_back({type, (context.category && std::strcmp(context.category, "default") != 0
                                 ? QString::fromLatin1(context.category) + QStringLiteral(": ")
                                 : QString()) + text});
    return;
  }
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const char* name = "WAYLAND_DISPLAY";
  if (!display || !*display) {
    display = std::getenv("DISPLAY");
    name = "DISPLAY";
  }
  std::fprintf(stderr, "quillmend: no display could be opened (%s=%s", name, display ? display : "");
  if (!Held().empty()) std::fprintf(stderr, ": %s", Held().front().text.toLocal8Bit().constData());
  std::fprintf(stderr,
               ").\n"
               "Check DISPLAY (or WAYLAND_DISPLAY), or use the terminal program, which does the same work: "
               "qmend --help\n");
  std::fflush(stderr);
  std::_Exit(2);
}

// Started: what was held back goes out as usual.
void ReleaseMessages() {
  qInstallMessageHandler(previousHandler);
  for (const HeldMessage& m : Held()) {
    const QByteArray t = m.text.toLocal8Bit();
    switch (m.type) {
      case QtDebugMsg: qDebug("%s", t.constData()); break;
      case QtInfoMsg: qInfo("%s", t.constData()); break;
      default: qWarning("%s", t.constData()); break;
    }
  }
  Held().clear();
}
}  // namespace

namespace qm::shell {

int RunDesktop(int argc, char** argv, const std::function<void(CMyWnd&)>& beforeRun) {
  // Without a display Qt would abort with its own message; say what to do instead.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "quillmend: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "The terminal program does the same work: qmend --help\n");
    return 2;
  }
  // Qt takes its own arguments out of argv; a new start to fit the screen needs them all.
  std::vector<char*> originalArgv(argv, argv + argc);
  originalArgv.push_back(nullptr);
  previousHandler = qInstallMessageHandler(StartupHandler);
  QApplication app(argc, argv);
  SetupApplication(app);
  // Before the held messages go out, so that a new start does not show them twice.
  RestartScaledToFitIfNeeded(originalArgv.data());
  ReleaseMessages();
  SeedRandomAtStart();
  CQtFrontEnd frontEnd;
  CMyWnd wnd;
  frontEnd.defaultOwner = &wnd;
  wnd.dropPage->DropArguments(argc, argv);
  if (beforeRun) beforeRun(wnd);
  wnd.RunModal(QStringLiteral("CMyWnd window derived from CAblak"), 0, 0, -1, -1);
  return 0;
}

}  // namespace qm::shell
