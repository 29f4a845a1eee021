#include "regex/literal_search.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm {

namespace {

// How common a byte is in text and code: lower is more common. Bytes that are not listed
// (upper case, digits, most punctuation, control bytes) count as rare.
int Commonness(unsigned char c) {
  static const char* order = " etaoinsrhldcumfpgwybvkxjqz_\n.,;()=";
  const char* at = std::strchr(order, c);
  return c != 0 && at ? static_cast<int>(at - order) : 100;
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

CLiteralSearch::CLiteralSearch(std::string text, bool foldAscii) : literal(std::move(text)) {
  fold.assign(literal.size(), '\0');
  for (size_t k = 0; foldAscii && k < literal.size(); ++k) {
    unsigned char c = static_cast<unsigned char>(literal[k]);
    if (!IsAsciiLetter(c)) continue;
    literal[k] = static_cast<char>(c | 0x20);
    fold[k] = 0x20;
    folded = true;
  }
  ChoosePair();
}

void CLiteralSearch::ChoosePair() {
  const size_t n = literal.size();
  if (n < 2) return;
  // The two bytes compared first are the pair least likely to agree by chance: the rarest two
  // of different value, and of two such pairs equally rare one whose bytes are not neighbours
  // (neighbours form common pairs: in text, "er" of "error" agrees about 8 times as often as
  // "r?o"). Only a long literal's first 64 bytes are judged, which bounds the choice's cost.
  const size_t judged = std::min<size_t>(n, 64);
  int best = -1;
  for (size_t a = 0; a < judged; ++a) {
    for (size_t b = a + 1; b < judged; ++b) {
      if (literal[a] == literal[b]) continue;
      const int score = Commonness(static_cast<unsigned char>(literal[a])) +
                        Commonness(static_cast<unsigned char>(literal[b])) + (b - a > 1 ? 2 : 0);
      if (score > best) {
        best = score;
        first = a;
        rare = b;
      }
    }
  }
  // Every byte the same: any two places.
  if (best < 0) {
    first = 0;
    rare = n - 1;
  }
}

bool CLiteralSearch::Matches(const char* at) const {
  if (!folded) return std::memcmp(at, literal.data(), literal.size()) == 0;
  for (size_t k = 0; k < literal.size(); ++k) {
    if ((at[k] | fold[k]) != literal[k]) return false;
  }
  return true;
}

const char* CLiteralSearch::Find(const char* text, size_t length) const {
  const size_t n = literal.size();
  if (n == 0 || length < n) return nullptr;
  if (n == 1 && !folded) return static_cast<const char*>(std::memchr(text, literal[0], length));
  const char* lit = literal.data();
  const size_t last = length - n;  // the last position where an occurrence can begin
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i one = _mm_set1_epi8(lit[first]);
  const __m128i other = _mm_set1_epi8(lit[rare]);
  const __m128i oneFold = _mm_set1_epi8(fold[first]);
  const __m128i otherFold = _mm_set1_epi8(fold[rare]);
  // Both loads stay inside the text: i + 15 <= last, and first, rare < n.
  for (; i + 16 <= last + 1; i += 16) {
    __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + first)), oneFold);
    __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + rare)), otherFold);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, one), _mm_cmpeq_epi8(b, other))));
    while (mask) {
      unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (Matches(text + i + bit)) return text + i + bit;
      mask &= mask - 1;
    }
  }
#else
  if (!folded) return static_cast<const char*>(::memmem(text, length, lit, n));
#endif
  for (; i <= last; ++i) {
    if ((text[i] | fold[0]) == lit[0] && Matches(text + i)) return text + i;
  }
  return nullptr;
}

}  // namespace qm
