// UTF-16 files in UTF-8 mode: a file that begins with a byte order mark is searched as its
// text, decoded to UTF-8, and what replaces it is encoded back in the same byte order behind
// the same mark. Decoding and encoding are exact inverses on valid UTF-16, so every character
// outside the replacements comes back as the same bytes. The conversion is glibc's iconv.
#pragma once

#include <iconv.h>

#include <cstddef>
#include <string>

#include "platform/fd.h"

namespace qm {

enum class Utf16Order { None, Little, Big };

// The report line of a file that announces UTF-16 but does not decode cleanly (an odd length,
// an unpaired surrogate); the file is left as it is.
inline constexpr const char* kNotUtf16Line = "  file skipped: not valid UTF-16";

// The byte order the first bytes of the open file fd announce: FF FE little endian, FE FF big.
Utf16Order Utf16OrderOf(int fd);
// The same, told by the file's first length bytes, already read.
Utf16Order Utf16OrderOfStart(const char* start, size_t length);

// A UTF-16 file's text after its mark, as UTF-8 in a file in memory, read like the file itself.
class CUtf16Text {
 public:
  // False when the text does not decode cleanly (errno EILSEQ) or cannot be read or held.
  bool Decode(int fd, Utf16Order order);
  int Fd() const { return text.Get(); }
  // The decoded text is not needed any more: its memory goes.
  void Release() { text.Reset(); }

 private:
  os::CFd text;
};

// UTF-8 in, UTF-16 out, the mark first; a character split between two calls is kept until its
// last byte comes.
class CUtf16Encoder {
 public:
  explicit CUtf16Encoder(Utf16Order order);
  ~CUtf16Encoder();
  CUtf16Encoder(const CUtf16Encoder&) = delete;
  CUtf16Encoder& operator=(const CUtf16Encoder&) = delete;

  // Appends the encoding of bytes to out; false (errno EILSEQ) on bytes that are not UTF-8,
  // such as a replacement text with a stray byte.
  bool Encode(const char* bytes, size_t length, std::string& out);
  // False when a character is still incomplete.
  bool Finish() const { return held.empty(); }

 private:
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  Utf16Order order;
  bool markWritten = false;
  std::string held;
};

}  // namespace qm
