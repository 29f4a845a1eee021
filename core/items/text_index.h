// A hash index over a list of texts that answers "does t_Find find this text?" in constant
// time, so that keeping a list free of duplicates costs nothing per append.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"

namespace qm {

class CTextIndex {
 public:
  CTextIndex() = default;
  explicit CTextIndex(const CVekList<CTextBuffer>& list) { Build(list); }

  void Build(const CVekList<CTextBuffer>& list);
  void Clear();
  // Room for n more case-sensitive texts, for a caller about to add many.
  void Reserve(size_t n) { exact.reserve(exact.size() + n); }
  // The element's own case-sensitivity flag decides how it compares, exactly as in t_Find. The
  // index refers to the element's text: it must stay in its list, unchanged, while the index
  // is used.
  void Add(const CTextBuffer& element);
  // Adds a case-sensitive element unless its text is there; false when it was.
  bool AddIfMissing(const CTextBuffer& element);
  bool Contains(const char* text) const { return text && Contains(std::string(text)); }
  bool Contains(const std::string& text) const;

 private:
  std::unordered_set<std::string_view> exact;  // texts of case-sensitive elements
  std::unordered_set<std::string> folded;  // lower-cased texts of the other elements
};

// Appends text at the end of list as a case-sensitive item, unless the list is unique and
// already holds it (index kept in step). Returns the new node or null.
CVekList<CTextBuffer>::Node* AppendItem(CVekList<CTextBuffer>& list, CTextIndex& index, const std::string& text);

// Appends text as a case-sensitive item without looking for it: for a caller that knows it
// cannot be there.
CVekList<CTextBuffer>::Node* AppendNewItem(CVekList<CTextBuffer>& list, const std::string& text);

}  // namespace qm
