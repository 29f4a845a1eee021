// A list box without a window: the terminal program's, and the tests'.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "items/list_box.h"

namespace qm {

class CVectorListBox : public IListBox {
 public:
  std::vector<std::string> texts;
  std::vector<bool> selected;

  int Count() const override { return static_cast<int>(texts.size()); }
  std::string Text(int index) const override {
    return InRange(index) ? texts[static_cast<size_t>(index)] : std::string();
  }
  void Add(const std::string& text) override {
    texts.push_back(text);
    selected.push_back(false);
  }
  void Delete(int index) override {
    if (!InRange(index)) return;
    texts.erase(texts.begin() + index);
    selected.erase(selected.begin() + index);
  }
  void Reset() override {
    texts.clear();
    selected.clear();
  }
  std::vector<int> SelectedIndices() const override {
    std::vector<int> out;
    for (size_t i = 0; i < selected.size(); ++i) {
      if (selected[i]) out.push_back(static_cast<int>(i));
    }
    return out;
  }
  void SetSelected(int index, bool on) override {
    if (InRange(index)) selected[static_cast<size_t>(index)] = on;
  }

 private:
  bool InRange(int index) const { return index >= 0 && static_cast<size_t>(index) < texts.size(); }
};

}  // namespace qm
