// quillmend_bench: one process-all run through the real main window, timed, for bench/gui.sh.
//   quillmend_bench [-i] [-r REPLACEMENT] [--no-fsync] PATTERN PATH...
// The paths are dropped on the Files/Dirs page and expanded to their files ("Expand!" with
// "dirs" off), the options are clicked on the What page, "Search/Replace!" starts the run, the
// questions are answered Yes and "Process all !" is ticked at the first occurrence. Prints the
// seconds of the run (without the expansion) and the number found.
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app.h"
#include "my_wnd.h"
#include "qt_front_end.h"

using namespace qm::shell;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SetupApplication(app);
  QStringList args = app.arguments();
  args.removeFirst();
  bool ignoreCase = false, fsync = true, replace = false;
  QString replacement;
  while (!args.isEmpty() && args.first().startsWith('-')) {
    const QString a = args.takeFirst();
    if (a == "-i") ignoreCase = true;
    else if (a == "--no-fsync") fsync = false;
    else if (a == "-r" && !args.isEmpty()) {
      replace = true;
      replacement = args.takeFirst();
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: quillmend_bench [-i] [-r REPLACEMENT] [--no-fsync] PATTERN PATH...\n");
    return 2;
  }
  const QString pattern = args.takeFirst();

  CQtFrontEnd frontEnd;
  CMyWnd wnd;
  frontEnd.defaultOwner = &wnd;
  wnd.startPage->flush = fsync ? qm::FlushPolicy::Durable : qm::FlushPolicy::Unflushed;
  double seconds = 0;
  QTimer answerer;  // the questions: Yes; the closing boxes: OK
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        if (auto* yes = box->button(QMessageBox::Yes)) yes->click();
        else if (auto* ok = box->button(QMessageBox::Ok)) ok->click();
      }
    CMainPage2* start = wnd.startPage;
    if (start->AwaitingDecision() && !start->Run().ProcessingAll() &&
        start->StartButton()->text() != "Search/Replace!")
      start->controls.Get<QCheckBox>(IDC_START_PROCESS_ALL)->click();
  });
  answerer.start(1);

  QTimer::singleShot(0, &wnd, [&] {
    wnd.dropPage->DropArguments(args);
    // Files only, as the terminal program takes them.
    wnd.dropPage->controls.Get<QCheckBox>(IDC_FILES_FOR_DIRS)->click();
    wnd.dropPage->controls.Get<QPushButton>(IDC_FILES_EXPAND)->click();
    CMainPage1* what = wnd.whatPage;
    what->PatternEdit()->setText(pattern);
    QCheckBox* ignoreCaseBox = what->controls.Get<QCheckBox>(IDC_WHAT_IGNORE_CASE);
    if (ignoreCaseBox->isChecked() != ignoreCase) ignoreCaseBox->click();
    what->controls.Get<QCheckBox>(IDC_WHAT_IN_CONTENT)->click();
    if (replace) {
      what->controls.Get<QCheckBox>(IDC_WHAT_SEARCH_ONLY)->click();
      what->ReplacementEdit()->setText(replacement);
    }
    what->UpdateData(true);
    wnd.sheet->setCurrentWidget(wnd.startPage);
    QElapsedTimer t;
    t.start();
    wnd.startPage->StartButton()->click();
    seconds = t.elapsed() / 1000.0;
    wnd.CAblak::accept();
  });
  wnd.RunModal(QString(), 0, 0, -1, -1);
  std::printf("%.3f seconds, %d items, total found %d\n", seconds, wnd.dropPage->List()->count(),
              wnd.startPage->Run().TotalFound());
  return 0;
}
