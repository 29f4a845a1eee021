// quillmend [PATH...]: the desktop application; the paths join the item list as one drop.
#include <QApplication>

#include "app.h"
#include "my_wnd.h"
#include "qt_front_end.h"
#include "screenshots.h"

int main(int argc, char** argv) {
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
