// The replacement language: "$&", "$`", "$'", "$N", perl's "${N}" and "$+{NAME}", "${NAME}" for
// a named group, "\U", "\L", "\E", "\u", "\l", "\Q", parsed once per run against the pattern's
// groups and expanded for each accepted match.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "regex/match.h"

namespace qm {

// A replacement text parsed once against a compiled pattern.
struct ReplacementElement {
  enum Kind { Literal, Group, Whole, Before, After, UpperOn, LowerOn, CaseEnd, UpperOne, LowerOne } kind;
  std::string text;  // Literal
  int group = 0;     // Group
  // Group by a name that several groups share ((?J), (?|...)): the others, in order. As perl's
  // "$+{NAME}", the leftmost that took part in the match is taken.
  std::vector<int> sameName;
};
// A named group of the pattern: its name and number.
struct GroupName {
  std::string name;
  int number = 0;
};
struct ParsedReplacement {
  bool valid = false;
  bool utf = false;  // \U \L \u \l convert whole UTF-8 characters by Unicode's full case mapping
  std::vector<ReplacementElement> elements;
  // When not valid: what is wrong, and where in the text as the user wrote it (bytes).
  std::string error;
  size_t errorOffset = 0;
};

// Parses replacement for a pattern with captures capturing groups. escapes: the n rule (control
// character escapes become their characters first); utf: case conversions work on whole UTF-8
// characters; names: the pattern's named groups. valid is false for a broken text ("$" with
// nothing valid after it, a group the pattern does not have, "\" at the end), error says why.
ParsedReplacement ParseReplacement(const char* replacement, int captures, bool escapes, bool utf,
                                   const std::vector<GroupName>& names = {});

// Builds the text that replaces match (found in subject). "$`" inserts subject[beforeFrom,
// match.start) and "$'" inserts subject[match.end, afterTo). A pending "\u"/"\l" at the very end
// is returned in pendingCase ('u', 'l' or 0) for the caller to apply to what follows.
std::string ExpandReplacement(const ParsedReplacement& parsed, const char* subject, const Match& match,
                              size_t beforeFrom, size_t afterTo, char* pendingCase = nullptr);

// Applies a pending "\u" ('u') or "\l" ('l') to the character at s[at]: one byte in byte mode,
// one whole character (whose length may change) in UTF-8 mode.
void ConvertFirst(std::string& s, size_t at, char pending, bool utf);

// Converts text by Unicode's full case mapping, character by character (as perl's uc, lc and
// ucfirst): how is 'U' (upper), 'L' (lower) or 'T' (title case, for the first character), and
// one character may become several. Bytes that are not valid UTF-8 pass unchanged. The length
// in bytes may change.
std::string ConvertCaseUtf8(const std::string& text, char how);
// The length of the valid UTF-8 character that begins at text[0, length), or 0 when none does.
size_t Utf8CharLength(const char* text, size_t length);

}  // namespace qm
