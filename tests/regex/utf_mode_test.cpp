// The pattern object's UTF-8 mode: how it is turned on (and that nothing else reaches it),
// Unicode case folding and classes, invalid bytes, and case conversion in the replacement.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "regex/regexp.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

TEST(UtfMode, TurnedOnByTheLetterOrALeadingUtfItemOnly) {
  struct Case {
    const char* pattern;
    const char* modifiers;
    bool compiles;
    bool utf;
  };
  const Case cases[] = {
      {"\xC3\xA9", "", true, false},
      {"\xC3\xA9", "u", true, true},
      {"(*UTF)\xC3\xA9", "", true, true},
      {"(*CRLF)(*UTF)x", "i", true, true},
      {"(*UCP)x", "", true, false},
      {"a(*UTF)", "", false, false},       // a verb past the start never reaches UTF mode
      {"(?:(*UTF))x", "", false, false},
      {"a(*UTF)", "u", false, false},
      {"\xFF", "u", false, false},         // a pattern in UTF-8 mode must itself be UTF-8
      {"(*UTF)\xC3", "", false, false},
      {"\xFF", "", true, false},
      {"(*UTF)(*COMMIT)x", "", true, true},
  };
  for (const auto& c : cases) {
    CRegexp r;
    EXPECT_EQ(r.Compile(c.pattern, c.modifiers), c.compiles) << c.pattern << " /" << c.modifiers;
    EXPECT_EQ(r.IsUtf(), c.utf) << c.pattern;
    if (!c.compiles) {
      EXPECT_FALSE(r.LastCompileError().message.empty()) << c.pattern;
    }
  }
  EXPECT_EQ(qm::StartItemsLength("(*UTF)(*CRLF)a(*UTF)"), 13u);
  EXPECT_EQ(qm::StartItemsLength("(*COMMIT)a"), 0u);
}

TEST(UtfMode, CharactersFoldAndClassifyByUnicode) {
  struct Case {
    const char* pattern;
    const char* modifiers;
    const char* text;
    int start;  // -1: no match
    int length;
  };
  const Case cases[] = {
      {"\xC3\xA9mile", "ui", "x \xC3\x89MILE", 2, 6},                    // émile / ÉMILE
      {"\xC3\xA9mile", "i", "x \xC3\x89MILE", -1, 0},                    // bytes: no folding
      {"\xCF\x83", "ui", "\xCE\xA3", 0, 2},                              // σ / Σ
      {"\xCF\x82", "ui", "\xCE\xA3", 0, 2},                              // ς / Σ
      {"\xC3\x9F", "ui", "\xE1\xBA\x9E", 0, 3},                          // ß / ẞ
      {"\xD0\xB6", "ui", "\xD0\x96", 0, 2},                              // ж / Ж
      {"\\w+", "u", "-na\xC3\xAFve-", 1, 6},
      {"\\w+", "", "-na\xC3\xAFve-", 1, 2},
      {".", "u", "\xF0\x9F\x98\x80", 0, 4},                              // one character, four bytes
      {".", "", "\xF0\x9F\x98\x80", 0, 1},
      {"(?<=\xE2\x82\xAC)\\d", "u", "\xE2\x82\xAC" "5", 3, 1},          // look-behind over a 3-byte char
      {"\\bb", "u", "\xC3\xA9" "b b", 4, 1},                             // é is a word character
      {".", "u", "\xFF\xC3", -1, 0},                                    // invalid bytes never match
      {"a.b", "u", "a\x80" "b a\xC3\xA9" "b", 4, 4},
      {"\\x{e9}", "u", "\xE9\xC3\xA9", 1, 2},
      {"\\x{e9}", "", "\xE9\xC3\xA9", 0, 1},
  };
  for (const auto& c : cases) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, c.modifiers)) << c.pattern;
    std::string text = c.text;
    qm::Match m;
    qm::SearchResult got = r.Search(text.data(), text.size(), 0, qm::kNone, m);
    if (c.start < 0) {
      EXPECT_EQ(got, qm::SearchResult::NoMatch) << c.pattern << " in " << c.text;
      continue;
    }
    ASSERT_EQ(got, qm::SearchResult::Found) << c.pattern << " in " << c.text;
    EXPECT_EQ(m.start, static_cast<size_t>(c.start)) << c.pattern;
    EXPECT_EQ(m.Length(), static_cast<size_t>(c.length)) << c.pattern;
  }
}

