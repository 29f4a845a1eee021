/*
 * Drives CRegexp from compiling through searching and replacing to use by several threads. A
 * pattern is compiled first, and then takes one of two search paths: Find, which treats its start
 * offset as the beginning of the text and fills a list of found items, or Search, which sees the
 * bytes before the offset and tells found, partial, no match and limit apart. Replace rewrites the
 * first match after checking the replacement against the pattern's groups. Most tests are tables
 * of small cases, and the last one compares threads sharing one compiled pattern with a lone
 * search.
 */
#include "regex/regexp.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "regex/prefilter.h"

// The core's own names, as its own code reads them.
using namespace qm;


namespace {

// GroupCount includes the whole match, so "(a)(b(d))" gives 4 and a pattern without capturing
// groups gives 1; with nothing compiled it is -1. A null modifier text is accepted and stays null,
// apart from an empty one.
TEST(Regexp, CompileRules) {
  CRegexp r;
  EXPECT_FALSE(r.Compile("", "i"));
  EXPECT_FALSE(r.Compile(nullptr, nullptr));
  EXPECT_FALSE(r.IsCompiled());
  EXPECT_EQ(r.GroupCount(), -1);
  EXPECT_TRUE(r.Compile("(a)(b(d))", ""));
  EXPECT_EQ(r.GroupCount(), 4);
  EXPECT_STREQ(r.patternText.data, "(a)(b(d))");
  EXPECT_STREQ(r.modifierText.data, "");
  EXPECT_TRUE(r.Compile("(?:a)b", nullptr));
  EXPECT_EQ(r.GroupCount(), 1);
  EXPECT_EQ(r.modifierText.data, nullptr);
  // The object still holds "(?:a)b" here. A failed compile drops that earlier pattern, so its text
  // is null and Find answers -1 (no usable pattern) where a mere miss would give 0.
  EXPECT_FALSE(r.Compile("a(", "nRS"));
  EXPECT_EQ(r.patternText.data, nullptr);
  EXPECT_EQ(r.Find("a", nullptr), -1);
  EXPECT_EQ(r.GroupCount(), -1);
}

TEST(Regexp, ModifierLettersAreLookedUpAnywhereAndCaseMatters) {
  struct Case {
    const char* modifiers;
    const char* pattern;
    const char* text;
    bool matches;
  };
  // In the first two rows "x" drops the pattern's spaces, "i" folds the letters and "s" lets the
  // dot take the line feed, so "A . B" matches "a\nb" whatever the order of the letters. A capital
  // "I" switches no folding on.
  const Case cases[] = {
      {"imsx", "A . B", "a\nb", true},
      {"xsmi", "A . B", "a\nb", true},
      {"I", "A", "a", false},
      {"i", "A", "a", true},
      {"", "^b", "a\nb", false},
      {"m", "^b", "a\nb", true},
      {"", "a.b", "a\nb", false},
      {"s", "a.b", "a\nb", true},
      {"x", "a b # comment", "ab", true},
      {"", "a b", "ab", false},
      {"i", "\xC4", "\xE4", false},  // case folding covers A-Z and a-z only
  };
  for (const auto& c : cases) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, c.modifiers)) << c.pattern;
    // These patterns have no groups, so a match yields exactly one found item and Find returns 1.
    // The list may be null when just the count is wanted.
    EXPECT_EQ(r.Find(c.text, nullptr), c.matches ? 1 : 0) << c.modifiers << " " << c.pattern;
  }
  CRegexp r;
  ASSERT_TRUE(r.Compile("x", "RS"));
  EXPECT_TRUE(r.keepFoundText);
  EXPECT_TRUE(r.keepGroupText);
  // Compiled again on the same object: the "S" of the previous call must not linger, so
  // keepGroupText goes back to false.
  ASSERT_TRUE(r.Compile("x", "R"));
  EXPECT_FALSE(r.keepGroupText);
}

