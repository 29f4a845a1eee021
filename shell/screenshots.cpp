#include "screenshots.h"

#include <QApplication>
#include <QDir>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "config_sheet.h"
#include "my_wnd.h"

namespace qm::shell {

namespace {
void Save(QWidget* w, const QString& dir, const QString& name) {
  w->grab().save(QDir(dir).filePath(name + ".png"));
}
// A search over the listed files, pictured at its first occurrence, then cancelled.
void ShootRun(CMyWnd& wnd, const QString& dir) {
  auto* poll = new QTimer(&wnd);
  QObject::connect(poll, &QTimer::timeout, &wnd, [&wnd, dir] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) yes->click();
        else if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->click();
      }
    CMainPage2* start = wnd.startPage;
    if (start->Running() && start->StartButton()->text() != "Search/Replace!" && !start->property("shot").toBool()) {
      start->setProperty("shot", true);
      Save(&wnd, dir, "main_run");
      start->controls.Get<QPushButton>(1024)->click();
    }
  });
  poll->start(5);
  wnd.whatPage->controls.Get<QCheckBox>(1017)->click();
  wnd.sheet->setCurrentWidget(wnd.startPage);
  wnd.startPage->StartButton()->click();
  poll->stop();
  wnd.CAblak::accept();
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
      QTimer::singleShot(0, &wnd, [&wnd, dir] { ShootRun(wnd, dir); });
    });
    wnd.OnAbout();
  });
}

}  // namespace qm::shell
