// The prefilter: which patterns get which literal (and which none), and the property that
// matters: with it, every search gives what PCRE2 alone gives, on whole texts and on texts cut
// where more bytes follow.
#include "regex/prefilter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "support/pattern_grammar.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::CPrefilter;
using qm::Match;
using qm::SearchResult;

TEST(Prefilter, TakesTheLiteralEveryMatchHoldsOrNone) {
  struct Case {
    const char* pattern;
    const char* modifiers;
    const char* built;
  };
  const Case cases[] = {
      // A literal that begins every match: the search starts at its occurrences.
      {"return", "", "line 6 prefix run \"return\""},
      {"error", "i", "line 5 prefix run folded \"error\""},
      {"(?i)Hello", "", "line 5 prefix run folded \"hello\""},
      {"(?i:ab)cd", "", "line 4 prefix run folded \"abcd\""},
      {"abc[0-9]{2,4}x", "", "line 8 prefix run \"abc\""},
      {"\\bfoo(bar)?\\b", "", "line 6 prefix run \"foo\""},
      {"a{3}bc", "", "line 5 prefix run \"aaabc\""},
      {"[k]ey", "", "line 3 prefix run \"key\""},
      {"E\\Q.*\\E", "", "line 3 prefix run \"E.*\""},
      {"\\x41\\x{42}C", "", "line 3 prefix run \"ABC\""},
      {"foo|foobar", "", "line 6 prefix run \"foo\""},
      {"(?<=ab)cd", "", "line 2 prefix run \"cd\""},
      {"a b c # comment", "x", "line 3 prefix run \"abc\""},
      {"(*UTF)caf\xC3\xA9", "", "line 5 prefix run \"caf\xC3\xA9\""},
      {"pthread_mutex_[a-z]+lock", "", "line prefix run \"pthread_mutex_\""},
      // An inner literal: the search starts on its line, or within the longest match before it.
      {"\\b(\\w+)_t\\b", "", "line inner run \"_t\""},
      {"([a-z]+)_t\\b", "", "line inner run \"_t\""},
      {"(?:abc|xbc)d", "", "line 4 inner run \"bcd\""},
      {"[a-z]{1,3}_unlocked", "", "line 12 inner run \"_unlocked\""},
      // Unicode folding: "k" also matches the Kelvin sign, so it is no part of the literal.
      {"kelvin", "iu", "line 9 inner run folded \"elvin\""},
      {"error", "iu", "line 5 prefix run folded \"error\""},
      // A match that may cross lines: only within the longest match.
      {"foo\\nbar", "", "window 7 prefix run \"foo\nbar\""},
      {"ab.{0,5}c", "s", "window 8 prefix \"ab\""},
      {"ab\\s{1,3}cd", "", "window 7 prefix run \"ab\""},
      // No one literal, but a few one of which every match begins with, or holds.
      {"(struct|enum) +([a-z_]+)", "", "line prefix run set {\"struct \",\"enum \"}"},
      {"\\b(int|char|long)\\b", "", "line 4 prefix run set {\"int\",\"char\",\"long\"}"},
      {"(?i)(error|warning)", "", "line 7 prefix run folded set {\"error\",\"warning\"}"},
      {"(?i)(Foo|bar)", "", "line 3 prefix run folded set {\"foo\",\"bar\"}"},
      {"(?:(?i:abc)|xyz)", "", "line 3 prefix run set {folded \"abc\",\"xyz\"}"},
      {"\\b(foo|barbaz)\\w*", "", "line prefix run set {\"foo\",\"barbaz\"}"},
      {"(ab|cd)+", "", "line prefix run set {\"ab\",\"cd\"}"},
      {"(?:ab|cd)(?:ef|gh)", "", "line 4 prefix run set {\"abef\",\"abgh\",\"cdef\",\"cdgh\"}"},
      {"(foo\\nbar|baz)", "", "window 7 prefix run set {\"foo\nbar\",\"baz\"}"},
      {"[a-z]{1,3}(struct|union)", "", "line 9 inner run set {\"struct\",\"union\"}"},
      {"(ab|cd)+x", "", "line inner run set {\"abx\",\"cdx\"}"},
      // No set where a match may hold none of them, or one of one byte, or too many.
      {"(ab|)x", "", "stops"},
      {"(ab|c*)x", "", "stops"},
      {"(ab|cd)?", "", "stops"},
      {"(ab|cd){0}", "", "stops"},
      {"x(?:ab|cd)*y", "", "stops"},
      {"a|b", "", "stops"},
      {"(a1|b2|c3|d4|e5|f6|g7|h8|i9)", "", "stops"},
      // No literal every match holds, or one too common to help: only the stop bytes, which no
      // match takes nor looks past.
      {"a.*b", "", "stops"},
      {"\\d+\\.\\d+", "", "stops"},
      {"x(?=\\n)", "", "stops"},
      {"^\\s*#\\s*include", "", "stops"},  // \s takes line feeds, and there is no bound
      {"\xC3\xA9t\xC3\xA9", "iu", "stops"},
      {"a?b?", "", "stops"},
      // None: a match may take any byte.
      {"ab.*cd", "s", "none"},
      {"x[\\s\\S]+y", "", "none"},
      {"x(?=[\\s\\S]*)", "", "none"},
      // None: what the analysis does not reason about.
      {"(a)\\1x", "", "none"},
      {"(ab|cd)\\1", "", "none"},
      {"(?<q>ab)\\k<q>", "", "none"},
      {"ab\\Kcd", "", "none"},
      {"\\Gabc", "", "none"},
      {"abc(*COMMIT)d", "", "none"},
      {"(?|(abc)|(abd))", "", "none"},
      {"(abc)(?1)", "", "none"},
      {"(abc)?(?(1)abc|abd)", "", "none"},
      {"abc(?R)?", "", "none"},
      {"(*CR)abc", "", "none"},
      {"a{,3}bc", "", "none"},
      {"a {2}bc", "x", "none"},
      {"\\N{U+41}bc", "u", "none"},
      {"\\cAabc", "", "none"},
      {"\\101bc", "", "none"},
      {"ab(?xx)cd", "", "none"},
  };
  for (const Case& c : cases) {
    CRegexp re;
    ASSERT_TRUE(re.Compile(c.pattern, c.modifiers)) << c.pattern;
    EXPECT_EQ(CPrefilter(c.pattern, c.modifiers).Describe(), c.built) << "/" << c.pattern << "/" << c.modifiers;
  }
}