// Find returns the number of top-level items it found. Groups inside the match hang below its item
// and do not add to the count, so "a(b)(d)" gives 1 with two groups underneath.
TEST(Regexp, FindFillsFoundItemsAndGroups) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("a(b)(d)", "RS"));
  CVekList<CFoundItem> found;
  EXPECT_EQ(r.Find("xxabdx", &found, 0), 1);
  ASSERT_EQ(found.n, 1);
  const CFoundItem& f = found.first->element;
  EXPECT_EQ(f.start, 2);
  EXPECT_EQ(f.length, 3);
  EXPECT_STREQ(f.text.data, "abd");
  ASSERT_EQ(f.groups.n, 2);
  // Group positions count from the start of the text, not of the match: "b" is at 3, though it is
  // one byte into a match that begins at 2.
  EXPECT_EQ(f.groups.first->element.start, 3);
  EXPECT_EQ(f.groups.first->element.length, 1);
  EXPECT_STREQ(f.groups.first->element.text.data, "b");
  EXPECT_EQ(f.groups.last->element.start, 4);
  EXPECT_STREQ(f.groups.last->element.text.data, "d");
  // Emptied by hand, so that the count of 0 checked next can come from nothing but the following
  // search. That search starts at 3, past the only "a" at 2, and finds nothing.
  found.t_DeleteList();
  EXPECT_EQ(r.Find("xxabdx", &found, 3), 0);
  EXPECT_EQ(found.n, 0);

  CRegexp caret;
  ASSERT_TRUE(caret.Compile("^b", "RS"));
  EXPECT_EQ(caret.Find("xxabdx", &found, 3), 1);  // start counts as the beginning of the text
  EXPECT_EQ(found.last->element.start, 3);
}

// Without "R" and "S" the text pointers stay null for the match and for its groups, so callers
// without those letters must work from start and length.
TEST(Regexp, FindWithoutKeepLettersKeepsPositionsOnly) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("a(b)", ""));
  CVekList<CFoundItem> found;
  ASSERT_EQ(r.Find("ab", &found), 1);
  EXPECT_EQ(found.first->element.text.data, nullptr);
  EXPECT_EQ(found.first->element.groups.first->element.text.data, nullptr);
  EXPECT_EQ(found.first->element.groups.first->element.start, 1);
  EXPECT_EQ(found.first->element.groups.first->element.length, 1);
}

TEST(Regexp, EmptyMatchAndLookaheadGroups) {
  CRegexp star;
  ASSERT_TRUE(star.Compile("x*", "RS"));
  CVekList<CFoundItem> found;
  // An empty match is still a match: it counts as 1, has length 0, and its kept text is an empty
  // string where an unkept text would be null.
  EXPECT_EQ(star.Find("abc", &found), 1);
  EXPECT_EQ(found.first->element.start, 0);
  EXPECT_EQ(found.first->element.length, 0);
  EXPECT_STREQ(found.first->element.text.data, "");
  found.t_DeleteList();

  CRegexp ahead;
  ASSERT_TRUE(ahead.Compile("a(?=(bc))", "RS"));
  // The look-ahead captures "bc" at 1 to 3 while the match itself is just "a" at 0 to 1. A group
  // outside the match cannot hang below it, so it becomes a second top-level item and the count is
  // 2.
  EXPECT_EQ(ahead.Find("abc", &found), 2);
  ASSERT_EQ(found.n, 2);
  EXPECT_EQ(found.first->element.start, 0);
  EXPECT_EQ(found.first->element.length, 1);
  EXPECT_EQ(found.last->element.start, 1);
  EXPECT_EQ(found.last->element.length, 2);
}

// One replacement and its outcome: result is 1 when a match was replaced, 0 when nothing matched
// and -1 when the replacement was refused. In the last two cases expected equals the subject,
// since the text must stay untouched.
struct ReplaceCase {
  const char* pattern;
  const char* modifiers;
  const char* subject;
  const char* replacement;
  int result;
  const char* expected;
};

