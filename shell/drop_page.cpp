#include "drop_page.h"

#include <QFile>

#include "platform/posix.h"

namespace qm::shell {

CMyDropPage::CMyDropPage(QWidget* parent) : CPage(5003, parent), listBox(controls.Get<QListWidget>(1016)) {
  ResetList(List());
}

CMyDropPage::~CMyDropPage() = default;

QListWidget* CMyDropPage::List() const { return controls.Get<QListWidget>(1016); }

void CMyDropPage::SetCommandsEnabled(bool on) {
  for (int id : {1001, 1003, 1013, 1004, 1005, 1006, 1007, 1011, 1017, 1018, 1019, 1020}) controls[id]->setEnabled(on);
}

void CMyDropPage::DropNames(const std::vector<std::string>& names) {
  for (const auto& n : names) listBox.Add(n);
}

void CMyDropPage::DropArguments(const QStringList& args) {
  if (args.isEmpty()) return;
  std::vector<std::string> names;
  for (const QString& a : args) names.push_back(os::MakeAbsolute(QFile::encodeName(a).toStdString()));
  DropNames(names);
}

}  // namespace qm::shell
