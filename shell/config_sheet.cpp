/*
 * Runs the modal settings sheet and its single page over a shared settings model. The page writes
 * each valid number into the model as it is typed and refills its fields when the model calls
 * onValuesChanged. The sheet brackets its event loop with logic: Open before it, Ok on acceptance
 * after the fields are checked, Cancel after any other ending. Load and Save hand the same model
 * to the parameter commands, with the file dialog below as the default chooser.
 */
#include "config_sheet.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "sheet.h"
#include <QVBoxLayout>

#include "foundation/frontend.h"
#include "settings/parameter_commands.h"
#include "qt_front_end.h"

namespace qm::shell {

// Takes the parts two at a time: "Text|*.txt|All|*||" splits into four and gives "Text
// (*.txt);;All (*)". Empty parts are dropped, which absorbs the closing bars, so a name or pattern
// must not itself be empty or the pairs shift. A last part without a partner is left out.
QString QtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split('|', Qt::SkipEmptyParts);
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i] + " (" + parts[i + 1] + ")";
  return out.join(";;");
}

// Blocks in the dialog's own event loop. chosen is written only when a file was accepted; on false
// it keeps its old value.
bool CQtFileChooser::Choose(bool open, const std::string& defaultExt, const std::string& filter,
                            const std::string& initialDir, const std::string& initialName, std::string& chosen) {
  QFileDialog dialog(owner);
  dialog.setObjectName("filechooser");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog.setFileMode(open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilter(QtFilter(filter));
  if (!defaultExt.empty()) dialog.setDefaultSuffix(QString::fromStdString(defaultExt));
  // Paths arrive as file system bytes and go through decodeName and encodeName, unlike the filter
  // and extension, which are read as UTF-8 text.
  if (!initialDir.empty()) dialog.setDirectory(QFile::decodeName(QByteArray::fromStdString(initialDir)));
  if (!initialName.empty()) dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(initialName)));
  // A save dialog asks before it replaces an existing file (Qt's default, kept on purpose).
  dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // Absolute, so the result still names the same file after the current directory changes, as it
  // does in showEvent.
  chosen = QFile::encodeName(QDir::cleanPath(QFileInfo(dialog.selectedFiles().first()).absoluteFilePath())).toStdString();
  return true;
}

// Keeps a reference to the model, which must outlive the page. The model has a single
// onValuesChanged slot, so it serves one page at a time.
CConfigPage::CConfigPage(CMainConfigPage1& m, QWidget* parent) : CPage(IDD_SETTINGS, parent), model(m) {
  UpdateData(false);
  model.onValuesChanged = [this] { UpdateData(false); };
  for (int id : {IDC_SETTINGS_BUFFER_SIZE, IDC_SETTINGS_OVERLAP})
    connect(controls.Get<QLineEdit>(id), &QLineEdit::textChanged, this, [this] { TakeTyped(); });
}

// The callback captures this page; left in place, the next change of the model would call into a
// destroyed object.
CConfigPage::~CConfigPage() { model.onValuesChanged = nullptr; }

namespace {
// Accepts 0 to 4294967295 with blanks around it and no sign, so " 42 " gives 42 while "+42" and
// "4294967296" fail. The 64-bit parse lets a number too large for 32 bits be refused instead of
// cut. On failure value is left alone.
bool ParseUnsigned(const QString& text, uint32_t& value) {
  const QString t = text.trimmed();
  bool ok = false;
  const qulonglong v = t.toULongLong(&ok);
  if (!ok || v > 0xFFFFFFFFull || t.startsWith('-') || t.startsWith('+')) return false;
  value = uint32_t(v);
  return true;
}
constexpr const char* kNotANumber = "Please enter an unsigned integer.";
}  // namespace

// Live update: the variables follow every keystroke that leaves a number; a text that is not
// (yet) one, such as the empty field while retyping, keeps the last number until OK asks.
void CConfigPage::TakeTyped() {
  uint32_t s = 0, o = 0;
  // Each field is parsed separately, so an unfinished number in one does not hold back the other.
  if (ParseUnsigned(controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE)->text(), s)) model.values.bufferSize = s;
  if (ParseUnsigned(controls.Get<QLineEdit>(IDC_SETTINGS_OVERLAP)->text(), o)) model.values.overlap = o;
}

void CConfigPage::keyPressEvent(QKeyEvent* e) {
  // Enter and Escape belong to the sheet (its OK and Cancel), not to the page.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Escape) {
    // QWidget's handler ignores the key, which makes Qt offer it to the parents up to the sheet.
    QWidget::keyPressEvent(e);
    return;
  }
  CPage::keyPressEvent(e);
}

