#include "regex/literal_search.h"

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
  int best = -1;
  for (size_t k = 1; k < literal.size(); ++k) {
    int score = Commonness(static_cast<unsigned char>(literal[k]));
    if (score > best && literal[k] != literal[0]) {
      best = score;
      rare = k;
    }
  }
  if (best < 0 && literal.size() > 1) rare = literal.size() - 1;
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
  const __m128i first = _mm_set1_epi8(lit[0]);
  const __m128i other = _mm_set1_epi8(lit[rare]);
  const __m128i firstFold = _mm_set1_epi8(fold[0]);
  const __m128i otherFold = _mm_set1_epi8(fold[rare]);
  for (; i + 16 <= last + 1; i += 16) {
    __m128i a = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i)), firstFold);
    __m128i b = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + rare)), otherFold);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, other))));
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
