#include "items/text_index.h"

namespace qm {
namespace {
std::string FoldAscii(const char* text) {
  std::string s(text);
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}
}  // namespace

void CTextIndex::Build(const CVekList<CTextBuffer>& list) {
  Clear();
  exact.reserve(static_cast<size_t>(list.n > 0 ? list.n : 0));
  for (auto* p = list.first; p; p = p->next) Add(p->element);
}

void CTextIndex::Clear() {
  exact.clear();
  folded.clear();
}

void CTextIndex::Add(const CTextBuffer& element) {
  if (!element.data) return;  // a null text never matches
  if (element.caseSensitive) {
    exact.insert(element.data);
  } else {
    folded.insert(FoldAscii(element.data));
  }
}

bool CTextIndex::Contains(const char* text) const {
  if (!text) return false;
  if (exact.count(text)) return true;
  return !folded.empty() && folded.count(FoldAscii(text));
}

CVekList<CTextBuffer>::Node* AppendItem(CVekList<CTextBuffer>& list, CTextIndex& index, const std::string& text) {
  if (list.unique && index.Contains(text)) return nullptr;
  CTextBuffer item(text.c_str());
  if (!item.data) return nullptr;
  auto* node = list.t_InsertAfterMove(list.last, std::move(item));
  if (!node) return nullptr;
  // Linux names differ by case: /d/A.TXT and /d/a.txt are two items.
  node->element.caseSensitive = true;
  index.Add(node->element);
  return node;
}

}  // namespace qm
