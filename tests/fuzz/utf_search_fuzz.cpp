// Any bytes whatsoever searched in UTF-8 mode: the search must neither crash nor read outside the
// text, and no match may cover a byte sequence that is not UTF-8 (PCRE2's invalid-UTF mode
// promises that; the JIT runs on text nobody validated).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "regex/regexp.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

bool ValidUtf8(const char* text, size_t length) {
  for (size_t at = 0; at < length;) {
    size_t n = qm::Utf8CharLength(text + at, length - at);
    if (n == 0) return false;
    at += n;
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
