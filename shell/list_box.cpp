/*
 * Fills a QListWidget with lines and adapts it as a list of byte strings. The widget's "qmExtent"
 * property holds the widest extent reached since the last reset, so that the free functions and
 * CQtListBox agree on the width. Each entry added through CQtListBox shows decoded text but keeps
 * its exact bytes beside it.
 */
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

// With uniform item sizes the view takes every item's size from the last item's, so each new
// item carries the extent; the last one always carries the current one.
void AddListLines(QListWidget* list, const QStringList& lines, int minExtent) {
  if (lines.isEmpty()) return;
  const QFontMetrics fm(list->font());
  const int before = list->property("qmExtent").toInt();
  int extent = std::max(minExtent, before);
  for (const QString& l : lines) extent = std::max(extent, fm.horizontalAdvance(l) + 8);
  list->setTextElideMode(Qt::ElideNone);
  const QSize hint(extent, fm.height() + 2);
  for (const QString& l : lines) {
    auto* item = new QListWidgetItem(l);
    item->setSizeHint(hint);
    list->addItem(item);
  }
  list->setProperty("qmExtent", extent);
  if (extent != before) list->doItemsLayout();  // the view caches the uniform size
}

int CQtListBox::Count() const { return list ? list->count() : 0; }

std::string CQtListBox::Text(int index) const {
  if (!list || index < 0 || index >= list->count()) return {};
  // Reads the stored bytes, not the shown text; a line added by AddListLines alone has none and
  // gives an empty string.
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
  // Compared before the removal, which changes the count. takeItem hands the item over, hence the
  // delete.
  const bool last = index == list->count() - 1;
  delete list->takeItem(index);
  if (last) KeepExtent();
}

void CQtListBox::KeepExtent() {
  // The last entry carries the list's horizontal extent (see AddListLines).
  if (QListWidgetItem* item = list->item(list->count() - 1)) {
    const int extent = std::max(list->property("qmExtent").toInt(), 1000);
    item->setSizeHint(QSize(extent, list->fontMetrics().height() + 2));
    list->doItemsLayout();
  }
}

void CQtListBox::Reset() {
  if (list) ResetList(list);
}

std::vector<int> CQtListBox::SelectedIndices() const {
  std::vector<int> v;
  if (!list) return v;
  // Qt promises no row order here, so the rows are sorted ascending.
  for (const QModelIndex& i : list->selectionModel()->selectedIndexes()) v.push_back(i.row());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

void CQtListBox::SetSelected(int index, bool on) {
  if (list && index >= 0 && index < list->count()) list->item(index)->setSelected(on);
}

}  // namespace qm::shell
