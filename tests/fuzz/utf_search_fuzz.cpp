// Any bytes whatsoever searched in UTF-8 mode: the search must neither crash nor read outside the
// text, and no match may cover a byte sequence that is not UTF-8 (PCRE2's invalid-UTF mode
// promises that; the JIT runs on text nobody validated).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "regex/regexp.h"

namespace {

// The length of the well-formed UTF-8 sequence at p, 0 where there is none.
size_t SequenceAt(const unsigned char* p, const unsigned char* end) {
  const unsigned char b = p[0];
  if (b < 0x80) return 1;
  size_t n = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    n = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    n = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<size_t>(end - p) < n || p[1] < lo || p[1] > hi) return 0;
  for (size_t i = 2; i < n; ++i)
    if ((p[i] & 0xC0) != 0x80) return 0;
  return n;
}

bool ValidUtf8(const char* text, size_t length) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  const auto* end = p + length;
  while (p < end) {
    size_t n = SequenceAt(p, end);
    if (n == 0) return false;
    p += n;
  }
  return true;
}

std::vector<CRegexp>& Patterns() {
  static std::vector<CRegexp> patterns = [] {
    std::vector<CRegexp> made(6);
    const char* texts[][2] = {{"(*UTF)\\w+", ""},          {"(*UTF).", "s"},       {"(*UTF)(?<=é)\\b.", "i"},
                              {"(*UTF)[^a]{2,3}", ""},      {"(*UTF)(é|σ)+", "i"}, {"(*UTF)^.*$", "m"}};
    for (size_t i = 0; i < made.size(); ++i)
      if (!made[i].Compile(texts[i][0], texts[i][1])) std::abort();
    return made;
  }();
  return patterns;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly size bytes: the sanitizer sees any read past the end.
  std::vector<char> text(data, data + size);
  for (const CRegexp& pattern : Patterns()) {
    size_t offset = 0;
    for (int n = 0; n < 1000 && offset <= size; ++n) {
      qm::Match m;
      qm::SearchResult r = pattern.Search(text.data(), size, offset, 0, m);
      if (r != qm::SearchResult::Found) break;
      if (m.start > m.end || m.end > size || !ValidUtf8(text.data() + m.start, m.end - m.start)) std::abort();
      offset = m.end > m.start ? m.end : m.end + 1;
      // Never inside a character: the next search starts after the whole one.
      while (offset < size && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80) ++offset;
    }
  }
  return 0;
}
