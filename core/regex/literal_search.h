// Finding a literal in a buffer faster than memmem on text: candidates are the positions where
// two of the literal's rarer bytes agree, tested 16 at a time. A folded
// literal matches its ASCII letters in either case (PCRE2's byte-mode tables fold no others).
#pragma once

#include <cstddef>
#include <string>

namespace qm {

class CLiteralSearch {
 public:
  CLiteralSearch() = default;
  explicit CLiteralSearch(std::string text, bool foldAscii = false);
  bool Empty() const { return literal.empty(); }
  size_t Length() const { return literal.size(); }
  bool Folded() const { return folded; }
  // The literal as searched: with folding, its letters in lower case.
  const std::string& Text() const { return literal; }
  // The first occurrence in [text, text + length), or null.
  const char* Find(const char* text, size_t length) const;

 private:
  // With folding, literal holds each letter in lower case and fold has 0x20 at each letter's
  // place: (byte | fold[k]) == literal[k] holds for both cases of a letter and for no other byte.
  std::string literal;
  std::string fold;
  bool folded = false;
  // The places in the literal of the two bytes compared before the rest (both 0 for a one-byte
  // literal).
  size_t first = 0;
  size_t rare = 0;
  bool Matches(const char* at) const;
  void ChoosePair();
};

}  // namespace qm
