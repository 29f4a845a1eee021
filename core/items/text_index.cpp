/*
 * Looks texts up in two hash sets: exact holds views into the elements' own text blocks, folded
 * holds lower-cased copies. Lookups fold the text only when folded has entries, so a list of
 * case-sensitive items never pays for it.
 */
#include "items/text_index.h"

#include "foundation/text_buffer.h"

namespace qm {
namespace {
std::string FoldAscii(const std::string& text) { return FoldedAscii(text); }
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
    exact.emplace(element.data);
  } else {
    folded.insert(FoldAscii(element.data));
  }
}

bool CTextIndex::AddIfMissing(const CTextBuffer& element) {
  if (!element.data) return false;
  std::string_view text(element.data);
  // A case-insensitive element blocks every spelling: with "/d/a.txt" in folded, "/d/A.TXT" counts
  // as present.
  if (!folded.empty() && folded.count(FoldAscii(std::string(text)))) return false;
  return exact.insert(text).second;
}

bool CTextIndex::Contains(const std::string& text) const {
  if (exact.count(std::string_view(text))) return true;
  return !folded.empty() && folded.count(FoldAscii(text));
}

CVekList<CTextBuffer>::Node* AppendItem(CVekList<CTextBuffer>& list, CTextIndex& index, const std::string& text) {
  CTextBuffer item(text.c_str());
  if (!item.data) return nullptr;
  // Linux names differ by case: /d/A.TXT and /d/a.txt are two items.
  item.caseSensitive = true;
  // The node takes over the text's block, so the index may refer to it from here on.
  if (!index.AddIfMissing(item)) {
    // Where duplicates are allowed, exact keeps its view of the earlier equal text and the new
    // node is still appended.
    if (list.unique) return nullptr;
  }
  auto* node = list.t_InsertAfterMove(list.last, std::move(item));
  if (!node) {
    // Without a node, exact may hold a view of a block about to be freed; rebuilding from the list
    // drops it.
    index.Build(list);
    return nullptr;
  }
  node->element.caseSensitive = true;
  return node;
}

// No index is updated here, so one kept for this list does not know the new node.
CVekList<CTextBuffer>::Node* AppendNewItem(CVekList<CTextBuffer>& list, const std::string& text) {
  CTextBuffer item(text.c_str());
  if (!item.data) return nullptr;
  auto* node = list.t_InsertAfterMove(list.last, std::move(item));
  if (node) node->element.caseSensitive = true;
  return node;
}

}  // namespace qm
