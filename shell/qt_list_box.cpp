#include "qt_list_box.h"

#include <QFile>
#include <algorithm>
#include <memory>

#include <QFontMetrics>

#include "qt_front_end.h"

namespace qm::shell {


void ResetList(QListWidget* list, int minExtent) {
  list->clear();
  list->setProperty("qmExtent", minExtent);
}

namespace {
// The width of a line from per-character advances (kerning only narrows a line, so this does
// not fall short), without shaping the text: a long report is measured line by line.
class CAdvances {
 public:
  explicit CAdvances(const QFont& font) : fm(font), wide(fm.maxWidth()) {
    for (int c = 0; c < 256; ++c) table[c] = fm.horizontalAdvance(QChar(c));
  }
  int Width(const QString& line) const {
    int w = 0;
    for (QChar c : line) w += c.unicode() < 256 ? table[c.unicode()] : wide;
    return w;
  }
  const QFontMetrics fm;

 private:
  int wide;
  int table[256];
};

const CAdvances& AdvancesFor(const QFont& font) {
  static std::unique_ptr<CAdvances> cached;
  static QFont cachedFont;
  if (!cached || cachedFont != font) {
    cached = std::make_unique<CAdvances>(font);
    cachedFont = font;
  }
  return *cached;
}
}  // namespace

// With uniform item sizes the view takes every item's size from the last item's, so the last
// item always carries the current extent.
void AddListLines(QListWidget* list, const QStringList& lines, int minExtent) {
  if (lines.isEmpty()) return;
  const CAdvances& advances = AdvancesFor(list->font());
  const QFontMetrics& fm = advances.fm;
  const int before = list->property("qmExtent").toInt();
  int extent = std::max(minExtent, before);
  for (const QString& l : lines) extent = std::max(extent, advances.Width(l) + 8);
  list->setTextElideMode(Qt::ElideNone);
  list->addItems(lines);  // one insertion for the whole batch
  list->item(list->count() - 1)->setSizeHint(QSize(extent, fm.height() + 2));
  list->setProperty("qmExtent", extent);
  if (extent != before) list->doItemsLayout();  // the view caches the uniform size
}

int CQtListBox::Count() const { return list ? list->count() : 0; }

std::string ItemBytes(const QListWidgetItem* item) {
  if (!item) return {};
  const QVariant bytes = item->data(kBytesRole);
  return bytes.isValid() ? bytes.toByteArray().toStdString() : ToCore(item->text());
}

std::string CQtListBox::Text(int index) const {
  if (!list || index < 0 || index >= list->count()) return {};
  return list->item(index)->data(kBytesRole).toByteArray().toStdString();
}

void CQtListBox::Add(const std::string& text) {
  if (!list) return;
  AddListLines(list, {Displayed(text)});
  list->item(list->count() - 1)->setData(kBytesRole, QByteArray(text.data(), qsizetype(text.size())));
}

void CQtListBox::SetText(int index, const std::string& text) {
  if (!list || index < 0 || index >= list->count()) return;
  QListWidgetItem* item = list->item(index);
  item->setText(Displayed(text));
  item->setData(kBytesRole, QByteArray(text.data(), qsizetype(text.size())));
  // A longer name widens the extent the last entry carries.
  const int wanted = AdvancesFor(list->font()).Width(item->text()) + 8;
  if (wanted > list->property("qmExtent").toInt()) {
    list->setProperty("qmExtent", wanted);
    KeepExtent();
  }
}

void CQtListBox::Delete(int index) {
  if (!list || index < 0 || index >= list->count()) return;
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
  for (const QModelIndex& i : list->selectionModel()->selectedIndexes()) v.push_back(i.row());
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
  return v;
}

void CQtListBox::SetSelected(int index, bool on) {
  if (list && index >= 0 && index < list->count()) list->item(index)->setSelected(on);
}

}  // namespace qm::shell
