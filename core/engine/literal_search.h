// Finding a plain literal in a buffer faster than memmem on text: candidates are the positions
// where both the literal's first byte and one of its rarer bytes agree, tested 16 at a time.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

class CLiteralSearch {
 public:
  CLiteralSearch() = default;
  explicit CLiteralSearch(std::string literal);
  bool Empty() const { return literal.empty(); }
  size_t Length() const { return literal.size(); }
  // The first occurrence in [text, text + length), or null.
  const char* Find(const char* text, size_t length) const;

 private:
  std::string literal;
  size_t rare = 0;  // index of the second byte compared (0 for a one-byte literal)
};

}  // namespace qm
