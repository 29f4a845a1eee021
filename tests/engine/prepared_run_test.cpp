#include "engine/prepared_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CSearchOptions Options(const std::string& pattern, int ignoreCase = 0) {
  CSearchOptions o;
  o.pattern = pattern;
  o.ignoreCase = ignoreCase;
  return o;
}

// The start finder may only move the search forward to where a match can begin: never past a
// place a match starts, and at the end to where a prefix of one still fits.
TEST(PreparedRun, TheStartFinderNeverPassesAPossibleStart) {
  struct Case {
    const char* pattern;
    int ignoreCase;
    const char* text;
    size_t from, end, expected;
  } cases[] = {
      {"abc", 0, "xxabcxx", 0, 7, 2},   // at the literal
      {"abc", 0, "xxabcxx", 2, 7, 2},   // already there
      {"abc", 0, "xxabcxx", 3, 7, 5},   // none after: where a prefix may still begin
      {"abc", 0, "xxxxxab", 0, 7, 5},   // a prefix at the end may grow into a match
      {"abc", 0, "xa", 0, 2, 0},        // shorter than the literal: nothing is known
      {"abc", 0, "xxabc", 6, 5, 6},     // an empty stretch stays where it is
      {"a.c", 0, "xxabcxx", 0, 7, 0},   // no plain literal: every position may start one
      {"abc", 1, "xxABCxx", 0, 7, 0},   // ignoring case: no skip
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pattern << " in " << c.text << " from " << c.from);
    const qm::CStartFinder finder(Options(c.pattern, c.ignoreCase));
    EXPECT_EQ(finder.FirstPossibleStart(c.text, c.from, c.end), c.expected);
  }
}

TEST(PreparedRun, PreparesOnceWhatEveryPassReads) {
  qm::CPreparedRun run;
  CSearchOptions o = Options("(?<=x)(a)b");
  o.searchOnly = 0;
  o.replacement = "<$1>";
  ASSERT_TRUE(run.Prepare(o, CBufferSettings()));
  EXPECT_TRUE(run.Ready());
  EXPECT_EQ(run.Pattern().GroupCount(), 2);
  EXPECT_EQ(run.Margin(), 2u);  // one byte of look-behind and the one "\b" looks at
  EXPECT_TRUE(run.Replacement().valid);
  EXPECT_FALSE(run.Starts().Skips());

  // A replacement that cannot be built leaves a replacing run unready, a search ready.
  o.replacement = "$2";
  EXPECT_FALSE(run.Prepare(o, CBufferSettings()));
  EXPECT_TRUE(run.PatternCompiled());
  o.searchOnly = 1;
  EXPECT_TRUE(run.Prepare(o, CBufferSettings()));

  // A pattern that does not compile keeps PCRE2's cause and where it saw it.
  EXPECT_FALSE(run.Prepare(Options("ab(c"), CBufferSettings()));
  EXPECT_FALSE(run.PatternCompiled());
  EXPECT_FALSE(run.PatternError().message.empty());
  EXPECT_EQ(run.PatternError().offset, 4u);
}

}  // namespace
