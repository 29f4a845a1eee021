#include "engine/prepared_run.h"

namespace qm {

namespace {

// A pattern of letters, digits and punctuation without any meaning in a pattern matches
// exactly itself, nothing else and never an empty text.
std::string PlainLiteral(const CSearchOptions& o) {
  const std::string& p = o.pattern;
  if (p.empty()) return std::string();
  for (unsigned char c : p) {
    bool plain = (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ',' || c == ';' || c == ':' || c == '\'' ||
                 c == '"' || c == '<' || c == '>' || c == '=' || c == '!' || c == '@' || c == '%' || c == '&' ||
                 c == '/' || c == '~' || c == '`';
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter) plain = !o.ignoreCase;
    if (c == ' ' || c == '#') plain = !o.extended;
    if (!plain) return std::string();
  }
  return p;
}

}  // namespace

CStartFinder::CStartFinder(const CSearchOptions& options) : literal(PlainLiteral(options)) {}

size_t CStartFinder::FirstPossibleStart(const char* buffer, size_t from, size_t end) const {
  if (literal.Empty() || from > end) return from;
  if (const char* hit = literal.Find(buffer + from, end - from)) return static_cast<size_t>(hit - buffer);
  if (end - from >= literal.Length()) return end - literal.Length() + 1;
  return from;
}

bool CPreparedRun::Prepare(const CSearchOptions& given, const CBufferSettings& givenBuffer) {
  options = given;
  buffer = givenBuffer;
  replacement = ParsedReplacement();
  starts = CStartFinder();
  margin = 0;
  ready = pattern.Compile(options.pattern.c_str(), options.ModifierText().c_str());
  if (!ready) return false;
  starts = CStartFinder(options);
  margin = static_cast<size_t>(pattern.MaxLookbehind() + pattern.MaxCharBytes());
  replacement = pattern.ParseReplacement(options.replacement.c_str());
  // Never start replacing with a text that cannot be built.
  if (Replacing() && !replacement.valid) ready = false;
  return ready;
}

}  // namespace qm