// The offsets where a stretch may begin inside a character in UTF-8 mode.
bool OnCharStart(const std::string& text, size_t at) {
  return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

std::vector<std::pair<size_t, size_t>> AllMatches(const CRegexp& re, const CPrefilter* prefilter,
                                                  const std::string& text, bool& limit) {
  std::vector<std::pair<size_t, size_t>> found;
  size_t at = 0;
  size_t emptyAt = SIZE_MAX;
  while (at <= text.size()) {
    Match m;
    unsigned flags = at == emptyAt ? qm::kNotEmptyAtStart : qm::kNone;
    SearchResult r = prefilter ? prefilter->Search(re, text.data(), text.size(), at, flags, m)
                               : re.Search(text.data(), text.size(), at, flags, m);
    if (r == SearchResult::Limit || r == SearchResult::Error) {
      limit = true;
      break;
    }
    if (r != SearchResult::Found) break;
    found.push_back({m.start, m.end});
    emptyAt = m.end == m.start ? m.end : SIZE_MAX;
    at = m.end;
  }
  return found;
}

std::string Show(SearchResult r, const Match& m) {
  switch (r) {
    case SearchResult::Found: return "found [" + std::to_string(m.start) + ", " + std::to_string(m.end) + ")";
    case SearchResult::Partial: return "partial at " + std::to_string(m.start);
    case SearchResult::NoMatch: return "no match";
    default: return "limit";
  }
}

void CheckRandomPatterns(bool utf, unsigned seed) {
  qm::test::PatternGrammar grammar(seed);
  int active = 0, sets = 0, cases = 0, failures = 0;
  for (int round = 0; round < 3000 && failures < 5; ++round) {
    std::string pattern = grammar.Pattern(utf);
    std::string modifiers = grammar.Modifiers(utf);
    CRegexp re;
    if (!re.Compile(pattern.c_str(), modifiers.c_str())) continue;
    CPrefilter prefilter(pattern, modifiers);
    ++cases;
    if (!prefilter.Active()) continue;
    ++active;
    if (prefilter.Describe().find(" set {") != std::string::npos) ++sets;
    std::string where = "/" + pattern + "/" + modifiers + " (" + prefilter.Describe() + ")";
    for (int t = 0; t < 3 && failures < 5; ++t) {
      std::string text = grammar.Text(static_cast<size_t>(1 + grammar.Pick(t == 2 ? 3000 : 120)), utf);
      bool limit = false;
      auto plain = AllMatches(re, nullptr, text, limit);
      auto filtered = AllMatches(re, &prefilter, text, limit);
      if (limit) continue;
      if (plain != filtered) {
        ADD_FAILURE() << where << " on " << testing::PrintToString(text) << ": " << filtered.size()
                      << " matches with the prefilter, " << plain.size() << " without";
        ++failures;
        continue;
      }
      // Cut where more bytes follow: what the prefilter says must hold for the whole text.
      for (int cut = 0; cut < 6; ++cut) {
        size_t length = static_cast<size_t>(grammar.Pick(static_cast<int>(text.size())));
        size_t offset = static_cast<size_t>(grammar.Pick(static_cast<int>(length) + 1));
        if (!OnCharStart(text, length) || !OnCharStart(text, offset)) continue;
        Match p, f, whole;
        SearchResult rp = re.Search(text.data(), length, offset, qm::kMoreFollows, p);
        SearchResult rf = prefilter.Search(re, text.data(), length, offset, qm::kMoreFollows, f);
        SearchResult rw = re.Search(text.data(), text.size(), offset, qm::kNone, whole);
        if (rp == SearchResult::Limit || rf == SearchResult::Limit || rw == SearchResult::Limit) continue;
        // Where PCRE2 alone already takes a cut for the end (an empty match at an empty
        // buffer's end), the prefilter can only agree with it.
        if (rp == SearchResult::Found && !(rw == SearchResult::Found && p.start == whole.start && p.end == whole.end))
          continue;
        bool ok = true;
        if (rp == SearchResult::Found) ok = rf == SearchResult::Found && f.start == p.start && f.end == p.end;
        if (rf == SearchResult::Found) ok = ok && rw == SearchResult::Found && f.start == whole.start && f.end == whole.end;
        // No match of the whole text may begin where the prefilter said none does.
        size_t clear = rf == SearchResult::Partial ? f.start : rf == SearchResult::NoMatch ? length : offset;
        if (rw == SearchResult::Found && whole.start < clear) ok = false;
        if (!ok) {
          ADD_FAILURE() << where << " on " << testing::PrintToString(text) << " cut at " << length << " from "
                        << offset << ": with the prefilter " << Show(rf, f) << ", without " << Show(rp, p)
                        << ", whole text " << Show(rw, whole);
          ++failures;
        }
      }
    }
  }
  // The grammar is meant to exercise the prefilter: most of its patterns must get one.
  EXPECT_GT(active * 3, cases) << active << " of " << cases << " patterns had a prefilter";
  // And a good share of them a set of literals, one of which every match holds.
  EXPECT_GT(sets * 20, active) << sets << " of " << active << " prefilters had a set of literals";
}

TEST(Prefilter, RandomPatternsFindWhatPcre2AloneFinds) {
  const char* seed = std::getenv("QM_RANDOM_SEED");
  CheckRandomPatterns(false, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 4711u);
}

TEST(Prefilter, RandomUtf8PatternsFindWhatPcre2AloneFinds) {
  const char* seed = std::getenv("QM_RANDOM_SEED");
  CheckRandomPatterns(true, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 815u);
}

std::string Times(const std::string& piece, int n) {
  std::string s;
  for (int k = 0; k < n; ++k) s += piece;
  return s;
}

// Cases where a slip in the analysis would lose a match: widths of characters beyond ASCII,
// folding beyond ASCII, line feeds inside classes and escapes, options set inside groups.
TEST(Prefilter, FindsWhatPcre2FindsWhereTheAnalysisIsSubtle) {
  struct Case {
    const char* pattern;
    const char* modifiers;
    std::string text;
  };
  const Case cases[] = {
      {"..ab", "u", "x\xC3\xA9\xE2\x82\xAC" "ab"},
      {"[kK]{2}_t", "iu", "\xE2\x84\xAA\xE2\x84\xAA_t"},
      {"[a-z]{2}_t", "iu", "x\xE2\x84\xAA\xC5\xBF_t"},
      {"kelvin", "iu", "\xE2\x84\xAA" "ELVIN"},
      // ... and the other way: the Kelvin sign and the long s match "k" and "s".
      {"ab\xE2\x84\xAA" "Foo", "iu", "x abkFOO"},
      {"ab\\x{212A}foo", "iu", "x abKfoo"},
      {"\\x{17F}{2}_ab", "iu", "x Ss_ab"},
      {"ab[\\x{212A}\\x{17F}]foo", "iu", "x abkfoo abSfoo"},
      {"ab[\\x{100}-\\x{200}]{2}foo", "iu", "x absSfoo"},
      {"\\w{2}ab", "u", "\xC3\xA9\xC3\xA9" "ab"},
      {"x\\scd", "", "x\ncd"},
      {"x[^x]cd", "", "x\ncd"},
      {"x\\Rcd", "", "x\r\ncd"},
      {"x[\\x00-\\x20]cd", "", "x\ncd"},
      {"x[[:space:]]cd", "", "x\ncd"},
      {"x\\Dcd", "", "x\ncd"},
      {"x(?s:.)cd", "", "x\ncd"},
      {"(?s)x.cd", "", "x\ncd"},
      {"(?i)foo(?-i)Bar", "", "FOObar FOOBar"},
      {"(?:ab(?s)|x.)cd", "", "x\ncd"},  // an option holds on in the next alternative
      {"(?x) a \\  b", "", "a b"},
      // The next line is white space in extended mode, as a byte and as U+0085; so are the
      // direction marks and separators in UTF-8 mode.
      {"\x85" "b", "x", "bbb"},
      {"\xC2\x85" "b\xE2\x80\x8E" "b", "ux", "bbb"},
      {"a\xE2\x80\xA9" "b", "ux", "ab"},
      {"ab\\s{0,3}cd", "", "ab\n\ncd"},
      {"(?<=\\n)ab", "m", "\nab"},
      {"^_b$", "m", "x\n_b\n_b"},
      {"_b$", "", "_b\n_b\n"},
      {"x{2,3}_", "", "xxxx_"},
      {"\\bfoo\\b", "", "foo foo_ foo"},
      // The bytes a match may hold: a match begins no earlier than the first byte before the
      // literal that none of them is.
      {"(?i)x+_t", "", "XxX_t"},
      {"\\s{1,4}_t", "", "\t\v \r_t"},
      {"[a-\\x{e9}]+_t", "u", "\xC3\xA9\xC3\xA9" "a_t"},
      {"[^\\d]{1,3}_t", "", "\x01\xFF_t"},
      {"\\D{1,3}_t", "", "\xFF\x01_t"},
      {"\\W{1,3}_t", "", "\xFF-_t"},
      {"(?:\\d|\\+)+_t", "", "+1+_t"},
      // A stretch that grows after a possible match must not end inside a character.
      {"Foo(?!.+k)", "su", "xFoo1-" + Times("\xC3\xA9", 150) + "k Foo2"},
  };
  for (const Case& c : cases) {
    CRegexp re;
    ASSERT_TRUE(re.Compile(c.pattern, c.modifiers)) << c.pattern;
    CPrefilter prefilter(c.pattern, c.modifiers);
    EXPECT_TRUE(prefilter.Active()) << c.pattern;
    bool limit = false;
    const std::string& text = c.text;
    auto plain = AllMatches(re, nullptr, text, limit);
    EXPECT_FALSE(plain.empty()) << c.pattern;
    EXPECT_EQ(AllMatches(re, &prefilter, text, limit), plain) << "/" << c.pattern << "/" << c.modifiers << " ("
                                                             << prefilter.Describe() << ")";
  }
}

// A buffer whose end lies in a long stretch without a stop byte (matches side by side on a line
// longer than the prefilter looks back for one) gives PCRE2's own answer at every cut and start.
TEST(Prefilter, LongStretchesWithoutAStopByteGivePcre2sAnswer) {
  const std::string text = "b" + Times("a", 700) + "\n" + Times("a", 300) + "c" + Times("ab", 400);
  for (const char* pattern : {"a", "aa", "a+c", "ab"}) {
    CRegexp re;
    ASSERT_TRUE(re.Compile(pattern, ""));
    CPrefilter prefilter(pattern, "");
    for (size_t length : {size_t{200}, size_t{650}, size_t{701}, size_t{702}, size_t{1000}, size_t{1300}, text.size() - 1}) {
      for (size_t offset : {size_t{0}, size_t{1}, size_t{150}, size_t{640}, size_t{699}}) {
        if (offset > length) continue;
        Match p, f;
        SearchResult rp = re.Search(text.data(), length, offset, qm::kMoreFollows, p);
        SearchResult rf = prefilter.Search(re, text.data(), length, offset, qm::kMoreFollows, f);
        EXPECT_EQ(Show(rf, f), Show(rp, p)) << "/" << pattern << "/ cut at " << length << " from " << offset;
      }
    }
  }
}

// Stretches at the buffer's end: an occurrence cut there, and a line that goes on, keep the
// search's start where a match may still begin.
// Bytes beyond ASCII where PCRE2's own tables decide: white space under "x" (next line, and in
// UTF-8 mode the marks and separators of Pattern_White_Space), case under "i", classes and
// escapes. Patterns and texts are made of letters, spaces and such bytes, in each mode.
std::string HighChar(std::mt19937& rng, bool utf) {
  if (!utf) return std::string(1, static_cast<char>(0x80 + rng() % 0x80));
  static const uint32_t kNotable[] = {0x85, 0xA0, 0xDF, 0x17F, 0x212A, 0x200E, 0x200F, 0x2028, 0x2029, 0x130};
  uint32_t v = rng() % 2 ? kNotable[rng() % 10] : 0x80 + rng() % 0x80;
  std::string s;
  if (v < 0x800) {
    s += static_cast<char>(0xC0 | (v >> 6));
  } else {
    s += static_cast<char>(0xE0 | (v >> 12));
    s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (v & 0x3F));
  return s;
}

std::string HighPattern(std::mt19937& rng, bool utf) {
  static const char* kAtoms[] = {"a", "b", "ab", "ba", " ", "\\s", "\\S", "\\w", "\\W", ".", "[a\\x85]",
                                 "[^b]", "[[:space:]]", "[[:alpha:]]", "\\x85", "\\xa0", "\\xdf", "#c\n", "\t"};
  static const char* kQuantifiers[] = {"", "", "", "?", "*", "+", "{2}"};
  std::string p;
  for (int k = 0, n = 2 + static_cast<int>(rng() % 5); k < n; ++k) {
    p += rng() % 3 == 0 ? HighChar(rng, utf) : std::string(kAtoms[rng() % 19]);
    if (rng() % 4 == 0) p += kQuantifiers[rng() % 7];
    if (rng() % 12 == 0) p += "|";
  }
  return p;
}

TEST(Prefilter, BytesBeyondAsciiAreTakenAsPcre2TakesThem) {
  std::mt19937 rng(2028);
  int active = 0, failures = 0;
  for (const char* modifiers : {"x", "i", "xi", "", "u", "ux", "ui", "uxi"}) {
    const bool utf = modifiers[0] == 'u';
    for (int round = 0; round < 400 && failures < 5; ++round) {
      std::string pattern = HighPattern(rng, utf);
      CRegexp re;
      if (!re.Compile(pattern.c_str(), modifiers)) continue;
      CPrefilter prefilter(pattern, modifiers);
      if (prefilter.Active()) ++active;
      for (int t = 0; t < 4; ++t) {
        std::string text;
        for (int k = 0, n = static_cast<int>(rng() % 40); k < n; ++k) {
          static const char* kPieces[] = {"a", "b", "A", "B", " ", "\n", "ab", "c", "\t"};
          text += rng() % 3 == 0 ? HighChar(rng, utf) : std::string(kPieces[rng() % 9]);
        }
        bool limit = false;
        auto plain = AllMatches(re, nullptr, text, limit);
        auto filtered = AllMatches(re, &prefilter, text, limit);
        if (limit || plain == filtered) continue;
        ADD_FAILURE() << testing::PrintToString(pattern) << "/" << modifiers << " (" << prefilter.Describe() << ") on "
                      << testing::PrintToString(text) << ": " << filtered.size() << " matches with the prefilter, "
                      << plain.size() << " without";
        ++failures;
      }
    }
  }
  EXPECT_GT(active, 500) << "patterns with a prefilter";
}

TEST(Prefilter, NeverPassesWhereBytesToComeCouldStartAMatch) {
  struct Case {
    const char* pattern;
    const char* text;
    size_t offset;
    size_t start;  // of the stretch, with more bytes to come
  };
  const Case cases[] = {
      {"return", "x = 1; retu", 0, 6},        // a cut literal: any of the last five bytes may begin it
      {"return", "ret", 0, 0},
      {"return", "ret", 2, 2},
      {"\\b(\\w+)_t\\b", "a\nsize", 0, 2},    // the line that goes on
      {"\\b(\\w+)_t\\b", "a\nsize_t x\nuint", 0, 2},
      {"\\s{1,3}_t", "xxxxxxxxxx  _", 0, 10},  // back over the bytes the pattern may match
      {"\\s{1,3}_t", "xxxxxxx\t\n     _", 0, 11},  // within the longest match of a cut "_t"
      {"(ab|cabd)", "xcab", 0, 1},            // "cabd" cut at the end begins before the whole "ab"
      {"(ab|cabd)", "xxxxcab", 0, 4},
      {"(ab|cabd)", "xabxxxxx", 0, 1},
      {"(ab|cd)+x", "ab\nabxcd", 0, 3},        // the line of the first "abx"
  };
  for (const Case& c : cases) {
    CPrefilter prefilter(c.pattern, "");
    ASSERT_TRUE(prefilter.Active()) << c.pattern;
    std::string text = c.text;
    EXPECT_EQ(prefilter.Next(text.data(), text.size(), c.offset, true).start, c.start) << c.pattern << " in " << text;
  }
}

}  // namespace
