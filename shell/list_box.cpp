#include "list_box.h"

#include <QFile>
#include <algorithm>

#include <QFontMetrics>

namespace qm::shell {

namespace {
constexpr int kBytesRole = Qt::UserRole + 1;
}

void ResetList(QListWidget* list, int minExtent) {
  list->clear();
  list->setProperty("qmExtent", minExtent);
}

void AddListLines(QListWidget* list, const QStringList& lines, int minExtent) {
  const QFontMetrics fm(list->font());
  int extent = std::max(minExtent, list->property("qmExtent").toInt());
  for (const QString& l : lines) extent = std::max(extent, fm.horizontalAdvance(l) + 8);
  list->setTextElideMode(Qt::ElideNone);
  list->addItems(lines);
  // With uniform item sizes the first item's size is every item's: it carries the extent.
  if (QListWidgetItem* first = list->item(0)) {
    const int h = fm.height() + 2;
    if (first->sizeHint().width() != extent) first->setSizeHint(QSize(extent, h));
  }
  list->setProperty("qmExtent", extent);
}

int CQtListBox::Count() const { return list ? list->count() : 0; }

std::string CQtListBox::Text(int index) const {
  if (!list || index < 0 || index >= list->count()) return {};
  return list->item(index)->data(kBytesRole).toByteArray().toStdString();
}

void CQtListBox::Add(const std::string& text) {
  if (!list) return;
  const QByteArray bytes(text.data(), qsizetype(text.size()));
  AddListLines(list, {QFile::decodeName(bytes)});
  list->item(list->count() - 1)->setData(kBytesRole, bytes);
}

void CQtListBox::Delete(int index) {
  if (!list || index < 0 || index >= list->count()) return;
  const bool first = index == 0;
  delete list->takeItem(index);
  if (first) KeepExtent();
}

void CQtListBox::KeepExtent() {
  // The first entry carries the list's horizontal extent (see AddListLines).
  if (QListWidgetItem* item = list->item(0)) {
    const int extent = list->property("qmExtent").toInt();
    item->setSizeHint(QSize(std::max(extent, 1000), list->fontMetrics().height() + 2));
  }
}

void CQtListBox::Reset() {
  if (list) ResetList(list);
}

std::vector<int> CQtListBox::SelectedIndices() const {
  std::vector<int> v;
  if (!list) return v;
  for (const QModelIndex& i : list->selectionModel()->selectedIndexes()) v.push_back(i.row());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

void CQtListBox::SetSelected(int index, bool on) {
  if (list && index >= 0 && index < list->count()) list->item(index)->setSelected(on);
}

}  // namespace qm::shell
