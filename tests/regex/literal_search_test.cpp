#include "regex/literal_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Against memmem on random texts over small alphabets, at every length and offset.
TEST(LiteralSearch, FindsWhatMemmemFinds) {
  std::mt19937 rng(99);
  // Text's common letters with a rarer one, so that the pair compared first falls anywhere in
  // a literal, not only at its start.
  const std::vector<std::string> alphabets = {"ab", "abc", std::string("a\0b", 3), "return ", "erroq"};
  for (int round = 0; round < 3000; ++round) {
    const std::string& alphabet = alphabets[round % alphabets.size()];
    std::string text;
    size_t n = rng() % 90;
    for (size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    std::string literal;
    size_t m = 1 + rng() % 8;
    for (size_t i = 0; i < m; ++i) literal += alphabet[rng() % alphabet.size()];
    qm::CLiteralSearch search(literal);
    for (size_t from = 0; from <= text.size(); from += 1 + rng() % 7) {
      const void* want = ::memmem(text.data() + from, text.size() - from, literal.data(), literal.size());
      const char* got = search.Find(text.data() + from, text.size() - from);
      ASSERT_EQ(static_cast<const void*>(got), want) << "literal " << literal << " in " << text << " from " << from;
    }
  }
}

}  // namespace

// Folded: against a byte-by-byte search that takes each ASCII letter in either case and every
// other byte as itself (NUL, bytes beyond ASCII, and "@[`{" whose codes sit next to the letters).
TEST(LiteralSearch, FoldedFindsEitherCaseOfLettersOnly) {
  std::mt19937 rng(7);
  const std::string alphabet = std::string("aAbB@[`{\xC1\xE1 eRrOo", 17);
  auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c | 0x20 : c; };
  for (int round = 0; round < 3000; ++round) {
    std::string text, literal;
    size_t n = rng() % 90, m = 1 + rng() % 7;
    for (size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    for (size_t i = 0; i < m; ++i) literal += alphabet[rng() % alphabet.size()];
    qm::CLiteralSearch search(literal, true);
    for (size_t from = 0; from <= text.size(); from += 1 + rng() % 7) {
      const char* want = nullptr;
      for (size_t at = from; !want && at + m <= text.size(); ++at) {
        size_t k = 0;
        while (k < m && fold(static_cast<unsigned char>(text[at + k])) == fold(static_cast<unsigned char>(literal[k]))) ++k;
        if (k == m) want = text.data() + at;
      }
      ASSERT_EQ(search.Find(text.data() + from, text.size() - from), want)
          << "literal " << literal << " in " << text << " from " << from;
    }
  }
}
