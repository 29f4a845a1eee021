/*
 * Builds a JSON object field by field: each adding method has Key write the comma and name,
 * appends its value to body and returns the line for chaining. Text values pass through JsonText,
 * which encodes valid UTF-8 in runs and escapes other bytes singly.
 */
#include "json_line.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace qm::cli {

namespace {

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there begins none
// (overlong forms, surrogates and values past U+10FFFF are not valid).
size_t SequenceLength(const std::string& text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char c = byte(i);
  if (c < 0x80) return 1;
  size_t n;
  unsigned char lo = 0x80, hi = 0xbf;
  if (c >= 0xc2 && c <= 0xdf) n = 2;
  else if (c >= 0xe0 && c <= 0xef) {
    n = 3;
    // Only the second byte's range narrows: E0 9F BF would be U+07FF, which two bytes already
    // hold, so after E0 it starts at A0.
    if (c == 0xe0) lo = 0xa0;
    if (c == 0xed) hi = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    n = 4;
    if (c == 0xf0) lo = 0x90;
    if (c == 0xf4) hi = 0x8f;
  } else {
    return 0;
  }
  // Checked before the later bytes are read; a sequence cut short by the end counts as invalid.
  if (i + n > text.size()) return 0;
  if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  return n;
}

}  // namespace

std::string JsonText(const std::string& bytes) {
  std::string out = "\"";
  size_t i = 0;
  while (i < bytes.size()) {
    size_t runEnd = i;
    while (runEnd < bytes.size()) {
      size_t n = SequenceLength(bytes, runEnd);
      if (n == 0) break;
      runEnd += n;
    }
    if (runEnd > i) {
      // dump() throws on invalid UTF-8 by default, so it gets only checked runs; its own quotes
      // are dropped below.
      const std::string run = nlohmann::json(bytes.substr(i, runEnd - i)).dump();
      out.append(run, 1, run.size() - 2);
      i = runEnd;
      continue;
    }
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\udc%02x", static_cast<unsigned char>(bytes[i]));
    out += escape;
    ++i;
  }
  return out + "\"";
}

void CJsonLine::Key(const char* key) {
  if (!body.empty()) body += ',';
  body += nlohmann::json(key).dump();
  body += ':';
}

CJsonLine& CJsonLine::Text(const char* key, const std::string& bytes) {
  Key(key);
  body += JsonText(bytes);
  return *this;
}

CJsonLine& CJsonLine::Number(const char* key, int64_t value) {
  Key(key);
  body += nlohmann::json(value).dump();
  return *this;
}

CJsonLine& CJsonLine::Bool(const char* key, bool value) {
  Key(key);
  body += nlohmann::json(value).dump();
  return *this;
}

CJsonLine& CJsonLine::Raw(const char* key, const std::string& json) {
  Key(key);
  body += json;
  return *this;
}

}  // namespace qm::cli
