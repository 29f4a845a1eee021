// Bytes of a file as the front ends show them: what is valid UTF-8 as its characters, every
// other byte as the Latin-1 character of its value. The result is UTF-8, and each byte range
// converted on its own (text before a match, the match, the text after) stays its own piece,
// so a selection covers exactly the matched bytes.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

std::string DisplayText(const char* bytes, size_t length);

// The start of the UTF-8 character that byte at of buf falls inside, judged by the lead byte
// before it alone (the bytes after at may not be there yet), or at itself when it begins one or
// when no lead byte claims it.
size_t Utf8CharStart(const char* buf, size_t at);

}  // namespace qm
