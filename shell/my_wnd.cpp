#include "my_wnd.h"

#include <QCloseEvent>
#include <QIcon>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTabBar>
#include <memory>

#include "config_sheet.h"
#include "sheet.h"
#include "version.h"

namespace qm::shell {

QStringList WelcomeLines() {
  return {
      QString(46, ' ') + "Welcome to Quillmend!",
      QString(42, ' ') + "a freeware text search/replace utility",
      QString(34, ' ') + "To see more details and usage terms see About.",
      QString(),
      "Version history:",
      "2.02:",
      " -the subexpression(group) handling was limited",
      "2.03:",
      " -usual subexpression handling: the replacement string may be like $1abc$2",
      "  where $1 is the first, $2 is the second group.",
  };
}

CMyWnd::CMyWnd() : CAblak(IDD_MAIN_WINDOW, nullptr) {
  setObjectName("mainwnd");
  // No control of the main window follows its edges.
  layout.t_DeleteList();
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);

  about = new CAboutDlg(this);
  sheet = new CSheet(this);
  sheet->setObjectName("sheet");
  whatPage = new CMainPage1;
  dropPage = new CMyDropPage;
  startPage = new CMainPage2(dropPage->Items());
  undoCommand = std::make_unique<CUndoCommand>(*startPage);
  reportPage = new CMainPage3;
  for (CPage* p : std::initializer_list<CPage*>{whatPage, dropPage, startPage, reportPage})
    sheet->addTab(p, p->Caption());
  sheet->move(1, 1);
  sheet->resize(sheet->sizeHint());

  dropPage->mainWnd = this;
  dropPage->busy = [this] { return startPage->Running(); };
  dropPage->onWorking = [this](bool on) {
    whatPage->setEnabled(!on);
    startPage->setEnabled(!on);
    controls[IDC_MAIN_CONFIG]->setEnabled(!on);
  };
  startPage->reportList = reportPage->List();
  startPage->progressBar = Progress();
  startPage->options = [this] {
    whatPage->UpdateData(true);
    return whatPage->options;
  };
  startPage->bufferSettings = [this] { return configPage.values; };
  startPage->onBusy = [this](bool on) { SetRunning(on); };
  startPage->unexpandedFolders = [this] { return dropPage->UnexpandedFolders(); };
  // The list and the report's "Open" follow what the last run renamed.
  startPage->onRenamed = [this](const CRenames& renames) {
    dropPage->FollowRenames(renames);
    auto map = std::make_shared<const CRenameMap>(renames);
    reportPage->followPath = [map](const std::string& path) { return map->Follow(path); };
  };
  // The undo shows its report where the run's was; nothing is asked while the list is busy.
  auto undo = [this] {
    if (Busy()) return;
    sheet->setCurrentWidget(reportPage);
    undoCommand->UndoLastRun();
  };
  reportPage->onUndo = undo;
  auto* undoKey = new QShortcut(QKeySequence::Undo, this);
  undoKey->setObjectName("undoShortcut");
  connect(undoKey, &QShortcut::activated, this, undo);
  auto redo = [this] {
    if (Busy()) return;
    sheet->setCurrentWidget(reportPage);
    undoCommand->RedoLastUndo();
  };
  reportPage->onRedo = redo;
  // Both keys editors use for it: Ctrl+Shift+Z and Ctrl+Y (the platform's own may be only one).
  int redoKeys = 0;
  for (const QKeySequence& key : {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)}) {
    auto* redoKey = new QShortcut(key, this);
    redoKey->setObjectName(QStringLiteral("redoShortcut%1").arg(++redoKeys));
    connect(redoKey, &QShortcut::activated, this, redo);
  }
  // Leaving a page takes its last typed text, as a loss of focus would.
  connect(sheet, &QTabWidget::currentChanged, this, [this] { whatPage->UpdateData(true); });

  connect(controls.Get<QPushButton>(IDC_MAIN_CONFIG), &QPushButton::clicked, this, &CMyWnd::OnConfig);
  connect(controls.Get<QPushButton>(IDC_MAIN_ABOUT), &QPushButton::clicked, this, &CMyWnd::OnAbout);
}

CMyWnd::~CMyWnd() = default;

QProgressBar* CMyWnd::Progress() const { return controls.Get<QProgressBar>(IDC_MAIN_PROGRESS); }

bool CMyWnd::Busy() const { return startPage->Running() || dropPage->Working(); }

void CMyWnd::SetRunning(bool on) {
  reportPage->UndoAction()->setEnabled(!on);
  reportPage->RedoAction()->setEnabled(!on);
  whatPage->setEnabled(!on);
  dropPage->SetCommandsEnabled(!on);
  controls[IDC_MAIN_CONFIG]->setEnabled(!on);
}

void CMyWnd::OnInitDialog() {
  QIcon icon;
  icon.addFile(QStringLiteral(":/icons/quillmend.png"), QSize(32, 32));
  icon.addFile(QStringLiteral(":/icons/quillmend16.png"), QSize(16, 16));
  setWindowIcon(icon);
  setWindowTitle(QString::fromLatin1(kAppTitle));
  // The first tab was current until now, so this switch already fires currentChanged and reads the
  // controls of whatPage.
  sheet->setCurrentWidget(reportPage);
  AddListLines(reportPage->List(), WelcomeLines());
}

void CMyWnd::accept() {
  if (Busy()) return;
  CAblak::accept();
}

void CMyWnd::reject() {}

void CMyWnd::closeEvent(QCloseEvent* e) {
  if (Busy()) {
    // Ignoring the event keeps the window open until the work has ended.
    e->ignore();
    return;
  }
  CAblak::closeEvent(e);
}

void CMyWnd::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    e->accept();
    return;
  }
  CAblak::keyPressEvent(e);
}

void CMyWnd::OnConfig() {
  if (Busy()) return;
  // The sheet lives for one opening only; configPage belongs to the window and outlasts it, so
  // bufferSettings can read its values at any time.
  CMainConfigSheet configSheet(configPage, this);
  configSheet.RunModal();
}

// One dialog, made in the constructor, serves every opening; there is no Busy test, so it also
// opens during a run.
void CMyWnd::OnAbout() { about->RunModal(); }

}  // namespace qm::shell
