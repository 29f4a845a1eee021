/*
 * Checks a doubly linked list that keeps its own element count. The tests cover insertion, access
 * by index, deletion, the change hook and the search in a list of text buffers. Errors in use are
 * reported as message boxes, so the tests that expect them, or expect none, install a scripted
 * front end first and read its boxes.
 */
#include "foundation/vek_list.h"

#include <gtest/gtest.h>

#include "support/frontend_script.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

// Counts the calls of the change hook: one for each insertion and one for a deletion of the whole
// list, however many nodes it had.
struct CountingList : CVekList<int> {
  int changes = 0;
  void t_OnChange() override { ++changes; }
};

std::vector<int> Elements(const CVekList<int>& l) {
  std::vector<int> v;
  for (auto* p = l.first; p; p = p->next) v.push_back(p->element);
  return v;
}

TEST(VekList, EmptyListGetAtAndDeleteDoNothing) {
  qm::test::ScriptedFrontEnd fe;
  CountingList l;
  // A value that is neither null nor a node, so that the null below shows the failed call cleared
  // it.
  CVekList<int>::Node* node = reinterpret_cast<CVekList<int>::Node*>(1);
  EXPECT_FALSE(l.t_GetAt(0, node));
  EXPECT_EQ(node, nullptr);
  EXPECT_EQ(l.t_DeleteList(), 0);
  EXPECT_EQ(l.changes, 0);
  EXPECT_TRUE(fe.boxes.empty());
}

TEST(VekList, InsertAfterNullAndLastAndTheIndexWalk) {
  CountingList l;
  // On the empty list last is null, so the first insertion takes the same way as one at the front.
  for (int i = 0; i < 5; ++i) l.t_InsertAfter(l.last, i);
  l.t_InsertAfter(nullptr, -1);  // at the front
  EXPECT_EQ(Elements(l), (std::vector<int>{-1, 0, 1, 2, 3, 4}));
  EXPECT_EQ(l.changes, 6);
  EXPECT_EQ(l.first->prev, nullptr);
  EXPECT_EQ(l.last->next, nullptr);
  for (int i = 0; i < l.n; ++i) {
    CVekList<int>::Node* node = nullptr;
    ASSERT_TRUE(l.t_GetAt(i, node));
    EXPECT_EQ(node->element, i - 1);
  }
  CVekList<int>::Node* node = nullptr;
  EXPECT_FALSE(l.t_GetAt(6, node));
  EXPECT_FALSE(l.t_GetAt(-1, node));
  EXPECT_EQ(l.t_DeleteList(), 6);
  EXPECT_EQ(l.n, 0);
  EXPECT_EQ(l.first, nullptr);
  EXPECT_EQ(l.last, nullptr);
  EXPECT_EQ(l.changes, 7);
}

TEST(VekList, IndexOutOfRangeShowsMessageAndNeverCrashes) {
  qm::test::ScriptedFrontEnd fe;
  CVekList<int> l;
  l.t_InsertAfter(l.last, 7);
  EXPECT_EQ(l[0], 7);
  l[3];
  ASSERT_EQ(fe.boxes.size(), 1u);
  EXPECT_EQ(fe.boxes[0].text, "Ooops! Index range error in CVekList<>::operator[].\r\nApp will probably crash now.");
  EXPECT_EQ(fe.boxes[0].caption, "");
}

TEST(VekList, CountMismatchIsReported) {
  qm::test::ScriptedFrontEnd fe;
  {
    CVekList<int> l;
    l.t_InsertAfter(l.last, 1);
    l.t_InsertAfter(l.last, 2);
    // The count is made wrong by hand: two nodes are deleted where five are expected, which gives
    // -1 and the first message.
    l.n = 5;
    EXPECT_EQ(l.t_DeleteList(), -1);
    EXPECT_EQ(l.n, 0);
    l.n = -1;  // no nodes but a negative count: the destructor complains
  }
  EXPECT_EQ(fe.Texts(), (std::vector<std::string>{
                            "Error in CVekList<>::t_DeleteList()!\r\n(insufficient elements deleted)",
                            "Error in destructor of CVekList! (n!=0)"}));
}

TEST(VekList, TextFindIgnoresCaseUnlessTheElementIsCaseSensitive) {
  CVekList<CTextBuffer> l;
  EXPECT_EQ(l.t_Find("x"), -1);
  CTextBuffer a("/d/A.TXT");
  a.caseSensitive = true;
  l.t_InsertAfter(l.last, a);  // stored with the flag clear
  l.t_InsertAfter(l.last, CTextBuffer("b"));
  EXPECT_FALSE(l.first->element.caseSensitive);
  EXPECT_EQ(l.t_Find("/d/a.txt"), 0);
  EXPECT_EQ(l.t_Find("B"), 1);
  EXPECT_EQ(l.t_Find(static_cast<const char*>(nullptr)), -1);
  // The flag is read from the stored element at each search, so setting it now makes the same
  // lookup fail.
  l.first->element.caseSensitive = true;
  EXPECT_EQ(l.t_Find("/d/a.txt"), -1);
  EXPECT_EQ(l.t_Find("/d/A.TXT"), 0);
}

}  // namespace
