// Where a listed path is after the renames of a run: whole parts only, the entry and every
// folder above it, trailing slashes kept.
#include <gtest/gtest.h>

#include "items/item_origin.h"
#include "rename_map.h"

using qm::shell::CRenameMap;

TEST(RenameMap, FollowsWholePartsOfThePath) {
  const CRenameMap map({{"/d/a/f.txt", "g.txt"}, {"/d/a/", "b"}, {"/d/x", "y"}});
  const struct {
    const char* path;
    const char* now;
  } cases[] = {
      {"/d/a/f.txt", "/d/b/g.txt"},  // renamed itself, then its folder
      {"/d/a/other", "/d/b/other"},  // below a renamed folder
      {"/d/a", "/d/b"},
      {"/d/a//", "/d/b//"},          // its trailing slashes stay
      {"/d/ab", "/d/ab"},            // a name that only begins like a renamed one
      {"/d/x/a/f.txt", "/d/y/a/f.txt"},
      {"/e/a/f.txt", "/e/a/f.txt"},
      {"/", "/"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(map.Follow(c.path), c.now) << c.path;
  EXPECT_TRUE(CRenameMap({}).Empty());
  EXPECT_EQ(CRenameMap({}).Follow("/d/a"), "/d/a");
}

// The folders an expansion walked follow too, so that what was found below them keeps its
// limit on links; a rename inside the trusted part moves that limit with it.
TEST(RenameMap, TheWalkedFoldersFollowWithTheirTrustedPart) {
  qm::COriginMap origins;
  origins.RecordRoot("/d/a", 3);      // trusted: "/d/"
  origins.RecordRoot("/d/a/sub", 5);  // trusted: "/d/a/"
  const CRenameMap map(qm::shell::CRenames{{"/d/a", "bb"}});
  origins.RewritePaths([&](const std::string& p) { return map.Follow(p); });
  EXPECT_FALSE(origins.Find("/d/a/f").found);
  const qm::CItemOrigin below = origins.Find("/d/bb/f");
  EXPECT_TRUE(below.found);
  EXPECT_EQ(below.trusted, 3u);
  const qm::CItemOrigin deeper = origins.Find("/d/bb/sub/f");
  EXPECT_TRUE(deeper.found);
  EXPECT_EQ(deeper.trusted, 3u);  // the strictest of the two
  origins.Clear();
  origins.RecordRoot("/d/a/sub", 5);
  origins.RewritePaths([&](const std::string& p) { return map.Follow(p); });
  EXPECT_EQ(origins.Find("/d/bb/sub/f").trusted, 6u);  // "/d/bb/"
}
