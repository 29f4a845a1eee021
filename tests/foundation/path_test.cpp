#include "foundation/path.h"

#include <gtest/gtest.h>

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(Path, JoinPathWritesOneSeparator) {
  struct Case {
    std::string dir, name, joined;
  };
  const Case cases[] = {
      {"/d", "n", "/d/n"},   {"/d/", "n", "/d/n"}, {"/d//", "n", "/d/n"}, {"/", "n", "/n"},
      {"//", "n", "/n"},     {"", "n", "n"},       {"a/b", "c/d", "a/b/c/d"}, {"/d", "", "/d/"},
  };
  for (const Case& c : cases) EXPECT_EQ(JoinPath(c.dir, c.name), c.joined) << c.dir << " + " << c.name;
}

}  // namespace
