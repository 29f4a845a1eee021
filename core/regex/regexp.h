// The program's one handle on regular expressions: Perl 5 syntax through PCRE2 (8-bit code
// units). By default bytes: PCRE2's built-in character tables, so "ignore case" folds A-Z/a-z
// only. In UTF-8 mode (modifier u, or a pattern that begins with "(*UTF)") characters: Unicode
// case folding and properties, invalid byte sequences in the subject never match.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/text_buffer.h"
#include "foundation/vek_list.h"
#include "regex/match.h"
#include "regex/replacement.h"

namespace qm {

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


class CRegexp;


// What one thread needs of its own to search with a compiled pattern that several threads
// share: PCRE2's match data (the offsets of the last match), a match context with the
// pattern's limits and a JIT stack. The pattern itself is only read.
class CMatchScratch {
 public:
  explicit CMatchScratch(const CRegexp& pattern);
  CMatchScratch(const CMatchScratch&) = delete;
  CMatchScratch& operator=(const CMatchScratch&) = delete;
  ~CMatchScratch();
  bool Ready() const { return data && context; }

 private:
  friend class CRegexp;
  void* data = nullptr;     // pcre2_match_data*
  void* context = nullptr;  // pcre2_match_context*
  void* stack = nullptr;    // pcre2_jit_stack*
};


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
  // Whether pattern compiles as written, without any modifier letter (the start's check), with
  // the cause when it does not. Only PCRE2's parse: nothing is kept, nothing is made fast.
  static bool CompilesAsWritten(const std::string& pattern, qm::CompileError* error = nullptr);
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
  // The same with a thread's own scratch: any number of threads may search at once this way,
  // each with its own.
  qm::SearchResult Search(const char* buffer, size_t length, size_t offset, unsigned flags, qm::Match& match,
                          qm::CMatchScratch& scratch) const;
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
  // The pattern's named groups, by name (a name that several groups share once for each).
  std::vector<qm::GroupName> GroupNames() const;
  // Parses a replacement text with this pattern's groups and the n rule of the last Compile.
  // valid is false for a broken text ("$" with nothing valid after it, "\" at the end).
  qm::ParsedReplacement ParseReplacement(const char* replacement) const;
  bool IsReplacementValid(const char* replacement) const { return ParseReplacement(replacement).valid; }
  // Builds the text that replaces match (found in subject). "$`" inserts subject[beforeFrom,
  // match.start) and "$'" inserts subject[match.end, afterTo). A pending "\u"/"\l" at the very end
  // is returned in pendingCase ('u', 'l' or 0) for the caller to apply to what follows.
  static std::string Expand(const qm::ParsedReplacement& parsed, const char* subject, const qm::Match& match,
                            size_t beforeFrom, size_t afterTo, char* pendingCase = nullptr);

 private:
  friend class qm::CMatchScratch;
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
  // Taken once at compile: a search asks for them at every match.
  int groupCount = 0;
  int maxLookbehind = 0;  // in characters
  bool usesPreviousEnd = false;
  bool needsWholeSubject = false;
  bool escapes = false;        // letter n
  bool utf = false;
  qm::CompileError compileError;
  void Release();
  // Takes a compiled pattern (a pcre2_code*) with its match data, limits and JIT forms. False
  // when memory runs out: the pattern is freed and compileError says so.
  bool Adopt(void* compiledCode);
  // The variants of the pattern compiled with options, and what its scan says of "\G" and verbs.
  void CompileVariants(const std::string& pattern, uint32_t options);
  // text compiled with options, or no code when it does not compile or differs from code in its
  // groups or look-behind.
  Variant CompileVariant(const std::string& text, uint32_t options) const;
  int RawMatch(const char* subject, size_t length, size_t offset, unsigned pcreOptions, unsigned variant, void* data,
               void* context) const;
  qm::SearchResult SearchWith(const char* buffer, size_t length, size_t offset, unsigned flags, qm::Match& match,
                              void* data, void* context) const;
};

}  // namespace qm