TEST(Regexp, ReplacementSyntaxTable) {
  // A two-digit reference counts only if that group exists. With two groups "$25" is group 2
  // followed by "5", giving "b5", and "$31" fails because there is no group 3 either; with twelve
  // groups "$12" is the twelfth and "$13" is group 1 followed by "3". Even with "n", hex and octal
  // escapes are not decoded: "\x41\101" just loses its backslashes and gives "x41101".
  const ReplaceCase cases[] = {
      {"(qmend +is +)cool", "nRSi", "the qmend is cool tool", "$1the BEST", 1, "the qmend is the BEST tool"},
      {"(qmend +is +)cool", "nRSi", "the qmend is the BEST tool", "$1the BEST", 0, "the qmend is the BEST tool"},
      {"b+", "", "abbc", "[$`|$&|$']", 1, "a[a|bb|c]c"},
      {"(\\w+) (\\w+)", "", "hello world", "\\U$1\\E \\u$2", 1, "HELLO World"},
      {"(\\w+)", "", "HELLO", "\\L\\u$1", 1, "Hello"},
      {"(\\w+)", "", "hello", "\\l\\U$1", 1, "hELLO"},
      {"x", "n", "axb", "\\t", 1, "a\tb"},
      {"x", "n", "axb", "\\$1", 1, "a$1b"},
      {"x", "", "axb", "\\t", 1, "atb"},  // without n an unknown escape is the letter itself
      {"x", "n", "axb", "\\a\\e\\f\\n\\r\\v", 1, "a\a\x1b\f\n\r\vb"},
      {"x", "n", "axb", "\\x41\\101", 1, "ax41101b"},
      {"x", "n", "axb", "\\\\t", 1, "a\\tb"},
      {"(a)(b)", "", "ab", "$25", 1, "b5"},
      {"(a)(b)", "", "ab", "$31", -1, "ab"},
      {"(a)(b)", "", "ab", "$0", -1, "ab"},
      {"(a)(b)", "", "ab", "$", -1, "ab"},
      {"(a)(b)", "", "ab", "x\\", -1, "ab"},
      {"(a)(b)", "", "ab", "$x", -1, "ab"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "", "abcdefghijkl", "$12|$13", 1, "l|a3"},
      {"b", "", "abcb", "", 1, "acb"},  // only the first match
      {"b", "", "abc", "\\Q$1\\E$&", 1, "a$1bc"},
      {"b", "", "abc", "\\U\\Qx$\\Ey", 1, "aX$yc"},  // \E of \Q also ends \U
      {"b", "", "abc", "\\Q$", 1, "a$c"},
      {"b", "", "abc", "\\$\\\\", 1, "a$\\c"},
      {"b", "", "abcd", "\\u", 1, "aCd"},  // a pending \u at the end changes what follows the insertion
      {"(x?)b", "", "abcd", "\\u$1z", 1, "aZcd"},  // an empty piece hands it to the next one
      {"z", "", "abc", "$&", 0, "abc"},
  };
  for (const auto& c : cases) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, c.modifiers)) << c.pattern;
    std::string s = c.subject;
    EXPECT_EQ(r.Replace(s, c.replacement), c.result) << c.pattern << " / " << c.replacement;
    EXPECT_EQ(s, c.expected) << c.pattern << " / " << c.replacement;
    // The buffer overload gets its own copy of the subject, because s has already been rewritten,
    // and must give the same result and text as the string overload.
    CTextBuffer t(c.subject);
    EXPECT_EQ(r.Replace(t, c.replacement), c.result);
    EXPECT_STREQ(t.data, c.expected);
  }
}

