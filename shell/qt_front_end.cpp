#include "qt_front_end.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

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

QString FromCore(const std::string& text) {
  QString s = QString::fromUtf8(text.data(), qsizetype(text.size()));
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  return s;
}

std::string ToCore(const QString& text) { return text.toUtf8().toStdString(); }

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
