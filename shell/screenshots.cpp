/*
 * Walks the window through its pages and dialogs on a chain of single-shot timers, saves a picture
 * at each stop and then accepts the window.
 */
#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include "config_sheet.h"
#include "my_wnd.h"

namespace qm::shell {

namespace {
void Save(QWidget* w, const QString& dir, const QString& name) {
  w->grab().save(QDir(dir).filePath(name + ".png"));
}
}  // namespace

void ScheduleScreenshots(CMyWnd& wnd) {
  const QString dir = qEnvironmentVariable("QM_SCREENSHOTS");
  if (dir.isEmpty()) return;
  QDir().mkpath(dir);
  QTimer::singleShot(300, &wnd, [&wnd, dir] {
    const char* names[] = {"main_what", "main_files", "main_start", "main_report"};
    for (int i = 0; i < 4; ++i) {
      wnd.sheet->setCurrentIndex(i);
      QApplication::processEvents();
      Save(&wnd, dir, names[i]);
    }
    wnd.sheet->setCurrentIndex(3);
    // Armed before OnConfig is called, so that it can fire while that call is still waiting on its
    // dialog.
    QTimer::singleShot(200, &wnd, [&wnd, dir] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* s = qobject_cast<CMainConfigSheet*>(w); s && s->isVisible()) {
          Save(s, dir, "settings");
          s->reject();
        }
    });
    wnd.OnConfig();
    QTimer::singleShot(200, &wnd, [&wnd, dir] {
      if (wnd.about->isVisible()) {
        Save(wnd.about, dir, "about");
        wnd.about->accept();
      }
      // Queued, so the About box's accept returns first; the qualified name bypasses any override
      // of accept in CMyWnd.
      QTimer::singleShot(0, &wnd, [&wnd] { wnd.CAblak::accept(); });
    });
    wnd.OnAbout();
  });
}

}  // namespace qm::shell
