// A list box without a window: the terminal program's, and the tests'. The texts of the item
// list are shown where they are, not copied: a list of 100 000 paths holds each path once.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "items/list_box.h"

namespace qm {

class CVectorListBox : public IListBox {
 public:
  int Count() const override { return static_cast<int>(rows.size()); }
  std::string Text(int index) const override {
    return InRange(index) ? std::string(rows[static_cast<size_t>(index)].text) : std::string();
  }
  void Add(const std::string& text) override {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    text.copy(copy.get(), text.size());
    copy[text.size()] = '\0';
    rows.push_back(CRow{copy.get(), std::move(copy), false});
  }
  void AddItem(const CTextBuffer& item) override {
    if (!item.data) return Add(std::string());
    rows.push_back(CRow{item.data, nullptr, false});
  }
  void Delete(int index) override {
    if (InRange(index)) rows.erase(rows.begin() + index);
  }
  void Reset() override { rows.clear(); }
  std::vector<int> SelectedIndices() const override {
    std::vector<int> out;
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].selected) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  void SetSelected(int index, bool on) override {
    if (InRange(index)) rows[static_cast<size_t>(index)].selected = on;
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const CRow& r : rows) out.emplace_back(r.text);
    return out;
  }
  // The text at index without a copy; valid while the row is there.
  const char* TextAt(int index) const { return InRange(index) ? rows[static_cast<size_t>(index)].text : ""; }

 private:
  struct CRow {
    const char* text;             // the item list's element, or own
    std::unique_ptr<char[]> own;  // the text added as a copy
    bool selected;
  };
  // A deque, not a vector: a list that grows to 100 000 rows never holds one and a half times
  // them while it moves them to a larger block.
  std::deque<CRow> rows;
  bool InRange(int index) const { return index >= 0 && static_cast<size_t>(index) < rows.size(); }
};

}  // namespace qm
