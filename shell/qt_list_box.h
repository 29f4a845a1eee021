// The item list's list box over a QListWidget. Items are the core's bytes; each entry keeps
// its bytes beside the text it shows, so a path that is not valid UTF-8 survives unchanged.
#pragma once

#include <QListWidget>
#include <QPointer>

#include "engine/run_views.h"
#include "items/list_box.h"

namespace qm::shell {

// The role under which an entry of the item list or a line of the report keeps the bytes it
// shows, where they are not exactly the UTF-8 of its text.
inline constexpr int kBytesRole = Qt::UserRole + 1;
// The bytes an entry stands for.
std::string ItemBytes(const QListWidgetItem* item);

// Adds lines to a list box and keeps its horizontal extent at least minExtent pixels and wide
// enough for its longest line, so every line can be scrolled to.
void AddListLines(QListWidget* list, const QStringList& lines, int minExtent = 1000);
void ResetList(QListWidget* list, int minExtent = 1000);

class CQtListBox : public IListBox, public IItemSource {
 public:
  explicit CQtListBox(QListWidget* widget) : list(widget) {}

  // IListBox
  int Count() const override;
  std::string Text(int index) const override;
  void Add(const std::string& text) override;
  // The entry at index shows text from now on (the list follows a rename).
  void SetText(int index, const std::string& text);
  void Delete(int index) override;
  void Reset() override;
  std::vector<int> SelectedIndices() const override;
  void SetSelected(int index, bool on) override;
  // IItemSource
  std::string At(int index) const override { return Text(index); }
  CItemOrigin OriginAt(int index) const override { return OriginOf(origins, Text(index)); }
  // What the expansion recorded about the listed texts (the item list's collector).
  void SetOrigins(const COriginMap* recorded) { origins = recorded; }

 private:
  QPointer<QListWidget> list;
  const COriginMap* origins = nullptr;
  void KeepExtent();
};

}  // namespace qm::shell
