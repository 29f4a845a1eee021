#include "items/filter_check.h"

#include <gtest/gtest.h>

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(FilterCheck, NamesTheFilterThatDoesNotCompile) {
  CExpandSettings s;
  EXPECT_EQ(qm::CheckExpandFilters(s), "");  // empty filters keep everything
  s.nameFilter = "^a.*";
  s.extFilter = "^(txt|md)$";
  EXPECT_EQ(qm::CheckExpandFilters(s), "");
  s.extFilter = "(txt";
  EXPECT_EQ(qm::CheckExpandFilters(s), "extension filter \"(txt\" error at offset 4: missing closing parenthesis");
  // extFilter is still broken here, so the name filter is reported first.
  s.nameFilter = "[";
  EXPECT_EQ(qm::CheckExpandFilters(s), "name filter \"[\" error at offset 1: missing terminating ] for character class");
}

}  // namespace
