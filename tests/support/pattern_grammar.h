// Random patterns and texts for the prefilter's properties: patterns rich in literals (so that
// most of them get a prefilter) mixed with classes, groups, alternation, quantifiers, anchors,
// look-arounds, inline options and the characters that fold in surprising ways, and groups that
// alternate literals (nested, quantified, with an empty alternative or one that matches anything,
// which leave no literal a match must hold); texts over an
// alphabet in which those literals occur often, with line feeds.
#pragma once

#include <random>
#include <string>
#include <vector>

namespace qm::test {

class PatternGrammar {
 public:
  explicit PatternGrammar(unsigned seed) : rng(seed) {}

  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // The modifier letters as CRegexp::Compile takes them.
  std::string Modifiers(bool utf) {
    std::string m;
    if (Chance(30)) m += 'i';
    if (Chance(30)) m += 'm';
    if (Chance(30)) m += 's';
    if (Chance(10)) m += 'x';
    if (utf) m += 'u';
    return m;
  }

  std::string Pattern(bool utf) {
    utfMode = utf;
    // A quarter: alternated literals among pieces that hold none, where only a set of literals
    // can serve.
    if (Chance(25)) {
      std::string p;
      for (int k = 0, n = 1 + Pick(3); k < n; ++k) p += Chance(60) ? Atom() + Quantifier() : LiteralAlternation(2);
      return p;
    }
    std::string p = Sequence(3);
    if (Chance(20)) p += "|" + Sequence(2);
    return p;
  }

  std::string Text(size_t size, bool utf) {
    static const char* const kPieces[] = {"a", "b", "ab", "_t", "foo", "Foo", "FOO", "bar", " ", " ", "\n", "\n",
                                          "x", "K", "k", "s", "S", "error", "ERROR", "1", "-", "\r\n", ".", "_"};
    static const char* const kWide[] = {"\xC3\xA9", "\xC3\x89", "\xE2\x84\xAA" /* Kelvin sign */,
                                        "\xC5\xBF" /* long s */, "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string t;
    while (t.size() < size) {
      if (utf && Chance(25)) t += kWide[Pick(6)];
      else t += kPieces[Pick(24)];
    }
    return t;
  }

 private:
  std::mt19937 rng;
  bool utfMode = false;

  std::string Literal() {
    static const char* const kLiterals[] = {"ab", "_t", "foo", "bar", "error", "Foo", "k", "s", "a", "x\\.",
                                            "oo", "ar\\n", "\\x61b", "\\Qa.\\E", "a b", "o\\-"};
    std::string l = kLiterals[Pick(16)];
    if (utfMode && Chance(15)) l += Chance(50) ? "\xC3\xA9" : "\xE2\x84\xAA";
    return l;
  }
  std::string Atom() {
    static const char* const kAtoms[] = {".", "\\w", "\\s", "\\d", "[a-f]", "[^a\\n]", "[^x]", "[kK]", "\\S",
                                         "[_\\n]", "\\N", "\\h", "[[:alpha:]]", "\\R", "[a]", "\\W", "[j-t]", ".."};
    return kAtoms[Pick(18)];
  }
  std::string Quantifier() {
    static const char* const kQuantifiers[] = {"", "", "", "", "*", "+", "?", "{2}", "{1,3}", "{0,2}", "*?", "+",
                                               "{2,}", "??", "++"};
    return kQuantifiers[Pick(15)];
  }
  // A group of literals, one of which a match of it holds unless an alternative may match
  // nothing or anything, or a quantifier lets the group match nothing.
  std::string LiteralAlternation(int depth) {
    std::string s = Chance(50) ? "(" : Chance(50) ? "(?:" : "(?i:";
    int n = 2 + Pick(3);
    // Now and then one alternative that may match nothing, or about anything.
    int loose = Chance(30) ? Pick(n) : -1;
    for (int k = 0; k < n; ++k) {
      if (k) s += "|";
      int kind = Pick(10);
      if (k == loose) s += kind < 3 ? "" : kind < 5 ? "\\b" : Atom() + Quantifier();
      else if (kind < 5) s += Literal();
      else if (kind < 8 || depth <= 0) s += Literal() + Literal();
      else s += LiteralAlternation(depth - 1) + (Chance(50) ? Literal() : "");
    }
    static const char* const kQuantifiers[] = {"", "", "", "", "", "+", "?", "*", "{2}", "{0}", "{1,3}", "{0,2}"};
    return s + ")" + kQuantifiers[Pick(12)];
  }
  std::string Piece(int depth) {
    int what = Pick(23);
    if (what >= 20) return LiteralAlternation(depth);
    if (what < 7) return Literal();
    if (what < 11) return Atom() + Quantifier();
    if (what < 13) {
      static const char* const kAnchors[] = {"^", "$", "\\b", "\\B", "\\A", "\\z", "\\Z"};
      return kAnchors[Pick(7)];
    }
    if (what < 14) {
      static const char* const kOptions[] = {"(?i)", "(?-i)", "(?s)", "(?m)", "(?x)", "(?^)"};
      return kOptions[Pick(6)];
    }
    if (depth <= 0) return Literal();
    if (what < 16) {
      static const char* const kLooks[] = {"(?=", "(?!", "(?<=", "(?<!"};
      int look = Pick(4);
      // Look-behinds of fixed length; look-aheads of any.
      return kLooks[look] + (look < 2 ? Sequence(depth - 1) : std::string(Chance(50) ? "a" : "\\n")) + ")";
    }
    static const char* const kOpen[] = {"(", "(?:", "(?i:", "(?<n" , "(?>", "(?s-i:"};
    int open = Pick(6);
    std::string inner = Sequence(depth - 1);
    if (Chance(40)) inner += "|" + Sequence(depth - 1);
    std::string head = kOpen[open];
    if (open == 3) head += std::to_string(named++) + ">";
    static const char* const kGroupQuantifiers[] = {"", "", "?", "+", "*", "{2}", "{0,3}"};
    return head + inner + ")" + kGroupQuantifiers[Pick(7)];
  }
  std::string Sequence(int depth) {
    std::string s;
    int n = 1 + Pick(4);
    for (int k = 0; k < n; ++k) s += Piece(depth);
    return s;
  }
  int named = 0;
};

}  // namespace qm::test