TEST(UtfMode, ReplacementConvertsWholeCharacters) {
  struct Case {
    const char* pattern;
    const char* modifiers;
    const char* subject;
    const char* replacement;
    const char* expected;
  };
  const Case cases[] = {
      {"(\\w+)", "u", "\xC3\xA9mile", "\\U$1", "\xC3\x89MILE"},
      {"(\\w+)", "", "\xC3\xA9mile", "\\U$1", "\xC3\xA9MILE"},                  // bytes: a-z only
      {"(\\w+)", "u", "\xCE\xA3\xCE\x91\xCE\xA3", "\\L$1", "\xCF\x83\xCE\xB1\xCF\x83"},
      {"(\\w+)", "u", "\xC7\x86x", "\\u$1", "\xC7\x85x"},                        // ǆ: title case ǅ
      {"(\\w+)", "u", "\xD0\x96\xD0\x96", "\\l$1", "\xD0\xB6\xD0\x96"},
      {"(\\w+)", "u", "\xC3\xA9T\xC3\x89", "\\u\\L$1", "\xC3\x89t\xC3\xA9"},
      {"(\\w+)", "u", "\xC4\xB1", "\\U$1", "I"},                                 // ı becomes one byte shorter
      // Full case mapping, as perl's: one character may become several.
      {"(\\w+)", "u", "stra\xC3\x9F" "e", "\\U$1", "STRASSE"},                    // ß: SS
      {"(\\w+)", "u", "\xC3\x9F" "e", "\\u$1", "Sse"},                            // ucfirst ß: Ss
      {"(\\w+)", "u", "\xC5\x89", "\\U$1", "\xCA\xBCN"},                          // ŉ: ʼN
      {"(\\w+)", "u", "\xEF\xAC\x81x", "\\u$1", "Fix"},                           // ﬁ: Fi
      {"(\\w+)", "u", "\xC4\xB0", "\\L$1", "i\xCC\x87"},                          // İ: i and a dot above
      {"(\\w+)", "u", "\xC3\x9F", "\\u\\L$1", "Ss"},
      {"b", "u", "ab\xC3\xA9" "d", "\\u", "a\xC3\x89" "d"},                     // pending \u on what follows
      {"(x?)b", "u", "ab", "\\u$1\xC3\xA9", "a\xC3\x89"},
      {"(x?)(y?)b", "u", "ab!", "\\u$1\\l$2\xC3\x89z", "a\xC3\xA9z!"},         // the later one wins
      {"(x?)b(c)", "u", "abc", "\\u$1\xC4\xB1\\u$1z", "aIZ"},                  // a shorter first char moves the next
      {"b", "u", "abc", "\\U\xFF" "x", "a\xFFXc"},                             // invalid bytes pass unchanged
  };
  for (const auto& c : cases) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, c.modifiers)) << c.pattern;
    std::string s = c.subject;
    EXPECT_EQ(r.Replace(s, c.replacement), 1) << c.pattern << " / " << c.replacement;
    EXPECT_EQ(s, c.expected) << c.pattern << " / " << c.replacement;
  }
}

// Any bytes as the subject: every search either finds a match on character boundaries of valid
// text or none, and never reads outside the subject (the sanitizer builds check that).
TEST(UtfMode, RandomBytesAreSafeToSearch) {
  const char* patterns[] = {".", "\\w+", "(?i)\xC3\xA9|\xCF\x83", "(?<=.)\\b.", "\\X", "\\p{L}+\\s*", "[^a]{2,}"};
  std::mt19937 rng(7);
  for (const char* p : patterns) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(p, "u")) << p;
    for (int round = 0; round < 200; ++round) {
      std::string text(rng() % 64, '\0');
      for (char& c : text) c = static_cast<char>(rng() % 4 == 0 ? 0x80 + rng() % 64 : rng() % 256);
      for (unsigned flags : {0u, static_cast<unsigned>(qm::kMoreFollows)}) {
        size_t offset = 0;
        while (offset <= text.size()) {
          qm::Match m;
          qm::SearchResult got = r.Search(text.data(), text.size(), offset, flags, m);
          ASSERT_NE(got, qm::SearchResult::Error) << p;
          if (got != qm::SearchResult::Found) break;
          ASSERT_LE(m.end, text.size());
          for (size_t at = m.start; at < m.end;) {
            size_t n = qm::Utf8CharLength(text.data() + at, m.end - at);
            ASSERT_GT(n, 0u) << p << ": a match over an invalid byte at " << at;
            at += n;
          }
          offset = m.end > offset ? m.end : offset + 1;
        }
      }
    }
  }
}

}  // namespace