bool CConfigPage::UpdateData(bool save) {
  auto* size = controls.Get<QLineEdit>(IDC_SETTINGS_BUFFER_SIZE);
  auto* overlap = controls.Get<QLineEdit>(IDC_SETTINGS_OVERLAP);
  if (!save) {
    // Unblocked, the first setText would run TakeTyped while the second field is still old. With
    // fields 50 and 10 and a model changed to 100 and 20, it would put 10 back into the model's
    // overlap and then show it.
    const QSignalBlocker b1(size), b2(overlap);
    size->setText(QString::number(model.values.bufferSize));
    overlap->setText(QString::number(model.values.overlap));
    return true;
  }
  // Stops at the first bad field and selects its text for retyping.
  for (QLineEdit* e : {size, overlap}) {
    uint32_t v = 0;
    if (!ParseUnsigned(e->text(), v)) {
      COwnerScope owner(this);
      MessageBox(kNotANumber, kSettingsCaption, Buttons::Ok);
      e->setFocus();
      e->selectAll();
      return false;
    }
  }
  TakeTyped();
  return true;
}

CMainConfigSheet::CMainConfigSheet(CMainConfigPage1& model, QWidget* parent) : QDialog(parent) {
  setObjectName("configsheet");
  setWindowTitle(QStringLiteral("Main preset dialog"));
  // Remembered here and made current again at each show.
  startDir = QDir::currentPath();
  logic.pages = {&model};
  qtChooser.owner = this;
  tabs = new CSheet(this);
  page = new CConfigPage(model);
  tabs->addTab(page, page->Caption());
  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("sheetbuttons");
  // A screen reader announces the row as a group; unnamed, it would say nothing useful.
  buttons->setAccessibleName(QStringLiteral("OK or Cancel the settings"));
  connect(buttons, &QDialogButtonBox::accepted, this, &CMainConfigSheet::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &CMainConfigSheet::reject);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(6, 6, 6, 6);
  v->addWidget(tabs);
  v->addWidget(buttons);
  loadButton = new QPushButton(QStringLiteral("Load"), this);
  loadButton->setObjectName(ControlName(IDC_SHEET_LOAD));
  saveButton = new QPushButton(QStringLiteral("Save"), this);
  saveButton->setObjectName(ControlName(IDC_SHEET_SAVE));
  // An auto-default button with the focus would take Enter away from OK.
  for (QPushButton* b : {loadButton, saveButton}) b->setAutoDefault(false);
  connect(loadButton, &QPushButton::clicked, this, &CMainConfigSheet::OnLoad);
  connect(saveButton, &QPushButton::clicked, this, &CMainConfigSheet::OnSave);
  // The fixed height also keeps the places computed in showEvent valid.
  setFixedSize(sizeHint());
}

void CMainConfigSheet::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  QDir::setCurrent(startDir);
  // Load and Save are in no layout and are placed from the bottom edge. QRect includes both corner
  // points, hence the -1: at height 300, Load covers x 6 to 45 and y 270 to 292.
  const int b = height();
  loadButton->setGeometry(QRect(QPoint(6, b - 30), QPoint(46 - 1, b - 7 - 1)));
  saveButton->setGeometry(QRect(QPoint(46, b - 30), QPoint(86 - 1, b - 7 - 1)));
  // The button box spans the same bottom row and must not cover them.
  loadButton->raise();
  saveButton->raise();
}

int CMainConfigSheet::RunModal() {
  // A sheet already open is not entered again; 0 equals QDialog::Rejected.
  if (isVisible()) return 0;
  logic.Open();
  const int r = exec();
  // Closing the window or pressing Escape ends here too, not just the Cancel button.
  if (r != QDialog::Accepted) logic.Cancel();
  return r;
}

void CMainConfigSheet::accept() {
  // A text that is not a number keeps the sheet open on its page.
  if (!page->UpdateData(true)) return;
  {
    COwnerScope owner(page);
    logic.Ok();
  }
  // Comes last: it ends exec with Accepted, which keeps RunModal from cancelling what logic.Ok has
  // just taken.
  QDialog::accept();
}

void CMainConfigSheet::OnSave() {
  // The model holds the last valid number while a field shows something else, so without this
  // check the file could differ from the screen.
  if (!page->UpdateData(true)) return;
  OnSaveParameters(collector, *chooser, logic.pages);
}

void CMainConfigSheet::OnLoad() { OnLoadParameters(collector, *chooser, logic.pages); }

bool CMainConfigSheet::event(QEvent* e) {
  if (e->type() == QEvent::WhatsThis || e->type() == QEvent::EnterWhatsThisMode) {
    QApplication::beep();
    return true;
  }
  return QDialog::event(e);
}

void CMainConfigSheet::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_F1 || e->key() == Qt::Key_Help) {
    // Help: only a beep.
    QApplication::beep();
    e->accept();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace qm::shell
