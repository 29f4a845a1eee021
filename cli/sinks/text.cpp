#include "sinks/text.h"

#include <algorithm>

#include "sinks/sink.h"

namespace qm::cli {

std::string Printable(const std::string& text, bool sanitize) {
  if (!sanitize) return text;
  std::string out = text;
  if (!out.empty() && out.back() == '\r') out.pop_back();  // a CRLF line's end
  for (char& c : out) {
    const unsigned char b = static_cast<unsigned char>(c);
    if ((b < 0x20 && b != '\t') || b == 0x7f) c = '.';
  }
  return out;
}

std::string Highlighted(const std::string& text, const std::vector<std::pair<size_t, size_t>>& spans,
                        const CColours& colours, bool sanitize) {
  if (!colours.On() || spans.empty()) return Printable(text, sanitize);
  std::string out;
  size_t at = 0;
  for (auto [from, to] : spans) {
    from = std::max(from, at);
    if (to <= from) continue;
    out += Printable(text.substr(at, from - at), sanitize);
    out += colours.Paint(Paint::Match, Printable(text.substr(from, to - from), sanitize));
    at = to;
  }
  return out + Printable(text.substr(at), sanitize);
}

const std::string& CPaintedPath::Text() {
  if (!made) {
    painted = colours.Paint(Paint::Path, Printable(file->Shown(), sanitize));
    made = true;
  }
  return painted;
}

}  // namespace qm::cli
