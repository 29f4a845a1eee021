#include "qt_front_end.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QWindow>
#include <QMessageBox>
#include <QPushButton>

#include "foundation/display_text.h"

namespace qm::shell {

namespace {
std::vector<QPointer<QWidget>>& OwnerStack() {
  static std::vector<QPointer<QWidget>> stack;
  return stack;
}
}  // namespace

COwnerScope::COwnerScope(QWidget* owner) { OwnerStack().push_back(owner); }
COwnerScope::~COwnerScope() { OwnerStack().pop_back(); }
QWidget* COwnerScope::Current() {
  auto& s = OwnerStack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if (*it) return *it;
  return nullptr;
}

QString Displayed(const std::string& bytes) {
  const std::string shown = qm::DisplayText(bytes.data(), bytes.size());
  return QString::fromUtf8(shown.data(), qsizetype(shown.size()));
}

QString FromCore(const std::string& text) {
  QString s = Displayed(text);
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

std::string ToCore(const QString& text) { return text.toUtf8().toStdString(); }

int CaptionWidth(const QString& caption) {
  // Title bars draw their text bold and keep room beside it for the icon and the buttons.
  QFont bold = QApplication::font();
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(caption) + kTitleBarRoom;
}

void FitCaption(QMessageBox& box) {
  const QString caption = box.windowTitle();
  // A message box sizes itself from its text; a row as wide as the caption needs keeps a short
  // text from cutting it.
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(CaptionWidth(caption), 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
  if (caption.isEmpty()) {
    // The platform gives a window without a title the application's name; a blank title keeps
    // the bar empty.
    box.winId();
    if (QWindow* w = box.windowHandle()) w->setTitle(QStringLiteral(" "));
  }
}

CQtFrontEnd::CQtFrontEnd() { previous = SetFrontEnd(this); }
CQtFrontEnd::~CQtFrontEnd() { SetFrontEnd(previous); }

Answer CQtFrontEnd::Box(const std::string& text, const std::string& caption, Buttons given) {
  const Buttons buttons = ShownButtons(given);
  QWidget* owner = COwnerScope::Current();
  if (!owner) owner = QApplication::activeModalWidget();
  if (!owner) owner = defaultOwner;
  QMessageBox::StandardButtons qb = QMessageBox::Ok;
  if (buttons == Buttons::YesNo) qb = QMessageBox::Yes | QMessageBox::No;
  if (buttons == Buttons::YesNoCancel) qb = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
  QMessageBox box(QMessageBox::NoIcon, FromCore(caption), FromCore(text), qb, owner);
  box.setObjectName("qmbox");
  if (DefaultIsNo(given)) box.setDefaultButton(QMessageBox::No);
  // An empty caption stays empty rather than taking the application's name.
  box.setWindowTitle(FromCore(caption));
  FitCaption(box);
  const int r = box.exec();
  switch (r) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    case QMessageBox::Cancel: return Answer::Cancel;
    case QMessageBox::Ok: return Answer::Ok;
    default: break;
  }
  // Closed by the close box or Escape: the safe answer.
  if (buttons == Buttons::Ok) return Answer::Ok;
  return buttons == Buttons::YesNoCancel ? Answer::Cancel : Answer::No;
}

void CQtFrontEnd::Pump() { QCoreApplication::processEvents(); }

}  // namespace qm::shell
