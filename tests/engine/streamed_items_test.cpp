// A list still being made keeps its own copy of each text, and gives back exactly the text and
// origin it was given, whatever the text's shape: the folders it keeps once for many entries
// must never join a name to the wrong folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/streamed_items.h"

namespace {

using qm::CItemOrigin;
using qm::CStreamedItems;

CItemOrigin Origin(size_t trusted, bool found) {
  CItemOrigin origin;
  origin.trusted = trusted;
  origin.found = found;
  return origin;
}

TEST(StreamedItemsTest, EveryTextAndOriginComesBackAsGiven) {
  const std::string longName(100000, 'n');
  const std::string longFolder = "/" + std::string(70000, 'd') + "/";
  const std::vector<std::pair<std::string, CItemOrigin>> given = {
      {"/t/a/f1", Origin(3, true)},
      {"/t/a/f2", Origin(3, true)},
      {"/t/a/sub", Origin(3, true)},
      {"/t/a/sub/x", Origin(7, true)},
      {"/t/a/f3", Origin(3, true)},  // back to a folder after one below it
      {"/t/b/f1", Origin(3, true)},  // the same name in another folder
      {"/t/a/f4", Origin(qm::os::kFollowAll, false)},
      {"/t/ab/f1", Origin(3, true)},  // a folder whose text begins as another's
      {"/t/a", Origin(qm::os::kFollowAll, false)},
      {"/", Origin(qm::os::kFollowAll, false)},
      {"relative", Origin(0, false)},
      {"", Origin(qm::os::kFollowAll, false)},
      {"/t/dir/", Origin(1, true)},
      {"/t/" + longName, Origin(2, true)},
      {longFolder + "f", Origin(longFolder.size(), true)},
      {longFolder + longName, Origin(longFolder.size(), true)},
      {"/t/a/f5", Origin(3, true)},
      {"/t/a/f 6\xff\n", Origin(3, true)},
  };
  CStreamedItems items;
  // Many rounds: the texts outgrow several of the list's blocks, the entries several of theirs.
  const int rounds = 400;
  for (int r = 0; r < rounds; ++r) {
    for (const auto& [text, origin] : given) items.Add(r % 2 ? text : text + std::to_string(r), origin);
  }
  ASSERT_EQ(items.Count(), rounds * static_cast<int>(given.size()));
  for (int i = 0; i < items.Count(); ++i) {
    const int r = i / static_cast<int>(given.size());
    const auto& [text, origin] = given[static_cast<size_t>(i) % given.size()];
    ASSERT_EQ(items.At(i), r % 2 ? text : text + std::to_string(r)) << "item " << i;
    EXPECT_EQ(items.OriginAt(i).trusted, origin.trusted) << "item " << i;
    EXPECT_EQ(items.OriginAt(i).found, origin.found) << "item " << i;
  }
  EXPECT_EQ(items.At(items.Count()), "");
  EXPECT_EQ(items.At(-1), "");
}

TEST(StreamedItemsTest, AddedTextsAreCopiesNotReferences) {
  CStreamedItems items;
  std::string text = "/t/folder/name";
  items.Add(text, CItemOrigin());
  text.assign(text.size(), 'x');
  text = "/u/other/else";
  EXPECT_EQ(items.At(0), "/t/folder/name");
}

}  // namespace
