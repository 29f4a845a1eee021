#include "config_sheet.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "foundation/frontend.h"
#include "qt_front_end.h"
#include "version.h"

namespace qm::shell {

CConfigPage::CConfigPage(CBufferSettings& s, QWidget* parent) : CPage(137, parent), settings(s) {
  UpdateData(false);
  for (int id : {1024, 1025})
    connect(controls.Get<QLineEdit>(id), &QLineEdit::textChanged, this, [this] { TakeTyped(); });
}

namespace {
bool ParseUnsigned(const QString& text, uint32_t& value) {
  bool ok = false;
  const qulonglong v = text.trimmed().toULongLong(&ok);
  if (!ok || v > 0xFFFFFFFFull || text.trimmed().startsWith('-') || text.trimmed().startsWith('+')) return false;
  value = uint32_t(v);
  return true;
}
}  // namespace

// Live update: the variables follow every keystroke that leaves a number; a text that is not
// (yet) one, such as the empty field while retyping, keeps the last number until OK asks.
void CConfigPage::TakeTyped() {
  uint32_t s = 0, o = 0;
  if (ParseUnsigned(controls.Get<QLineEdit>(1024)->text(), s)) settings.bufferSize = s;
  if (ParseUnsigned(controls.Get<QLineEdit>(1025)->text(), o)) settings.overlap = o;
}

void CConfigPage::keyPressEvent(QKeyEvent* e) {
  // Enter belongs to the sheet (its OK), not to the page.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    QWidget::keyPressEvent(e);
    return;
  }
  CPage::keyPressEvent(e);
}

bool CConfigPage::UpdateData(bool save) {
  auto* size = controls.Get<QLineEdit>(1024);
  auto* overlap = controls.Get<QLineEdit>(1025);
  if (!save) {
    const QSignalBlocker b1(size), b2(overlap);
    size->setText(QString::number(settings.bufferSize));
    overlap->setText(QString::number(settings.overlap));
    return true;
  }
  uint32_t s = 0, o = 0;
  if (!ParseUnsigned(size->text(), s)) {
    COwnerScope owner(this);
    MessageBox("Please enter an unsigned integer.", ToCore(window()->windowTitle()), Buttons::Ok);
    size->setFocus();
    return false;
  }
  if (!ParseUnsigned(overlap->text(), o)) {
    COwnerScope owner(this);
    MessageBox("Please enter an unsigned integer.", ToCore(window()->windowTitle()), Buttons::Ok);
    overlap->setFocus();
    return false;
  }
  settings.bufferSize = s;
  settings.overlap = o;
  return true;
}

void CConfigPage::OnOK() {
  if (settings.bufferSize > settings.overlap) return;
  {
    COwnerScope owner(this);
    MessageBox(kBufferOverlapMessage, "Quillmend", Buttons::Ok);
  }
  settings = snapshot;
  UpdateData(false);
}

CMainConfigSheet::CMainConfigSheet(CBufferSettings& settings, QWidget* parent) : QDialog(parent) {
  setObjectName("configsheet");
  setWindowTitle(QStringLiteral("Main preset dialog"));
  startDir = QDir::currentPath();
  tabs = new QTabWidget(this);
  page = new CConfigPage(settings);
  tabs->addTab(page, page->Caption());
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("sheetbuttons");
  connect(buttons, &QDialogButtonBox::accepted, this, &CMainConfigSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CMainConfigSheet::reject);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->addWidget(tabs);
  v->addWidget(buttons);
  loadButton = new QPushButton(QStringLiteral("Load"), this);
  loadButton->setObjectName("c22001");
  saveButton = new QPushButton(QStringLiteral("Save"), this);
  saveButton->setObjectName("c22000");
  loadButton->setAutoDefault(false);
  saveButton->setAutoDefault(false);
  setFixedSize(sizeHint());
}

void CMainConfigSheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QDir::setCurrent(startDir);
  const int b = height();
  loadButton->setGeometry(QRect(QPoint(6, b - 30), QPoint(46 - 1, b - 7 - 1)));
  saveButton->setGeometry(QRect(QPoint(46, b - 30), QPoint(86 - 1, b - 7 - 1)));
  loadButton->raise();
  saveButton->raise();
}

int CMainConfigSheet::RunModal() {
  if (isVisible()) return 0;
  page->snapshot = page->settings;
  const int r = exec();
  if (r != QDialog::Accepted) {
    page->settings = page->snapshot;
    page->UpdateData(false);
  }
  return r;
}

void CMainConfigSheet::accept() {
  // A text that is not a number keeps the sheet open on its page.
  if (!page->UpdateData(true)) return;
  page->OnOK();
  QDialog::accept();
}

bool CMainConfigSheet::event(QEvent* e) {
  if (e->type() == QEvent::WhatsThis) {
    QApplication::beep();
    return true;
  }
  return QDialog::event(e);
}

void CMainConfigSheet::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1) {
    // Help: only a beep.
    QApplication::beep();
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace qm::shell
