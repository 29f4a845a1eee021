// quillmend [PATH...]: the desktop application; the paths join the item list as one drop.
#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app.h"
#include "my_wnd.h"
#include "qt_front_end.h"
#include "screenshots.h"

int main(int argc, char** argv) {
  // Without a display Qt would abort with its own message; say what to do instead.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fprintf(stderr,
                 "quillmend: no display is available (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                 "The terminal program does the same work: qmend --help\n");
    return 2;
  }
  QApplication app(argc, argv);
  qm::shell::SetupApplication(app);
  qm::shell::SeedRandomFromClock();
  qm::shell::CQtFrontEnd frontEnd;
  int result = 0;
  {
    qm::shell::CMyWnd wnd;
    frontEnd.defaultOwner = &wnd;
    wnd.dropPage->DropArguments(argc, argv);
    qm::shell::ScheduleScreenshots(wnd);
    result = wnd.RunModal(QStringLiteral("CMyWnd window derived from CAblak"), 0, 0, -1, -1);
  }
  (void)result;
  return 0;
}