TEST(Regexp, ReplaceRefusals) {
  CRegexp none;
  std::string s = "abc";
  // An uncompiled pattern and a null replacement both give -1, and the subject keeps its text.
  EXPECT_EQ(none.Replace(s, "x"), -1);
  CRegexp r;
  ASSERT_TRUE(r.Compile("b", ""));
  EXPECT_EQ(r.Replace(s, nullptr), -1);
  EXPECT_EQ(s, "abc");
  EXPECT_TRUE(r.IsReplacementValid("x$&"));
  // Validity depends on the compiled pattern as well as on the syntax: "b" has no capturing group,
  // so "$1" is refused, while "$&" needs none.
  EXPECT_FALSE(r.IsReplacementValid("x$1"));
  EXPECT_FALSE(r.IsReplacementValid("x\\"));
}

// A broken replacement says what is wrong and where, as the user wrote it (the n rule's
// escapes counted as written).
TEST(Regexp, ReplacementErrorsNameTheOffsetAndTheCause) {
  struct Case {
    const char* pattern;
    const char* modifiers;
    const char* replacement;
    // Index of the byte where the faulty construct begins, not where parsing stopped: in "$1${1"
    // the sound "$1" takes bytes 0 and 1, so the unclosed "${" is reported at 2.
    size_t offset;
    const char* error;
  };
  // With "n", the escapes in "\t\n${2}" stand for one byte each but are written with two, so the
  // fault is at 4 and not at 2. The eleven-digit group number is quoted back digit for digit, so
  // an oversized number must not wrap round to a group that exists. "$+{1}" looks for a name only,
  // and fails although group 1 is there.
  const Case cases[] = {
      {"(a)(b)", "", "ab$", 2, "a \"$\" ends the text (write \"\\$\" for a dollar sign)"},
      {"(a)(b)", "", "x\\", 1, "a \"\\\" ends the text (write \"\\\\\" for a backslash)"},
      {"(a)(b)", "", "$x", 0,
       "a \"$\" must be followed by \"&\", \"`\", \"'\", a group's number, \"{NUMBER}\", \"{NAME}\" or "
       "\"+{NAME}\" (write \"\\$\" for a dollar sign)"},
      {"(a)(b)", "", "-$31", 1, "there is no group 3: the pattern has 2"},
      {"(a)(b)", "", "$0", 0, "there is no group 0 (\"$&\" is the whole match)"},
      {"(a)(b)", "", "${3}", 0, "there is no group 3: the pattern has 2"},
      {"(a)(b)", "", "${0}", 0, "there is no group 0 (\"$&\" is the whole match)"},
      {"(a)(b)", "", "${01}", 0, "a group's number does not begin with 0"},
      {"(a)(b)", "", "${99999999999}", 0, "there is no group 99999999999: the pattern has 2"},
      {"(a)(b)", "", "$1${1", 2, "\"${\" has no closing \"}\""},
      {"(a)(b)", "", "${}", 0, "\"${...}\" is empty: it holds a group's number or name"},
      {"(a)(b)", "", "${1x}", 0, "\"${...}\" holds a group's number or name"},
      {"(a)(b)", "", "${n m}", 0, "\"${...}\" holds a group's number or name"},
      {"(a)(?<nm>b)", "", "${mn}", 0, "there is no group named \"mn\""},
      {"(a)(?<nm>b)", "", "$+{1}", 0, "there is no group named \"1\""},
      {"(a)(?<nm>b)", "", "$+{ }", 0, "\"$+{...}\" is empty: it holds a group's number or name"},
      {"(a)(?<nm>b)", "", "$+{nm", 0, "\"$+{\" has no closing \"}\""},
      {"(a)(?<nm>b)", "", "$+nm", 0,
       "a \"$\" must be followed by \"&\", \"`\", \"'\", a group's number, \"{NUMBER}\", \"{NAME}\" or "
       "\"+{NAME}\" (write \"\\$\" for a dollar sign)"},
      {"(a)", "n", "\\t\\n${2}", 4, "there is no group 2: the pattern has 1"},
      {"(a)", "n", "\\x\\t$", 4, "a \"$\" ends the text (write \"\\$\" for a dollar sign)"},
  };
  for (const auto& c : cases) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, c.modifiers)) << c.pattern;
    qm::ParsedReplacement parsed = r.ParseReplacement(c.replacement);
    EXPECT_FALSE(parsed.valid) << c.replacement;
    EXPECT_EQ(parsed.error, c.error) << c.replacement;
    EXPECT_EQ(parsed.errorOffset, c.offset) << c.replacement;
  }
  CRegexp r;
  ASSERT_TRUE(r.Compile("(a)(?<nm>b)", ""));
  // Only named groups are listed, so the plain "(a)" adds nothing.
  EXPECT_EQ(r.GroupNames().size(), 1u);
  // Blanks around a number and quotes around a name are accepted inside the braces. The last entry
  // is the one bad text: its empty "${}" spoils the whole replacement in spite of the sound "$1"
  // before it.
  for (const char* good : {"${1}${2}${nm}$+{nm}", "${ 2 }", "$+{'nm'}", "$+{\"nm\"}", "$1${}x"}) {
    qm::ParsedReplacement parsed = r.ParseReplacement(good);
    EXPECT_EQ(parsed.valid, std::string(good) != "$1${}x") << good;
  }
}

