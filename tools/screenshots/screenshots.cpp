// quillmend_screenshots [PATH...]: the desktop application as it starts for a user, which with
// QM_SCREENSHOTS=DIR set saves pictures of its windows into DIR (each page of the main window,
// the settings sheet, the About box, a run at its first occurrence) and ends. A development
// tool for scripts/screenshots.sh and the tests; it is not installed.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "config_sheet.h"
#include "desktop_main.h"
#include "my_wnd.h"

using namespace qm::shell;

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
      start->controls.Get<QPushButton>(IDC_START_CANCEL)->click();
    }
  });
  poll->start(5);
  wnd.whatPage->controls.Get<QCheckBox>(IDC_WHAT_IN_CONTENT)->click();
  wnd.sheet->setCurrentWidget(wnd.startPage);
  wnd.startPage->StartButton()->click();
  poll->stop();
  wnd.CAblak::accept();
}

void ScheduleScreenshots(CMyWnd& wnd, const QString& dir) {
  QDir().mkpath(dir);
  QTimer::singleShot(300, &wnd, [&wnd, dir] {
    const char* names[] = {"main_what", "main_files", "main_start", "main_report"};
    for (int i = 0; i < 4; ++i) {
      wnd.sheet->setCurrentIndex(i);
      QApplication::processEvents();
      Save(&wnd, dir, names[i]);
    }
    wnd.sheet->setCurrentIndex(3);
    QTimer::singleShot(200, &wnd, [dir] {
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

}  // namespace

int main(int argc, char** argv) {
  const QString dir = qEnvironmentVariable("QM_SCREENSHOTS");
  if (dir.isEmpty()) {
    std::fprintf(stderr, "quillmend_screenshots: set QM_SCREENSHOTS to the folder the pictures go into\n");
    return 2;
  }
  return RunDesktop(argc, argv, [dir](CMyWnd& wnd) { ScheduleScreenshots(wnd, dir); });
}
