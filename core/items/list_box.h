// The list box that mirrors the item list: the Qt list view and the terminal program implement
// it, and the item list keeps it equal to itself at all times.
#pragma once

#include <string>
#include <vector>

#include "foundation/text_buffer.h"

namespace qm {

class IListBox {
 public:
  virtual ~IListBox() = default;
  virtual int Count() const = 0;
  virtual std::string Text(int index) const = 0;
  virtual void Add(const std::string& text) = 0;
  // Adds an element of the item list, which stays in the list, unchanged, while the box shows
  // it: a box may show its text without a copy of its own.
  virtual void AddItem(const CTextBuffer& item) { Add(item.str()); }
  virtual void Delete(int index) = 0;
  virtual void Reset() = 0;
  virtual std::vector<int> SelectedIndices() const = 0;  // ascending
  virtual void SetSelected(int index, bool on) = 0;
};

}  // namespace qm
