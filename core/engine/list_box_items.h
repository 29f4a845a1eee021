// A run reads the items from the item list's list box, by index, in list order.
#pragma once

#include <string>

#include "engine/run_views.h"
#include "items/list_box.h"

class CListBoxItems : public qm::IItemSource {
 public:
  explicit CListBoxItems(const qm::IListBox& listBox) : listBox(listBox) {}
  int Count() const override { return listBox.Count(); }
  std::string At(int index) const override { return listBox.Text(index); }

 private:
  const qm::IListBox& listBox;
};
