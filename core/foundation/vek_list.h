// The one container of the program: a doubly linked list of elements held by value.
// It checks its own bookkeeping and reports an inconsistency through the front end's message
// box (empty caption) instead of stopping.
#pragma once

#include <new>
#include <string>
#include <utility>

#include "foundation/frontend.h"
#include "foundation/text_buffer.h"

namespace qm {

namespace detail {
inline void ReportListError(const char* text) { qm::MessageBox(text, "", qm::Buttons::Ok); }
}  // namespace detail

template <typename T>
class CVekList {
 public:
  struct Node {
    T element;
    Node* prev = nullptr;
    Node* next = nullptr;
  };

  // Invariants: n equals the number of nodes reachable from first along next; first and last
  // are both null or both non-null; first->prev and last->next are null.
  int n = 0;
  Node* first = nullptr;
  Node* last = nullptr;
  bool unique = true;

  CVekList() = default;
  CVekList(const CVekList&) = delete;
  CVekList& operator=(const CVekList&) = delete;

  virtual ~CVekList() {
    DeleteNodes();
    if (n != 0) qm::detail::ReportListError("Error in destructor of CVekList! (n!=0)");
  }

  // Hook for derived lists, called after every insertion and every deletion that found something.
  virtual void t_OnChange() {}

  virtual int t_Init() {
    n = 0;
    first = nullptr;
    last = nullptr;
    unique = true;
    return 0;
  }

  // Links a copy of element directly after pos (null: at the front). Returns the new node, or
  // null (list unchanged) when no node could be allocated.
  Node* t_InsertAfter(Node* pos, const T& element) {
    Node* node = new (std::nothrow) Node{element, nullptr, nullptr};
    if (!node) return nullptr;
    if constexpr (std::is_same_v<T, CTextBuffer>) node->element.caseSensitive = false;
    Link(pos, node);
    return node;
  }

  // Moves element in instead of copying it (same rules as t_InsertAfter).
  Node* t_InsertAfterMove(Node* pos, T&& element) {
    Node* node = new (std::nothrow) Node{std::move(element), nullptr, nullptr};
    if (!node) return nullptr;
    if constexpr (std::is_same_v<T, CTextBuffer>) node->element.caseSensitive = false;
    Link(pos, node);
    return node;
  }

  // The node at index, walked from the nearer end; the midpoint is reached from the back.
  bool t_GetAt(int index, Node*& node) const {
    node = nullptr;
    if (n <= 0 || index < 0 || index >= n) return false;
    if (index < n / 2) {
      Node* p = first;
      for (int i = 0; i < index && p; ++i) p = p->next;
      node = p;
    } else {
      Node* p = last;
      for (int i = 0; i < n - 1 - index && p; ++i) p = p->prev;
      node = p;
    }
    return node != nullptr;
  }

  // Never reads through a null node: an index out of range yields a default element held by
  // the list after the message was shown.
  T& operator[](int index) {
    Node* node = nullptr;
    if (!t_GetAt(index, node)) {
      qm::detail::ReportListError(
          "Ooops! Index range error in CVekList<>::operator[].\r\nApp will probably crash now.");
      outOfRange = T();
      return outOfRange;
    }
    return node->element;
  }

  // Position of the first element equal to text (exact when the stored element is
  // case-sensitive, else ignoring ASCII case), or -1.
  int t_Find(const char* text) const
    requires std::is_same_v<T, CTextBuffer>
  {
    if (n < 1) return -1;
    int pos = 0;
    for (Node* p = first; p; p = p->next, ++pos) {
      if (p->element.EqualsText(text)) return pos;
    }
    return -1;
  }
  int t_Find(const CTextBuffer& text) const
    requires std::is_same_v<T, CTextBuffer>
  {
    return t_Find(text.data);
  }

  // Deletes every element; the count, 0 for an empty list, or -1 when the nodes found did not
  // match n.
  int t_DeleteList() {
    if (n <= 0 && !first && !last) return 0;
    int result = DeleteNodes();
    t_OnChange();
    return result;
  }

  // Unlinks and frees one node (used by the removal of single texts).
  void t_Unlink(Node* node) {
    if (!node) return;
    if (node->prev) node->prev->next = node->next; else first = node->next;
    if (node->next) node->next->prev = node->prev; else last = node->prev;
    delete node;
    --n;
    t_OnChange();
  }

 private:
  T outOfRange{};

  void Link(Node* pos, Node* node) {
    if (!pos) {
      node->next = first;
      if (first) first->prev = node;
      first = node;
      if (!last) last = node;
    } else {
      node->prev = pos;
      node->next = pos->next;
      if (pos->next) pos->next->prev = node;
      pos->next = node;
      if (last == pos) last = node;
    }
    ++n;
    t_OnChange();
  }

  // Steps 2 to 4 of a deletion without the hook (the destructor must not call a derived one).
  int DeleteNodes() {
    if (n <= 0 && !first && !last) return 0;
    int count = 0;
    Node* p = first;
    while (p) {
      Node* next = p->next;
      delete p;
      ++count;
      p = next;
    }
    int result = count;
    if (count != n) {
      qm::detail::ReportListError(
          "Error in CVekList<>::t_DeleteList()!\r\n(insufficient elements deleted)");
      result = -1;
    }
    n = 0;
    first = nullptr;
    last = nullptr;
    return result;
  }
};

}  // namespace qm
