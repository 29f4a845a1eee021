#include "engine/literal_search.h"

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

}  // namespace

CLiteralSearch::CLiteralSearch(std::string text) : literal(std::move(text)) {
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

const char* CLiteralSearch::Find(const char* text, size_t length) const {
  const size_t n = literal.size();
  if (n == 0 || length < n) return nullptr;
  if (n == 1) return static_cast<const char*>(std::memchr(text, literal[0], length));
#if defined(__SSE2__)
  const char* lit = literal.data();
  const __m128i first = _mm_set1_epi8(lit[0]);
  const __m128i other = _mm_set1_epi8(lit[rare]);
  const size_t last = length - n;  // the last position where an occurrence can begin
  size_t i = 0;
  for (; i + 16 <= last + 1; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + rare));
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, other))));
    while (mask) {
      unsigned bit = static_cast<unsigned>(__builtin_ctz(mask));
      if (std::memcmp(text + i + bit, lit, n) == 0) return text + i + bit;
      mask &= mask - 1;
    }
  }
  for (; i <= last; ++i) {
    if (text[i] == lit[0] && std::memcmp(text + i, lit, n) == 0) return text + i;
  }
  return nullptr;
#else
  return static_cast<const char*>(::memmem(text, length, literal.data(), n));
#endif
}

}  // namespace qm