TEST(Regexp, ContextSearchSeesTheBytesBeforeTheOffset) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("(?<=a)\\bb|^c", ""));
  // The furthest the pattern looks back from its start: "(?<=a)" needs one byte before the offset.
  EXPECT_EQ(r.MaxLookbehind(), 1);
  qm::Match m;
  const char text[] = "xab c\nc";
  // Look-behind sees the 'a' before offset 2 (Find would not).
  ASSERT_EQ(r.Search(text, 7, 2, qm::kNone, m), qm::SearchResult::NoMatch);  // \b between a and b fails
  CRegexp word;
  ASSERT_TRUE(word.Compile("\\bb", ""));
  // The same text and offset in both calls: Search sees the "a" before the "b", so there is no
  // word boundary, while Find takes offset 1 as the start of the text and has one.
  EXPECT_EQ(word.Search("ab", 2, 1, qm::kNone, m), qm::SearchResult::NoMatch);
  EXPECT_EQ(word.Find("ab", nullptr, 1), 1);
  CRegexp caret;
  ASSERT_TRUE(caret.Compile("^c", ""));
  EXPECT_EQ(caret.Search(text, 7, 1, qm::kNone, m), qm::SearchResult::NoMatch);  // ^ without m: text start only
  // kNotBol says the buffer's first byte does not begin a line, so "^" fails at offset 0, where it
  // holds without the flag.
  EXPECT_EQ(caret.Search("c", 1, 0, qm::kNotBol, m), qm::SearchResult::NoMatch);
  EXPECT_EQ(caret.Search("c", 1, 0, qm::kNone, m), qm::SearchResult::Found);
}

TEST(Regexp, PartialMatchesAtTheBufferEnd) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("abc", ""));
  qm::Match m;
  // With kMoreFollows the buffer's end is not the text's end. The trailing "ab" could become
  // "abc", so the answer is Partial, and its start, 2, is the first byte a caller must keep for
  // the next try.
  ASSERT_EQ(r.Search("xxab", 4, 0, qm::kMoreFollows, m), qm::SearchResult::Partial);
  EXPECT_EQ(m.start, 2u);
  EXPECT_EQ(r.Search("xxab", 4, 0, qm::kNone, m), qm::SearchResult::NoMatch);
  CRegexp dollar;
  ASSERT_TRUE(dollar.Compile("b$", ""));
  // A complete match is held back too when later bytes could change it: "b$" depends on whether
  // anything follows the "b", and "a+" below could still grow.
  EXPECT_EQ(dollar.Search("ab", 2, 0, qm::kMoreFollows, m), qm::SearchResult::Partial);
  EXPECT_EQ(dollar.Search("ab", 2, 0, qm::kNone, m), qm::SearchResult::Found);
  CRegexp greedy;
  ASSERT_TRUE(greedy.Compile("a+", ""));
  EXPECT_EQ(greedy.Search("baa", 3, 0, qm::kMoreFollows, m), qm::SearchResult::Partial);
  // A multiline "^" after a newline that ends the buffer: in the file more follows, so it holds.
  CRegexp line;
  ASSERT_TRUE(line.Compile("\\n^", "m"));
  EXPECT_EQ(line.Search("a\n", 2, 0, qm::kMoreFollows, m), qm::SearchResult::Found);
  // At the true end of the text PCRE2's multiline "^" does not hold after a final line feed, so
  // the same bytes now give no match.
  EXPECT_EQ(line.Search("a\n", 2, 0, qm::kNone, m), qm::SearchResult::NoMatch);
}

