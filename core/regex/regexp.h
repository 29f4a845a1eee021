// The program's one handle on regular expressions: Perl 5 syntax through PCRE2 (8-bit code
// units). By default bytes: PCRE2's built-in character tables, so "ignore case" folds A-Z/a-z
// only. In UTF-8 mode (modifier u, or a pattern that begins with "(*UTF)") characters: Unicode
// case folding and properties, invalid byte sequences in the subject never match.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"

struct CGroupItem {
  int start = -1;
  int length = 0;
  CTextBuffer text;
};

struct CFoundItem {
  int start = -1;
  int length = 0;
  CTextBuffer text;
  CVekList<CGroupItem> groups;

  CFoundItem() = default;
  CFoundItem(const CFoundItem& other);
  CFoundItem& operator=(const CFoundItem& other);
};

namespace qm {

// One match found by the context search: byte offsets into the searched buffer.
struct Match {
  size_t start = 0;
  size_t end = 0;
  // For group k (0 = whole match): {start, end}; a group that took no part is {npos, npos}.
  std::vector<std::pair<size_t, size_t>> groups;
  size_t Length() const { return end - start; }
};

enum class SearchResult {
  NoMatch,  // nothing from the offset on
  Found,    // a complete match in match
  Partial,  // with kMoreFollows: a match that might continue begins at match.start
  Limit,    // the engine gave up on one of its limits: whether there is a match is unknown
  Error,    // nothing compiled
};

// Flags of the context search.
enum SearchFlags : unsigned {
  kNone = 0,
  kNotBol = 1,            // the buffer's first byte is not the start of the subject
  kMoreFollows = 2,       // more bytes follow the buffer's end: report partial matches
  kNotEmptyAtStart = 4,   // an empty match at the offset itself is not allowed (after an empty match)
  kNoPreviousEnd = 8,     // "\G" is true nowhere: the previous match did not end at the offset
};

// A replacement text parsed once against a compiled pattern.
struct ReplacementElement {
  enum Kind { Literal, Group, Whole, Before, After, UpperOn, LowerOn, CaseEnd, UpperOne, LowerOne } kind;
  std::string text;  // Literal
  int group = 0;     // Group
};
struct ParsedReplacement {
  bool valid = false;
  bool utf = false;  // \U \L \u \l convert whole UTF-8 characters by Unicode's simple case mapping
  std::vector<ReplacementElement> elements;
};

// Why a compile failed: PCRE2's own description and the offset in the pattern where it noticed
// the fault. message is empty after a compile that succeeded.
struct CompileError {
  std::string message;
  size_t offset = 0;
};
// "WHAT error at offset N: MESSAGE" ("pattern error at offset 2: missing closing parenthesis").
std::string CompileErrorText(const std::string& what, const CompileError& error);

// The pattern's leading "(*...)" start-of-pattern items, such as "(*UTF)" or "(*CRLF)": how many
// bytes they take, and whether "(*UTF)" is among them. Only there can they turn the mode on.
size_t StartItemsLength(const std::string& pattern, bool* utf = nullptr);

// Converts text by Unicode simple case mapping, character by character: how is 'U' (upper),
// 'L' (lower) or 'T' (title case, for the first character). Bytes that are not valid UTF-8 pass
// unchanged. The length in bytes may change.
std::string ConvertCaseUtf8(const std::string& text, char how);
// The length of the valid UTF-8 character that begins at text[0, length), or 0 when none does.
size_t Utf8CharLength(const char* text, size_t length);

}  // namespace qm

class CRegexp {
 public:
  CTextBuffer patternText;
  CTextBuffer modifierText;
  bool keepFoundText = false;
  bool keepGroupText = false;

  CRegexp() = default;
  CRegexp(const CRegexp&) = delete;
  CRegexp& operator=(const CRegexp&) = delete;
  ~CRegexp();

