/*
 * Checks the search settings object: its defaults, the rewriting of a pattern for whole-word
 * search, and the verdict on whether a pattern compiles. Each table row gets a fresh object, so no
 * row inherits the state of another. The verdict is tested twice, first as a group count and then
 * as the message box built for the user.
 */
#include "regex/search_options.h"

#include <gtest/gtest.h>

#include "support/frontend_script.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(SearchOptions, DefaultsOfTheWhatPage) {
  CSearchOptions o;
  EXPECT_EQ(o.pattern, "(qmend +is +)cool");
  EXPECT_EQ(o.replacement, "$1the BEST");
  EXPECT_EQ(o.searchOnly, 1);
  EXPECT_EQ(o.ignoreCase, 1);
  EXPECT_EQ(o.inContent + o.inFileNames + o.inDirNames + o.multiline + o.wholeWord + o.dotAll + o.extended, 0);
  EXPECT_STREQ(o.wordPrefix.c_str(), "\\b");
  EXPECT_STREQ(o.wordSuffix.c_str(), "\\b");
}

TEST(SearchOptions, WholeWordWrapsAndUnwraps) {
  struct C {
    const char* before;
    int wholeWord;
    const char* after;
  };
  // Wrapping a wrapped pattern changes nothing. Unwrapping needs an edge at both ends, so \bcat
  // stays as it is, but a lone \b leaves an empty pattern.
  const C table[] = {
      {"cat", 1, "\\bcat\\b"},   {"\\bcat\\b", 0, "cat"}, {"\\bcat\\b", 1, "\\bcat\\b"},
      {"\\Bcat\\B", 0, "cat"},   {"", 1, "\\b\\b"},       {"\\b", 0, ""},
      {"cat", 0, "cat"},         {"\\bcat", 0, "\\bcat"}, {"\\b\\b", 0, ""},
      // A leading "(*UTF)" counts only at the start, so the word edges go after it.
      {"(*UTF)cat", 1, "(*UTF)\\bcat\\b"}, {"(*UTF)\\bcat\\b", 0, "(*UTF)cat"}, {"(*UTF)", 1, "(*UTF)\\b\\b"},
  };
  for (const auto& c : table) {
    CSearchOptions o;
    o.pattern = c.before;
    o.wholeWord = c.wholeWord;
    o.ApplyWholeWord();
    EXPECT_EQ(o.pattern, c.after) << c.before << " " << c.wholeWord;
  }
}

TEST(SearchOptions, TestCompileAndValidity) {
  struct C {
    const char* pattern;
    int groups;
  };
  // The count includes the whole match: (a)(b(d))x gives 1 + 3 = 4, which leaves 0 for patterns
  // that are empty or fail to compile.
  const C table[] = {{"(qmend +is +)cool", 2}, {"(a)(b(d))x", 4}, {"(?:a)b", 1}, {"a(", 0}, {"", 0},
                     {"(*UTF)(\xC3\xA9)", 2}, {"a(*UTF)", 0}};
  for (const auto& c : table) {
    CSearchOptions o;
    o.pattern = c.pattern;
    EXPECT_EQ(o.TestCompile(), c.groups) << c.pattern;
    EXPECT_EQ(o.IsPatternValid(), c.groups > 0) << c.pattern;
  }
  // The test judges the pattern as written, without the options.
  CSearchOptions x;
  // If this flag were applied, # would start a comment that swallows the closing parenthesis, and
  // the pattern would not compile.
  x.extended = 1;
  x.pattern = "(a#)";
  EXPECT_TRUE(x.IsPatternValid());
}

TEST(SearchOptions, PatternTestShowsOneOfThreeMessages) {
  struct C {
    const char* pattern;
    const char* message;
  };
  // The number shown leaves out the whole match, so it is one less than TestCompile returns.
  const C table[] = {
      {"(qmend +is +)cool", "Regexp seems to be OK, number of groups: 1"},
      {"(a)(b(d))x", "Regexp seems to be OK, number of groups: 3"},
      {"(?:a)b", "Regexp seems to be OK, number of groups: 0"},
      {"a(", "Error in regexp!"},
      {"", "Regexp is empty!"},
  };
  for (const auto& c : table) {
    qm::test::ScriptedFrontEnd fe;
    CSearchOptions o;
    o.pattern = c.pattern;
    o.TestPattern();
    ASSERT_EQ(fe.boxes.size(), 1u);
    EXPECT_EQ(fe.boxes[0].text, c.message);
    EXPECT_EQ(fe.boxes[0].caption, "QMend Message");
    EXPECT_EQ(fe.boxes[0].buttons, qm::Buttons::Ok);
  }
}

}  // namespace