TEST(Regexp, EmptyMatchesFollowPerlsRule) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("x*", ""));
  const char* text = "axxb";
  std::vector<std::pair<size_t, size_t>> matches;
  size_t pos = 0;
  unsigned flags = qm::kNone;
  qm::Match m;
  // The bound includes 4, the end of the text, because an empty match may lie there.
  while (pos <= 4 && r.Search(text, 4, pos, flags, m) == qm::SearchResult::Found) {
    matches.push_back({m.start, m.end});
    // After an empty match the next search starts at the same offset, and without this flag it
    // would find that match again for ever. Here {0,0} leads to a non-empty search from 0 that
    // finds {1,3}; the flag is then cleared, which lets the empty {3,3} directly after it count.
    flags = m.end == m.start ? qm::kNotEmptyAtStart : qm::kNone;
    pos = m.end;
  }
  // perl: "axxb" =~ s/x*/-/g gives "-a--b-": empty at 0, "xx" at 1, empty at 3, empty at 4.
  EXPECT_EQ(matches, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 3}, {3, 3}, {4, 4}}));
}

// Nested repeats can split a run of a's in exponentially many ways, and the final "b" makes each
// of them fail at "$".
TEST(Regexp, CatastrophicBacktrackingGivesUpAsNoMatch) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("(a+)+$", ""));
  std::string text(65536, 'a');
  text += 'b';
  // Without the match limits this would not return in any useful time.
  EXPECT_EQ(r.Find(text.c_str(), nullptr), 0);
  CRegexp nested;
  ASSERT_TRUE(nested.Compile("(x+x+)+y", ""));
  std::string xs(30000, 'x');
  EXPECT_EQ(nested.Find(xs.c_str(), nullptr), 0);
}

TEST(Regexp, ContextSearchReportsTheLimitApart) {
  // Find reads giving up as no match; the context search must not, or the rest of the text
  // would be taken as searched.
  CRegexp r;
  ASSERT_TRUE(r.Compile("(a+)+b|foo", ""));
  // The first "foo" is found at once. From offset 3 the search must get past forty a's with no "b"
  // after them, and the second "foo", at 46, lies behind that run: an answer of no match would
  // hide it.
  std::string text = "foo\n" + std::string(40, 'a') + "!\nfoo\n";
  qm::Match m;
  ASSERT_EQ(r.Search(text.data(), text.size(), 0, qm::kNone, m), qm::SearchResult::Found);
  EXPECT_EQ(r.Search(text.data(), text.size(), 3, qm::kNone, m), qm::SearchResult::Limit);
  // Running out of effort is not a partial match: Limit is reported even when more bytes are to
  // come.
  EXPECT_EQ(r.Search(text.data(), text.size(), 3, qm::kMoreFollows, m), qm::SearchResult::Limit);
}

