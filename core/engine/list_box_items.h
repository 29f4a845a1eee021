// A run reads the items from the item list's list box, by index, in list order.
#pragma once

#include <string>

#include "engine/run_views.h"
#include "items/list_box.h"

namespace qm {

class CListBoxItems : public qm::IItemSource {
 public:
  // origins: what the expansion recorded for the listed texts (null: every item as named).
  explicit CListBoxItems(const qm::IListBox& box, const qm::COriginMap* recorded = nullptr)
      : listBox(box), origins(recorded) {}
  int Count() const override { return listBox.Count(); }
  std::string At(int index) const override { return listBox.Text(index); }
  qm::CItemOrigin OriginAt(int index) const override { return qm::OriginOf(origins, listBox.Text(index)); }

 private:
  const qm::IListBox& listBox;
  const qm::COriginMap* origins;
};

}  // namespace qm
