/*
 * Turns the raw bytes of lines and paths into output text: control bytes become dots or \xHH, and
 * matches and paths are painted. Each piece is cleaned before it is painted, so the paint's own
 * bytes are not cleaned away. Tabs and bytes from 0x80 up pass unchanged, which keeps UTF-8 whole.
 */
#include "sinks/text.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/binary_probe.h"

#include "sinks/sink.h"

namespace qm::cli {

void MakePrintable(std::string& text) {
  // Before the loop, which would turn this CR into a dot as it does one inside the text.
  if (!text.empty() && text.back() == '\r') text.pop_back();  // a CRLF line's end
  for (char& c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) c = '.';
  }
}

std::string Printable(const std::string& text, bool sanitize) {
  if (!sanitize) return text;
  std::string out = text;
  MakePrintable(out);
  return out;
}

std::string Escaped(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) {
      out += "\\x";
      // Two digits for each byte: 0x1b gives 1 and 11, so "\x1b".
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else {
      out += c;
    }
  }
  return out;
}

std::string Highlighted(const std::string& text, const std::vector<std::pair<size_t, size_t>>& spans,
                        const CColours& colours, bool sanitize, bool escape) {
  auto shown = [&](const std::string& piece) { return escape ? Escaped(piece) : Printable(piece, sanitize); };
  if (!colours.On() || spans.empty()) return shown(text);
  std::string out;
  size_t at = 0;
  for (auto [from, to] : spans) {
    // Spans come in order of their start. An overlap is cut to what is not yet painted: after 2-5,
    // a span 4-8 paints 5-8 and a span 3-5 is skipped.
    from = std::max(from, at);
    if (to <= from) continue;
    out += shown(text.substr(at, from - at));
    out += colours.Paint(Paint::Match, shown(text.substr(from, to - from)));
    at = to;
  }
  return out + shown(text.substr(at));
}

std::string BinaryMatches(int64_t occurrences) {
  return "binary file matches (" + std::to_string(occurrences) + (occurrences == 1 ? " occurrence)" : " occurrences)");
}

bool ProbedBinary(const std::string& path, bool decodesUtf16) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  unsigned char bom[2] = {0, 0};
  // UTF-16 holds a NUL in each ASCII character and would pass for binary. pread leaves the
  // descriptor's offset at the file's start.
  const bool utf16 = decodesUtf16 && ::pread(fd, bom, 2, 0) == 2 &&
                     ((bom[0] == 0xff && bom[1] == 0xfe) || (bom[0] == 0xfe && bom[1] == 0xff));
  const bool binary = !utf16 && qm::StartsBinary(fd);
  ::close(fd);
  return binary;
}

// Needs a Reset first; the next file's text overwrites the string returned.
const std::string& CPaintedPath::Text() {
  if (!made) {
    // Into the storage of the file before: without colours, no allocation once it is as long
    // as the paths printed (Printable and Paint would each make a copy).
    const std::string& shown = file->Shown();
    if (colours.On()) {
      painted = colours.Paint(Paint::Path, Printable(shown, sanitize));
    } else {
      painted.assign(shown);
      if (sanitize) MakePrintable(painted);
    }
    made = true;
  }
  return painted;
}

}  // namespace qm::cli