TEST(Regexp, WhatThePatternTextHoldsForTheSearch) {
  // What is read off the pattern's text: previousEnd for a live "\G", wholeSubject for the verbs
  // COMMIT, PRUNE, SKIP and THEN.
  struct Row {
    const char* pattern;
    bool previousEnd, wholeSubject;
  };
  // The text alone is not enough, since "\G" and "(*" mean nothing special after an escaped
  // backslash, between "\Q" and "\E", in a comment, in a verb's name or in a class. In
  // "[]\n(*]COMMIT" the first "]" is a member of the class, so the "(*" is still inside it. MARK,
  // FAIL and ACCEPT do not ask for the whole subject.
  const Row rows[] = {
      {"\\Ga", true, false},         {"a|\\G(b)", true, false},       {"\\\\G", false, false},
      {"\\Q\\G\\E", false, false},   {"(?#\\G)a", false, false},      {"(*:\\G)a", false, false},
      {"\\cG", false, false},        {"a(*COMMIT)b", false, true},    {"a(*PRUNE:n)b", false, true},
      {"a+(*SKIP)b", false, true},   {"(a(*THEN)b|c)", false, true},  {"(*MARK:m)a(*FAIL)", false, false},
      {"\\(*COMMIT\\)", false, false}, {"[(*]COMMIT", false, false},  {"[]\\n(*]COMMIT", false, false},
      {"a(*ACCEPT)", false, false},
  };
  for (const Row& row : rows) {
    CRegexp r;
    if (!r.Compile(row.pattern, "")) {
      // Reported without ending the test, so that the remaining rows still run.
      ADD_FAILURE() << row.pattern << " does not compile";
      continue;
    }
    EXPECT_EQ(r.UsesPreviousEnd(), row.previousEnd) << row.pattern;
    EXPECT_EQ(r.NeedsWholeSubject(), row.wholeSubject) << row.pattern;
  }
}

TEST(Regexp, PreviousEndHoldsOnlyWhenTheSearchStartsThere) {
  CRegexp r;
  ASSERT_TRUE(r.Compile("\\G(a)|b", ""));
  EXPECT_EQ(r.GroupCount(), 2);
  qm::Match m;
  ASSERT_EQ(r.Search("xab", 3, 1, qm::kNone, m), qm::SearchResult::Found);
  EXPECT_EQ(m.start, 1u);
  EXPECT_EQ(m.groups[1].first, 1u);
  // The flag says that offset 1 is not the end of a previous match. The "\G" branch, which took
  // "a" at 1 above, now fails, and the other branch finds "b" at 2.
  ASSERT_EQ(r.Search("xab", 3, 1, qm::kNoPreviousEnd, m), qm::SearchResult::Found);
  EXPECT_EQ(m.start, 2u);
  // NoMatch and not Partial: with "\G" ruled out the "a" cannot begin a match, so no byte needs to
  // be kept.
  EXPECT_EQ(r.Search("xa", 2, 1, qm::kNoPreviousEnd | qm::kMoreFollows, m), qm::SearchResult::NoMatch);
}

}  // namespace

namespace {

TEST(RegexpCompileError, NamesPcreCauseAndOffset) {
  struct C {
    const char* pattern;
    const char* modifiers;
    const char* text;  // "" when it compiles
  };
  // Under "x" the "#" starts a comment that swallows the closing parenthesis, so "(a#)" is
  // unclosed at its end, offset 4; without "x" the same text compiles.
  const C table[] = {
      {"a(", "", "pattern error at offset 2: missing closing parenthesis"},
      {"(a#)", "x", "pattern error at offset 4: missing closing parenthesis"},
      {"(a#)", "", ""},
      {"", "", "pattern error at offset 0: the pattern is empty"},
      {"a[", "i", "pattern error at offset 2: missing terminating ] for character class"},
  };
  for (const auto& c : table) {
    CRegexp r;
    bool compiled = r.Compile(c.pattern, c.modifiers);
    EXPECT_EQ(compiled, *c.text == 0) << c.pattern;
    EXPECT_EQ(compiled ? std::string() : qm::CompileErrorText("pattern", r.LastCompileError()), c.text) << c.pattern;
  }
  // A later success clears the cause.
  CRegexp r;
  // Fails on purpose, so that there is a cause for the next compile to clear.
  r.Compile("a(", "");
  ASSERT_TRUE(r.Compile("a", ""));
  EXPECT_EQ(r.LastCompileError().message, "");
}

}  // namespace

