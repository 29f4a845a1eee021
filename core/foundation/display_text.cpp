/*
 * Turns raw file bytes into UTF-8 that can be shown, and finds where a character cut by a buffer
 * position begins.
 */
#include "foundation/display_text.h"

#include <unicode/utf8.h>

namespace qm {

std::string DisplayText(const char* bytes, size_t length) {
  std::string out;
  out.reserve(length);
  const uint8_t* s = reinterpret_cast<const uint8_t*>(bytes);
  int32_t n = static_cast<int32_t>(length);
  int32_t i = 0;
  while (i < n) {
    int32_t from = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0) {
      out.append(bytes + from, static_cast<size_t>(i - from));
      continue;
    }
    // Not UTF-8: the one byte as Latin-1; the bytes after it are looked at again.
    i = from + 1;
    // Only bytes from 0x80 up come here, and each becomes two: 0xE9 gives 0xC3 0xA9.
    out += static_cast<char>(0xC0 | (s[from] >> 6));
    out += static_cast<char>(0x80 | (s[from] & 0x3F));
  }
  return out;
}


size_t Utf8CharStart(const char* buf, size_t at) {
  for (size_t back = 1; back <= 3 && back <= at; ++back) {
    unsigned char c = static_cast<unsigned char>(buf[at - back]);
    if ((c & 0xC0) == 0x80) continue;
    // A lead byte claims at only if its sequence reaches past it: with E2 82 before at, length 3
    // exceeds back 2, so the start is at - 2.
    size_t length = c >= 0xF5 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
    return length > back ? at - back : at;
  }
  return at;
}

}  // namespace qm