  // Letters looked up anywhere in modifiers: i m s x (pattern options), u (UTF-8 mode), n
  // (escapes in the replacement), R and S (keep found and group texts). Case matters. Without u
  // and without a leading "(*UTF)" the pattern can never reach PCRE2's UTF mode: a "(*UTF)"
  // elsewhere is a compile error.
  bool Compile(const char* pattern, const char* modifiers);
  // The cause of the last Compile's failure (empty message after a success).
  const qm::CompileError& LastCompileError() const { return compileError; }
  bool IsCompiled() const { return code != nullptr; }
  // The pattern was compiled in UTF-8 mode: offsets are still bytes, but a match begins and
  // ends only on a character's boundary.
  bool IsUtf() const { return utf; }
  // Groups counting the whole match as group 0; -1 when nothing is compiled.
  int GroupCount() const;
  // The leftmost match in text[start, start+length) taken as a text of its own (nothing before
  // start is visible). Returns -1 (nothing compiled / no text), 0 (no match), 1 (match, no list),
  // or the number of found items appended to foundList.
  int Find(const char* text, CVekList<CFoundItem>* foundList, int start = 0, int length = -1) const;
  // Replaces the first match in subject; -1 (nothing compiled, no replacement or a replacement
  // that breaks the syntax; subject unchanged), 0 (no match), 1 (replaced).
  int Replace(CTextBuffer& subject, const char* replacement) const;
  int Replace(std::string& subject, const char* replacement) const;
  void Clear();

  // --- what the engines need beyond the operations above ---

  // Searches buffer[0, length) from offset; the bytes before offset are seen by "^", "\A", "\b"
  // and look-behind (with kNotBol the buffer does not begin the subject).
  qm::SearchResult Search(const char* buffer, size_t length, size_t offset, unsigned flags, qm::Match& match) const;
  // The longest look-behind of the pattern, in bytes (in UTF-8 mode four for each character).
  int MaxLookbehind() const;
  // The most bytes one character takes: what "\b" must see before the search position.
  int MaxCharBytes() const { return utf ? 4 : 1; }
  // The pattern holds "\G" (true only where the previous match ended): a search that goes on
  // after a refill must pass kNoPreviousEnd unless it starts there.
  bool UsesPreviousEnd() const { return usesPreviousEnd; }
  // The pattern holds a backtracking control verb ((*COMMIT), (*PRUNE), (*SKIP), (*THEN)), or a
  // "\G" that could not be taken out: one failing attempt can end the whole search, so a search
  // must see the whole rest of the subject before its "no match" is final.
  bool NeedsWholeSubject() const { return needsWholeSubject; }
  // Parses a replacement text with this pattern's group count and the n rule of the last
  // Compile. valid is false for a broken text ("$" with nothing valid after it, "\" at the end).
  qm::ParsedReplacement ParseReplacement(const char* replacement) const;
  bool IsReplacementValid(const char* replacement) const { return ParseReplacement(replacement).valid; }
  // Builds the text that replaces match (found in subject). "$`" inserts subject[beforeFrom,
  // match.start) and "$'" inserts subject[match.end, afterTo). A pending "\u"/"\l" at the very end
  // is returned in pendingCase ('u', 'l' or 0) for the caller to apply to what follows.
  static std::string Expand(const qm::ParsedReplacement& parsed, const char* subject, const qm::Match& match,
                            size_t beforeFrom, size_t afterTo, char* pendingCase = nullptr);

 private:
  void* code = nullptr;        // pcre2_code*
  void* matchData = nullptr;   // pcre2_match_data*, sized for the pattern
  void* matchContext = nullptr;
  bool jitComplete = false;
  bool jitPartial = false;
  // The compiled forms a search picks from, by kNoPreviousEnd (1) and kMoreFollows (2): [0] is
  // code itself; with kNoPreviousEnd every "\G" is made to fail (same groups and look-behind);
  // with kMoreFollows a multiline "^" holds after a newline that ends the buffer, as it does in
  // the file (PCRE2 would neither match it there nor call it partial).
  struct Variant {
    void* code = nullptr;
    bool jitComplete = false;
    bool jitPartial = false;
  };
  Variant variants[4];
  bool usesPreviousEnd = false;
  bool needsWholeSubject = false;
  bool escapes = false;        // letter n
  bool utf = false;
  qm::CompileError compileError;
  void Release();
  int RawMatch(const char* subject, size_t length, size_t offset, unsigned pcreOptions, unsigned variant) const;
};