namespace {

// Every search of the text from each offset, with its groups: what one thread sees.
using Searches = std::vector<std::tuple<qm::SearchResult, size_t, size_t, std::vector<std::pair<size_t, size_t>>>>;

// Makes one search per offset, the end of the text included, and records the outcome whatever it
// is, so that two runs can be compared as a whole. A null scratch is for the lone caller; threads
// pass their own.
Searches SearchEverywhere(const CRegexp& r, const qm::CPrefilter& prefilter, const std::string& text, unsigned flags,
                          qm::CMatchScratch* scratch) {
  Searches all;
  for (size_t at = 0; at <= text.size(); ++at) {
    // Fresh for each offset, so that a search that finds nothing cannot record positions left over
    // from the one before.
    qm::Match m;
    qm::SearchResult result = prefilter.Search(r, text.data(), text.size(), at, flags, m, scratch);
    all.emplace_back(result, m.start, m.end, m.groups);
  }
  return all;
}

TEST(Regexp, ThreadsWithTheirOwnScratchSearchOnePatternAtOnce) {
  // One compiled pattern, searched by several threads at once, each with its own scratch: each
  // sees what a lone thread sees, groups, partial matches and the engine's limits included.
  struct Case {
    const char* pattern;
    const char* letters;
    std::string text;
    unsigned flags;
    int rounds = 50;
  };
  const Case cases[] = {
      {"(\\w+)_(t)\\b", "", "size_t a; off_t b; x_tt; ptrdiff_t", qm::kNone},
      {"(a+)+b|foo", "", "foo " + std::string(40, 'a') + "! foo aab", qm::kNone},
      // The prefilter keeps PCRE2 off the run of a's above (no "ab" there); here it cannot. Most
      // of its searches run into the engine's limit, so each round keeps the threads inside PCRE2
      // together for long: ten rounds still catch threads sharing one scratch in every try, where
      // fifty took most of a minute of CPU.
      {"(a+)+[bc]|foo", "", "foo " + std::string(40, 'a') + "! foo aab", qm::kNone, 10},
      {"colou?r(s?)", "i", "Colour COLORS col colours", qm::kMoreFollows},
      {"(?<=x)\\d+", "", "x12 y34 x5 x", qm::kMoreFollows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, c.letters));
    const qm::CPrefilter prefilter(c.pattern, c.letters);
    const Searches alone = SearchEverywhere(r, prefilter, c.text, c.flags, nullptr);
    constexpr int kThreads = 4;
    // Sized before the first thread starts, so the elements do not move and each thread can write
    // its own slot without a lock.
    std::vector<Searches> seen(kThreads);
    std::vector<std::thread> threads;
    for (int k = 0; k < kThreads; ++k) {
      // k is copied because the loop changes it while the threads run. What is taken by reference
      // outlives them, as they are joined before the end of this pass.
      threads.emplace_back([&, k] {
        qm::CMatchScratch scratch(r);
        // If the scratch is not ready, no round runs and the slot stays empty. That fails the
        // comparison below, because the lone run has at least one entry.
        for (int round = 0; round < c.rounds && scratch.Ready(); ++round)
          seen[k] = SearchEverywhere(r, prefilter, c.text, c.flags, &scratch);
      });
    }
    // The slots may be read only once their writers have finished.
    for (auto& thread : threads) thread.join();
    for (int k = 0; k < kThreads; ++k) EXPECT_EQ(seen[k], alone) << "thread " << k;
  }
}

}  // namespace
