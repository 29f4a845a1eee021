#include "regex/prefilter.h"

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "foundation/display_text.h"

namespace qm {

namespace {

constexpr size_t kUnbounded = SIZE_MAX;
// A literal longer than this is kept in part: a part of a required text is required too.
constexpr size_t kMaxLiteral = 64;
// Past this, a pattern that can match a line feed is searched as it is: its windows would
// cover most of the text anyway.
constexpr size_t kMaxWindow = 64 * 1024;
// How far back from a buffer's end a search looks for a stop byte (see Search).
constexpr size_t kStopLookBack = 256;
constexpr size_t kMaxSet = CPrefilter::kMaxSetLiterals;
// The first stretch the set's scan looks at, doubled until one of its literals turns up: a
// literal that occurs nowhere near must not cost a scan to the buffer's end at every search.
constexpr size_t kFirstSetWindow = 64;

// A text that matches must contain; fold: its ASCII letters in either case.
struct Lit {
  std::string bytes;
  bool fold = false;
  bool operator==(const Lit& o) const { return bytes == o.bytes && fold == o.fold; }
};

int Rarity(unsigned char c) {
  // Letters of text and code, spaces and the most common punctuation are found often; a literal
  // made of them gives many false candidates.
  static const char* common = " etaoinsrhldcumfpgwybvkxjqz\n\t.,;()=";
  return c != 0 && std::strchr(common, c | 0x20) ? 1 : 3;
}

int Score(const Lit& l) {
  int s = 0;
  for (unsigned char c : l.bytes) s += Rarity(c);
  return l.fold ? s - 1 : s;
}

const Lit& Best(const Lit& a, const Lit& b) { return Score(b) > Score(a) ? b : a; }

Lit Join(const Lit& a, const Lit& b) { return {a.bytes + b.bytes, a.fold || b.fold}; }
Lit Front(Lit l) {
  if (l.bytes.size() > kMaxLiteral) l.bytes.resize(kMaxLiteral);
  return l;
}
Lit Back(Lit l) {
  if (l.bytes.size() > kMaxLiteral) l.bytes.erase(0, l.bytes.size() - kMaxLiteral);
  return l;
}

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c | 0x20 : c; }
bool SameByte(unsigned char a, unsigned char b, bool fold) { return fold ? Lower(a) == Lower(b) : a == b; }

// Texts one of which a match must hold (at its start, at its end, anywhere, or as the whole
// match: see Info). Empty: nothing is known; as a prefix, suffix or required text a set that
// holds the empty text says nothing either, and is kept empty.
using Set = std::vector<Lit>;

// Whether every text that holds b at place at (its start, its end, or anywhere) holds a there
// too: an occurrence of b is one of a. A folded b finds texts an unfolded a does not.
enum class Place { Start, End, Inside };
bool Covers(const Lit& a, const Lit& b, Place place) {
  if (a.bytes.size() > b.bytes.size() || (b.fold && !a.fold)) return false;
  auto same = [&](size_t from) {
    for (size_t k = 0; k < a.bytes.size(); ++k) {
      if (!SameByte(static_cast<unsigned char>(a.bytes[k]), static_cast<unsigned char>(b.bytes[from + k]), a.fold))
        return false;
    }
    return true;
  };
  size_t spare = b.bytes.size() - a.bytes.size();
  if (place == Place::Start) return same(0);
  if (place == Place::End) return same(spare);
  for (size_t from = 0; from <= spare; ++from) {
    if (same(from)) return true;
  }
  return false;
}

// Without repeats, and without a text another one covers: a match that holds the longer holds
// the shorter. More than kMaxSet texts, or the empty one, say nothing worth a scan.
Set Tidy(Set s, Place place) {
  Set kept;
  for (size_t k = 0; k < s.size(); ++k) {
    if (s[k].bytes.empty()) return {};
    bool covered = false;
    for (size_t j = 0; j < s.size() && !covered; ++j) {
      // Of two texts that cover each other the first stays.
      covered = j != k && Covers(s[j], s[k], place) && (j < k || !Covers(s[k], s[j], place));
    }
    if (!covered) kept.push_back(s[k]);
  }
  if (kept.size() > kMaxSet) return {};
  return kept;
}
// The whole texts of a piece: only repeats go, and the empty text is one of them.
Set TidyExact(const Set& s) {
  Set kept;
  for (const Lit& l : s) {
    if (std::find(kept.begin(), kept.end(), l) == kept.end()) kept.push_back(l);
  }
  if (kept.size() > kMaxSet) return {};
  return kept;
}

// How well a set keeps the scan off text: as its commonest text, and a little worse with each
// text it holds. Negative: nothing known.
int SetScore(const Set& s) {
  if (s.empty()) return -1;
  int least = INT32_MAX;
  for (const Lit& l : s) least = std::min(least, Score(l));
  return least * 16 - static_cast<int>(s.size());
}
const Set& BestSet(const Set& a, const Set& b) { return SetScore(b) > SetScore(a) ? b : a; }

// Every text of a followed by every text of b (empty when either is unknown or there would be
// too many); fit cuts each to kMaxLiteral from the side that is kept.
Set Product(const Set& a, const Set& b, Lit (*fit)(Lit)) {
  if (a.empty() || b.empty() || a.size() * b.size() > kMaxSet) return {};
  Set r;
  for (const Lit& x : a) {
    for (const Lit& y : b) r.push_back(fit(Join(x, y)));
  }
  return r;
}
Set Union(const Set& a, const Set& b) {
  if (a.empty() || b.empty()) return {};
  Set r = a;
  r.insert(r.end(), b.begin(), b.end());
  return r;
}
Lit Whole(Lit l) { return l; }

Lit CommonPrefix(const Lit& a, const Lit& b) {
  bool fold = a.fold || b.fold;
  size_t k = 0;
  while (k < a.bytes.size() && k < b.bytes.size() &&
         SameByte(static_cast<unsigned char>(a.bytes[k]), static_cast<unsigned char>(b.bytes[k]), fold))
    ++k;
  return {a.bytes.substr(0, k), fold && k > 0};
}
Lit CommonSuffix(const Lit& a, const Lit& b) {
  bool fold = a.fold || b.fold;
  size_t k = 0, na = a.bytes.size(), nb = b.bytes.size();
  while (k < na && k < nb &&
         SameByte(static_cast<unsigned char>(a.bytes[na - 1 - k]), static_cast<unsigned char>(b.bytes[nb - 1 - k]),
                  fold))
    ++k;
  return {a.bytes.substr(na - k), fold && k > 0};
}

size_t Add(size_t a, size_t b) { return a == kUnbounded || b == kUnbounded || a + b > kMaxWindow * 4 ? kUnbounded : a + b; }
size_t Times(size_t a, size_t n) {
  if (a == 0 || n == 0) return 0;
  if (a == kUnbounded || n == kUnbounded || a > kMaxWindow * 4 / n) return kUnbounded;
  return a * n;
}

using Bytes = std::bitset<256>;

Bytes Range(unsigned from, unsigned to) {
  Bytes b;
  for (unsigned c = from; c <= to && c < 256; ++c) b.set(c);
  return b;
}
Bytes AllBytes() { return Bytes().set(); }
Bytes HighBytes() { return Range(0x80, 0xFF); }
// With ASCII folding, both cases of every letter in b.
Bytes BothCases(Bytes b) {
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    if (b[c] || b[c - 32]) b.set(c).set(c - 32);
  }
  return b;
}

// What the analysis knows of the texts a piece of pattern matches: every one of them begins with
// prefix, ends with suffix and contains req; when exact, the piece matches that text alone.
// maxWidth bounds their length in bytes; newline says one of them may hold a line feed; bytes
// holds every byte any of them may hold, and lookBytes every byte a look-around in it may take.
//
// The sets say the same of one text out of several: every text begins with one of prefixes,
// ends with one of suffixes, holds one of reqs; exacts, when known, are all the texts the piece
// matches. Each holds the single literal's knowledge too (see Finish).
struct Info {
  bool exact = true;
  Lit text;  // when exact
  Lit prefix, suffix, req;
  Set exacts, prefixes, suffixes, reqs;
  size_t maxWidth = 0;
  bool newline = false;
  Bytes bytes;
  Bytes lookBytes;
};

// The single literals are sets of one, and the whole text of an exact piece its only one.
Info& Finish(Info& i) {
  if (i.exact) i.exacts = {i.text};
  i.prefixes = Tidy(BestSet(i.prefixes, {i.prefix}), Place::Start);
  i.suffixes = Tidy(BestSet(i.suffixes, {i.suffix}), Place::End);
  i.reqs = Tidy(BestSet(BestSet(BestSet(i.reqs, {i.req}), i.prefixes), i.suffixes), Place::Inside);
  return i;
}

Info Exact(const Lit& l, bool newline) {
  Info i;
  i.text = i.prefix = i.suffix = i.req = l;
  Finish(i);
  i.maxWidth = l.bytes.size();
  i.newline = newline;
  for (unsigned char c : l.bytes) i.bytes.set(c);
  if (l.fold) i.bytes = BothCases(i.bytes);
  return i;
}
// One character from a set (or a text the analysis does not follow) of at most width bytes.
Info Other(size_t width, bool newline, const Bytes& bytes) {
  Info i;
  i.exact = false;
  i.maxWidth = width;
  i.newline = newline;
  i.bytes = bytes;
  if (newline) i.bytes.set('\n');
  return i;
}

Bytes WordBytes() { return Range('0', '9') | Range('A', 'Z') | Range('a', 'z') | Range('_', '_'); }
Bytes SpaceBytes() { return Range('\t', '\r') | Range(' ', ' '); }
// The ASCII letters that the characters from..to match without regard to case in UTF-8 mode
// beside themselves: the Kelvin sign (U+212A) matches "k" and "K", the long s (U+017F) "s" and
// "S". Unicode folding takes no other character beyond ASCII into ASCII.
Bytes AsciiPartners(uint32_t from, uint32_t to) {
  Bytes b;
  if (from <= 0x212A && 0x212A <= to) b |= Range('K', 'K') | Range('k', 'k');
  if (from <= 0x17F && 0x17F <= to) b |= Range('S', 'S') | Range('s', 's');
  return b;
}

// The code point of one character of a UTF-8 pattern, as TakeChar or HexChar read it.
uint32_t CodePoint(const std::string& character) {
  unsigned char lead = static_cast<unsigned char>(character[0]);
  size_t n = character.size();
  if (lead < 0x80 || n < 2) return lead;
  uint32_t v = lead & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; ++k) v = v << 6 | (static_cast<unsigned char>(character[k]) & 0x3F);
  return v;
}

// The bytes an escape such as \d or \S may match. Beyond ASCII every byte counts for the positive
// ones (Unicode properties, and the 8-bit tables' no-break space and next line); the negated ones
// leave out only the ASCII bytes the positive one certainly matches.
Bytes EscapeBytes(unsigned char e) {
  switch (e) {
    case 'd': return Range('0', '9') | HighBytes();
    case 'w': return WordBytes() | HighBytes();
    case 's': return SpaceBytes() | HighBytes();
    case 'h': return Range('\t', '\t') | Range(' ', ' ') | HighBytes();
    case 'v': return Range('\n', '\r') | HighBytes();
    case 'R': return Range('\n', '\r') | HighBytes();
    case 'D': return ~Range('0', '9');
    case 'W': return ~WordBytes();
    case 'S': return ~SpaceBytes();
    case 'H': return ~(Range('\t', '\t') | Range(' ', ' '));
    case 'V': return ~Range('\n', '\r');
    case 'N': return ~Range('\n', '\n');
    default: return AllBytes();
  }
}
// The ASCII bytes an escape in a class certainly matches (for the negated class).
Bytes CertainEscapeBytes(unsigned char e) {
  switch (e) {
    case 'd': return Range('0', '9');
    case 'w': return WordBytes();
    case 's': return SpaceBytes();
    case 'h': return Range('\t', '\t') | Range(' ', ' ');
    case 'v': return Range('\n', '\r');
    default: return Bytes();
  }
}

Info Concat(const Info& a, const Info& b) {
  Info r;
  r.exact = a.exact && b.exact && a.text.bytes.size() + b.text.bytes.size() <= kMaxLiteral;
  if (r.exact) r.text = Join(a.text, b.text);
  r.prefix = Front(a.exact ? Join(a.text, b.prefix) : a.prefix);
  r.suffix = Back(b.exact ? Join(a.suffix, b.text) : b.suffix);
  Lit across = Front(Join(a.suffix, b.prefix));
  r.req = Best(Best(Best(a.req, b.req), across), Best(r.prefix, r.suffix));
  if (r.exact) r.prefix = r.suffix = r.req = r.text;
  r.maxWidth = Add(a.maxWidth, b.maxWidth);
  r.newline = a.newline || b.newline;
  r.bytes = a.bytes | b.bytes;
  r.lookBytes = a.lookBytes | b.lookBytes;
  // A match of a followed by one of b: a text of a followed by what begins b, and so on.
  r.exacts = TidyExact(Product(a.exacts, b.exacts, Whole));
  for (const Lit& l : r.exacts) {
    if (l.bytes.size() > kMaxLiteral) r.exacts.clear();
  }
  r.prefixes = a.prefixes;
  if (!a.exacts.empty()) r.prefixes = BestSet(Tidy(a.exacts, Place::Start), Product(a.exacts, b.prefixes, Front));
  r.suffixes = b.suffixes;
  if (!b.exacts.empty()) r.suffixes = BestSet(Tidy(b.exacts, Place::End), Product(a.suffixes, b.exacts, Back));
  r.reqs = BestSet(BestSet(a.reqs, b.reqs), Product(a.suffixes, b.prefixes, Front));
  return Finish(r);
}

Info Alternate(const Info& a, const Info& b) {
  Info r;
  r.exact = a.exact && b.exact && a.text == b.text;
  r.text = a.text;
  r.prefix = CommonPrefix(a.prefix, b.prefix);
  r.suffix = CommonSuffix(a.suffix, b.suffix);
  r.req = Best(r.prefix, r.suffix);
  if (a.req == b.req) r.req = Best(r.req, a.req);
  r.maxWidth = std::max(a.maxWidth, b.maxWidth);
  r.newline = a.newline || b.newline;
  r.bytes = a.bytes | b.bytes;
  r.lookBytes = a.lookBytes | b.lookBytes;
  // A match of either: what one of them says, or the other.
  r.exacts = TidyExact(Union(a.exacts, b.exacts));
  r.prefixes = Union(a.prefixes, b.prefixes);
  r.suffixes = Union(a.suffixes, b.suffixes);
  r.reqs = Union(a.reqs, b.reqs);
  return Finish(r);
}

Info Repeat(const Info& a, size_t least, size_t most) {
  if (most == 0) return Exact({}, false);
  Info r;
  r.maxWidth = Times(a.maxWidth, most);
  r.newline = a.newline;
  r.bytes = a.bytes;
  r.lookBytes = a.lookBytes;
  if (least == 0) {
    r.exact = false;
    // "(ab|cd)?": one of the texts, or none.
    if (most == 1 && !a.exacts.empty()) r.exacts = TidyExact(Union(a.exacts, {Lit{}}));
    return Finish(r);
  }
  if (a.exact) {
    Lit run;
    for (size_t k = 0; k < least && run.bytes.size() <= kMaxLiteral; ++k) run = Join(run, a.text);
    r.exact = least == most && run.bytes.size() <= kMaxLiteral;
    r.text = run;
    r.prefix = Front(run);
    r.suffix = Back(run);
    r.req = r.prefix;
  } else {
    r.exact = false;
    r.prefix = a.prefix;
    r.suffix = a.suffix;
    r.req = a.req;
  }
  // At least one match of a: it begins with one of a's, ends with one, holds one.
  r.prefixes = a.prefixes;
  r.suffixes = a.suffixes;
  r.reqs = a.reqs;
  if (least == 1 && most == 1) r.exacts = a.exacts;
  return Finish(r);
}

struct Flags {
  bool caseless = false;
  bool dotAll = false;
  bool extended = false;
};

// A class's members as they are read (see Parser::Class).
struct ClassMembers {
  bool negated = false;
  bool holdsNewline = false;  // certainly a member
  bool mayNewline = false;    // possibly a member
  bool wide = false;          // may match a character beyond ASCII
  Bytes possible, certain;    // bytes the members may match, and ASCII bytes they surely do
  int members = 0;            // a range counts as two: it is never the single character
  std::string single;         // the last single character read
  Bytes partners;             // in UTF-8 mode: ASCII letters members beyond ASCII fold to
};

// The pattern's syntax as far as the analysis follows it. Anything it does not know for certain
// sets failed, and the pattern gets no prefilter.
class Parser {
 public:
  Parser(const std::string& text, size_t from, bool utfMode) : p(text), i(from), utf(utfMode) {}

  std::optional<Info> Whole(Flags flags) {
    Info info = Alternation(flags);
    if (failed || i != p.size()) return std::nullopt;
    return info;
  }

 private:
  const std::string& p;
  size_t i;
  bool utf;
  bool failed = false;

  bool AtEnd() const { return i >= p.size(); }
  unsigned char Peek(size_t ahead = 0) const {
    return i + ahead < p.size() ? static_cast<unsigned char>(p[i + ahead]) : 0;
  }
  Info Fail() {
    failed = true;
    return Other(kUnbounded, true, AllBytes());
  }
  // The widest character of the mode: one byte, or four in UTF-8.
  size_t CharWidth() const { return utf ? 4 : 1; }

  // The length of the white space PCRE2 passes over in extended mode at i (0: none): its
  // Pattern_White_Space, which beyond ASCII is the next line (0x85 as a byte, U+0085 in UTF-8
  // mode) and, in UTF-8 mode, the direction marks and the line and paragraph separators.
  size_t SpaceAt() const {
    unsigned char c = Peek();
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') return 1;
    if (!utf) return c == 0x85 ? 1 : 0;
    if (c == 0xC2 && Peek(1) == 0x85) return 2;
    if (c == 0xE2 && Peek(1) == 0x80) {
      unsigned char d = Peek(2);
      if (d == 0x8E || d == 0x8F || d == 0xA8 || d == 0xA9) return 3;
    }
    return 0;
  }

  void SkipSpace(const Flags& flags) {
    if (!flags.extended) return;
    while (!AtEnd()) {
      unsigned char c = Peek();
      if (size_t n = SpaceAt()) {
        i += n;
      } else if (c == '#') {
        while (!AtEnd() && Peek() != '\n') ++i;
      } else {
        break;
      }
    }
  }

  // Alternatives up to a ")" or the end; the options set inside hold to the group's end.
  Info Alternation(Flags flags) {
    Info all = Sequence(flags);
    while (!failed && !AtEnd() && Peek() == '|') {
      ++i;
      all = Alternate(all, Sequence(flags));
    }
    return all;
  }

  Info Sequence(Flags& flags) {
    Info seq = Exact({}, false);
    while (!failed) {
      SkipSpace(flags);
      if (AtEnd() || Peek() == '|' || Peek() == ')') break;
      bool quantifiable = true;
      Info atom = Atom(flags, quantifiable);
      if (failed) break;
      size_t before = i;
      SkipSpace(flags);
      // After a space in extended mode, a "{" may be read as text or as a quantifier.
      if (i != before && !AtEnd() && Peek() == '{') return Fail();
      size_t least = 1, most = 1;
      if (Quantifier(least, most)) {
        if (!quantifiable) return Fail();
        atom = Repeat(atom, least, most);
        // A second quantifier is an error in PCRE2 (the lazy and possessive marks are taken).
        SkipSpace(flags);
        if (!AtEnd() && (Peek() == '*' || Peek() == '+' || Peek() == '?')) return Fail();
      }
      seq = Concat(seq, atom);
    }
    return seq;
  }

  // Reads a quantifier at i, if one is there, with its lazy or possessive mark.
  bool Quantifier(size_t& least, size_t& most) {
    if (AtEnd()) return false;
    unsigned char c = Peek();
    if (c == '*' || c == '+' || c == '?') {
      least = c == '+' ? 1 : 0;
      most = c == '?' ? 1 : kUnbounded;
      ++i;
    } else if (c == '{') {
      size_t j = i + 1;
      if (!Digits(j, least)) return false;  // a "{" that is not a quantifier (see Atom)
      most = least;
      if (j < p.size() && p[j] == ',') {
        ++j;
        most = kUnbounded;
        size_t upper = 0;
        if (Digits(j, upper)) most = upper;
      }
      if (j >= p.size() || p[j] != '}' || most < least) {
        failed = true;
        return false;
      }
      i = j + 1;
    } else {
      return false;
    }
    if (!AtEnd() && (Peek() == '?' || Peek() == '+')) ++i;
    return true;
  }

  bool Digits(size_t& j, size_t& value) {
    size_t start = j;
    value = 0;
    while (j < p.size() && p[j] >= '0' && p[j] <= '9' && j - start < 6) value = value * 10 + (p[j++] - '0');
    return j > start && !(j < p.size() && p[j] >= '0' && p[j] <= '9');
  }

  // One character of the pattern as a literal: in UTF-8 mode the whole character.
  Info Char(const std::string& bytes, const Flags& flags) {
    unsigned char c = static_cast<unsigned char>(bytes[0]);
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (flags.caseless && utf) {
      // Unicode folding: "k" also matches the Kelvin sign and "s" the long s (and the other way
      // round), and characters beyond ASCII have other cases the byte scan does not know.
      if (c >= 0x80 || Lower(c) == 'k' || Lower(c) == 's') {
        Bytes b = HighBytes() | AsciiPartners(CodePoint(bytes), CodePoint(bytes));
        for (unsigned char d : bytes) b.set(d);
        return Other(4, false, BothCases(b));
      }
    }
    return Exact({bytes, flags.caseless && letter}, c == '\n');
  }

  std::string TakeChar() {
    size_t n = 1;
    unsigned char c = Peek();
    if (utf && c >= 0xC0) n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    if (i + n > p.size()) n = p.size() - i;
    std::string s = p.substr(i, n);
    i += n;
    return s;
  }

  static std::string Encode(uint32_t v) {
    std::string s;
    if (v < 0x80) {
      s += static_cast<char>(v);
    } else if (v < 0x800) {
      s += static_cast<char>(0xC0 | (v >> 6));
      s += static_cast<char>(0x80 | (v & 0x3F));
    } else if (v < 0x10000) {
      s += static_cast<char>(0xE0 | (v >> 12));
      s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (v & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (v >> 18));
      s += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (v & 0x3F));
    }
    return s;
  }

  static int Hex(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // "\x" after the backslash and the x: the character's bytes, or empty when the form is not
  // one the analysis takes.
  std::string HexChar() {
    uint32_t v = 0;
    if (Peek() == '{') {
      size_t j = i + 1, digits = 0;
      while (j < p.size() && Hex(static_cast<unsigned char>(p[j])) >= 0 && digits < 8) {
        v = v * 16 + static_cast<uint32_t>(Hex(static_cast<unsigned char>(p[j++])));
        ++digits;
      }
      if (digits == 0 || j >= p.size() || p[j] != '}') return std::string();
      i = j + 1;
    } else {
      int digits = 0;
      while (digits < 2 && Hex(Peek()) >= 0) {
        v = v * 16 + static_cast<uint32_t>(Hex(Peek()));
        ++i;
        ++digits;
      }
      if (digits == 0) return std::string();
    }
    if (utf) return v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF) ? std::string() : Encode(v);
    return v > 0xFF ? std::string() : std::string(1, static_cast<char>(v));
  }

  // A backslash escape outside a class, i at the letter after the backslash.
  Info Escape(const Flags& flags, bool& quantifiable) {
    unsigned char c = Peek();
    ++i;
    switch (c) {
      case 'n': return Char("\n", flags);
      case 't': return Char("\t", flags);
      case 'r': return Char("\r", flags);
      case 'f': return Char("\f", flags);
      case 'e': return Char("\x1b", flags);
      case 'a': return Char("\a", flags);
      case 'x': {
        std::string bytes = HexChar();
        if (bytes.empty()) return Fail();
        return Char(bytes, flags);
      }
      case 'N':
        // "\N{U+...}" names a character: not for the analysis.
        if (Peek() == '{' && !(Peek(1) >= '0' && Peek(1) <= '9')) return Fail();
        return Other(CharWidth(), false, EscapeBytes(c));
      case 'd': case 'w': case 'S': case 'h': case 'V':
        return Other(CharWidth(), false, EscapeBytes(c));
      case 'D': case 'W': case 's': case 'H': case 'v':
        return Other(CharWidth(), true, EscapeBytes(c));
      case 'R':
        return Other(utf ? 4 : 2, true, EscapeBytes(c));
      case 'p': case 'P': {
        if (Peek() == '{') {
          size_t end = p.find('}', i);
          if (end == std::string::npos) return Fail();
          i = end + 1;
        } else if (AtEnd()) {
          return Fail();
        } else {
          ++i;
        }
        return Other(CharWidth(), true, AllBytes());
      }
      case 'b': case 'B': case 'A': case 'z': case 'Z':
        quantifiable = false;
        return Exact({}, false);
      default:
        break;
    }
    // Back references, \K, \G, \X, \C, \c, octal and named forms, and letters or digits of no
    // known meaning: not for the analysis.
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == 0 || c >= 0x80)
      return Fail();
    return Char(std::string(1, static_cast<char>(c)), flags);
  }

  // A class after its "[": one character of the set, as a literal when the set holds just one.
  Info Class(const Flags& flags) {
    ClassMembers m;
    if (Peek() == '^') {
      m.negated = m.wide = true;
      ++i;
    }
    // A "]" right after the "[" (or "[^") is a member, not the end.
    for (bool first = true;; first = false) {
      if (AtEnd()) return Fail();
      if (Peek() == ']' && !first) {
        ++i;
        break;
      }
      if (!ClassMember(m)) return Fail();
    }
    return ClassResult(m, flags);
  }

  // One member of a class at i: a named set, an escape, a character or a range. False: one the
  // analysis does not take.
  bool ClassMember(ClassMembers& m) {
    unsigned char c = Peek();
    if (c == '[' && (Peek(1) == ':' || Peek(1) == '.' || Peek(1) == '=')) return NamedClass(m);
    std::string bytes;
    if (c == '\\') {
      if (!ClassEscape(m, bytes)) return false;
      if (bytes.empty()) return true;  // a set such as \d, already taken
    } else {
      bytes = TakeChar();
    }
    // One character, or the low end of a range.
    unsigned low = static_cast<unsigned char>(bytes[0]);
    if (low >= 0x80) m.wide = true;
    if (Peek() == '-' && Peek(1) != ']' && Peek(1) != 0) return ClassRange(m, bytes);
    if (utf && low >= 0x80) m.partners |= AsciiPartners(CodePoint(bytes), CodePoint(bytes));
    if (bytes == "\n") m.holdsNewline = true;
    for (unsigned char b : bytes) m.possible.set(b);
    if (!utf || low < 0x80) m.certain.set(low);
    ++m.members;
    m.single = bytes;
    return true;
  }

  // A set of characters among a class's members: beyond ASCII in UTF-8 mode it may match any
  // character, and it is never the class's single character.
  void AddSet(ClassMembers& m) const {
    m.wide = m.wide || utf;
    ++m.members;
  }

  // "[:name:]" in a class, i at its "[" ("[.x.]" and "[=x=]" are not taken).
  bool NamedClass(ClassMembers& m) {
    if (Peek(1) != ':') return false;
    size_t end = p.find(":]", i + 2);
    if (end == std::string::npos) return false;
    std::string name = p.substr(i + 2, end - i - 2);
    i = end + 2;
    bool neg = !name.empty() && name[0] == '^';
    if (neg) name.erase(0, 1);
    bool lineFeed = name == "space" || name == "cntrl";
    if (neg ? !lineFeed : lineFeed) m.holdsNewline = true;
    Bytes named = AllBytes();
    if (name == "alpha") named = Range('A', 'Z') | Range('a', 'z');
    if (name == "alnum") named = Range('A', 'Z') | Range('a', 'z') | Range('0', '9');
    if (name == "digit") named = Range('0', '9');
    if (name == "word") named = WordBytes();
    if (name == "upper" || name == "lower") named = Range('A', 'Z') | Range('a', 'z');
    if (name == "xdigit") named = Range('0', '9') | Range('A', 'F') | Range('a', 'f');
    if (name == "space") named = SpaceBytes();
    m.possible |= neg ? AllBytes() : named | HighBytes();
    AddSet(m);
    return true;
  }

  // A backslash escape in a class, i at the backslash: a character is left in bytes; a set such
  // as \d is added to m and leaves bytes empty. False: an escape the analysis does not take.
  bool ClassEscape(ClassMembers& m, std::string& bytes) {
    unsigned char d = Peek(1);
    i += 2;
    switch (d) {
      case 'n': bytes = "\n"; return true;
      case 't': bytes = "\t"; return true;
      case 'r': bytes = "\r"; return true;
      case 'f': bytes = "\f"; return true;
      case 'e': bytes = "\x1b"; return true;
      case 'a': bytes = "\a"; return true;
      case 'b': bytes = "\b"; return true;
      case 'x':
        bytes = HexChar();
        return !bytes.empty();
      case 'D': case 'W': case 's': case 'H': case 'v':
        m.holdsNewline = true;
        [[fallthrough]];
      case 'd': case 'w': case 'S': case 'h': case 'V':
        m.possible |= EscapeBytes(d);
        m.certain |= CertainEscapeBytes(d);
        AddSet(m);
        return true;
      case 'p': case 'P':
        if (Peek() == '{') {
          size_t end = p.find('}', i);
          if (end == std::string::npos) return false;
          i = end + 1;
        } else {
          ++i;
        }
        m.mayNewline = true;
        m.possible = AllBytes();
        AddSet(m);
        return true;
      default:
        if ((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == 0 || d >= 0x80)
          return false;
        bytes = std::string(1, static_cast<char>(d));
        return true;
    }
  }

  // A range from the character from, i at its "-".
  bool ClassRange(ClassMembers& m, const std::string& from) {
    unsigned low = static_cast<unsigned char>(from[0]);
    ++i;
    std::string high;
    if (Peek() == '\\') {
      unsigned char d = Peek(1);
      i += 2;
      if (d == 'x') {
        high = HexChar();
      } else if (d == 'n') {
        high = "\n";
      } else if (d == 't') {
        high = "\t";
      } else if (!((d >= 'a' && d <= 'z') || (d >= 'A' && d <= 'Z') || (d >= '0' && d <= '9') || d == 0 ||
                   d >= 0x80)) {
        high = std::string(1, static_cast<char>(d));
      }
      if (high.empty()) return false;
    } else if (Peek() == '[') {
      return false;
    } else {
      high = TakeChar();
    }
    unsigned char top = static_cast<unsigned char>(high[0]);
    if (top >= 0x80) m.wide = true;
    if (low <= '\n' && (top >= '\n' || top >= 0x80)) m.holdsNewline = true;
    // In UTF-8 mode a lead byte stands for a character: the ASCII part is exact, the rest
    // may be any byte beyond ASCII.
    Bytes range = utf ? Range(low, std::min<unsigned>(top, 0x7F)) : Range(low, top);
    m.possible |= range;
    m.certain |= range;
    if (utf && top >= 0x80) {
      m.possible |= HighBytes();
      m.partners |= AsciiPartners(CodePoint(from), CodePoint(high));
    }
    m.members += 2;
    return true;
  }

  // What a whole class matches, from its members.
  Info ClassResult(ClassMembers m, const Flags& flags) {
    bool newline = m.negated ? !m.holdsNewline : m.holdsNewline || m.mayNewline;
    if (!m.negated && m.members == 1 && !m.single.empty()) return Char(m.single, flags);
    if (flags.caseless) {
      m.possible |= m.partners;
      m.possible = BothCases(m.possible);
      m.certain = BothCases(m.certain);
      // Unicode folding takes an ASCII member to characters beyond ASCII (the Kelvin sign).
      m.wide = true;
      if (utf) m.possible |= HighBytes();
    }
    if (m.negated) m.possible = ~m.certain;
    return Other(utf && m.wide ? 4 : 1, newline, m.possible);
  }

  // A group after its "(": the options it sets, its kind, its alternatives.
  Info Group(Flags& flags, bool& quantifiable) {
    if (Peek() == '*') return Fail();  // verbs and the named forms of assertions
    if (Peek() != '?') return Body(flags);
    ++i;
    unsigned char c = Peek();
    if (c == ':' || c == '>') {
      ++i;
      return Body(flags);
    }
    if (c == '=' || c == '!') {
      ++i;
      quantifiable = false;
      return LookAround(Body(flags));
    }
    if (c == '<' && (Peek(1) == '=' || Peek(1) == '!')) {
      // A look-behind sees the text before the search position, which stays in the buffer.
      i += 2;
      quantifiable = false;
      return LookAround(Body(flags));
    }
    if (c == '#') {
      size_t end = p.find(')', i);
      if (end == std::string::npos) return Fail();
      i = end + 1;
      quantifiable = false;
      return Exact({}, false);
    }
    if (c == '<' || c == '\'' || (c == 'P' && Peek(1) == '<')) {
      if (c == 'P') ++i;
      char close = Peek() == '<' ? '>' : '\'';
      size_t end = p.find(close, i + 1);
      if (end == std::string::npos) return Fail();
      for (size_t k = i + 1; k < end; ++k) {
        unsigned char n = static_cast<unsigned char>(p[k]);
        if (!(n == '_' || (n >= '0' && n <= '9') || (n >= 'a' && n <= 'z') || (n >= 'A' && n <= 'Z'))) return Fail();
      }
      i = end + 1;
      return Body(flags);
    }
    // Option letters: "(?i)" holds to the end of the enclosing group, "(?i:...)" inside.
    Flags set = flags;
    bool on = true;
    if (c == '^') {
      set.caseless = set.dotAll = set.extended = false;
      ++i;
    }
    while (!AtEnd()) {
      unsigned char o = Peek();
      if (o == ')' || o == ':') break;
      if (o == '-' && on) {
        on = false;
      } else if (o == 'i') {
        set.caseless = on;
      } else if (o == 's') {
        set.dotAll = on;
      } else if (o == 'x') {
        if (Peek(1) == 'x') return Fail();
        set.extended = on;
      } else if (o != 'm' && o != 'n' && o != 'U' && o != 'J') {
        return Fail();  // conditions, recursion, subroutine calls, callouts, "(?|", other options
      }
      ++i;
    }
    if (AtEnd()) return Fail();
    if (Peek() == ')') {
      ++i;
      flags = set;
      quantifiable = false;
      return Exact({}, false);
    }
    ++i;
    return Body(set);
  }

  // A look-around matches nothing, but what it looks at counts for where a search may stop.
  static Info LookAround(const Info& inner) {
    Info r = Exact({}, false);
    r.lookBytes = inner.bytes | inner.lookBytes;
    if (inner.newline) r.lookBytes.set('\n');
    return r;
  }

  Info Body(Flags flags) {
    Info inner = Alternation(flags);
    if (failed || AtEnd() || Peek() != ')') return Fail();
    ++i;
    return inner;
  }

  Info Atom(Flags& flags, bool& quantifiable) {
    unsigned char c = Peek();
    switch (c) {
      case '(':
        ++i;
        return Group(flags, quantifiable);
      case '[':
        ++i;
        return Class(flags);
      case '.':
        ++i;
        return Other(CharWidth(), flags.dotAll, flags.dotAll ? AllBytes() : EscapeBytes('N'));
      case '^':
      case '$':
        ++i;
        quantifiable = false;
        return Exact({}, false);
      case '*': case '+': case '?':
        return Fail();  // a quantifier with nothing before it
      case '{': {
        // A "{" that begins no quantifier is a literal; forms that PCRE2 versions read
        // differently ("{,3}", "{ 1}") are not taken.
        size_t j = i + 1;
        if (j < p.size() && ((p[j] >= '0' && p[j] <= '9') || p[j] == ',' || p[j] == ' ')) return Fail();
        ++i;
        return Char("{", flags);
      }
      case '\\': {
        ++i;
        if (AtEnd()) return Fail();
        if (Peek() == 'Q') {
          ++i;
          size_t end = p.find("\\E", i);
          std::string quoted = p.substr(i, end == std::string::npos ? std::string::npos : end - i);
          i = end == std::string::npos ? p.size() : end + 2;
          // A quantifier after it would take its last character alone: not quantifiable here.
          Info run = Exact({}, false);
          for (size_t k = 0; k < quoted.size();) {
            size_t n = 1;
            unsigned char q = static_cast<unsigned char>(quoted[k]);
            if (utf && q >= 0xC0) n = std::min(quoted.size() - k, size_t{q >= 0xF0 ? 4u : q >= 0xE0 ? 3u : 2u});
            run = Concat(run, Char(quoted.substr(k, n), flags));
            k += n;
          }
          quantifiable = false;
          return run;
        }
        if (Peek() == 'E') {
          ++i;
          quantifiable = false;
          return Exact({}, false);
        }
        return Escape(flags, quantifiable);
      }
      default:
        return Char(TakeChar(), flags);
    }
  }
};


}  // namespace

size_t CPrefilter::CharEnd(const char* buffer, size_t length, size_t at) const {
  // A character cut at the subject's end would be an invalid one there, and fail what would
  // have matched it.
  while (utf && at < length && (static_cast<unsigned char>(buffer[at]) & 0xC0) == 0x80) ++at;
  return at;
}

CPrefilter::CPrefilter(const std::string& pattern, const std::string& modifiers) {
  bool unicode = false;
  size_t lead = StartItemsLength(pattern, &unicode);
  // Only start items that leave the line feed the one newline and the match unchanged.
  for (size_t at = 0; at < lead;) {
    size_t end = pattern.find(')', at);
    std::string name = pattern.substr(at + 2, end - at - 2);
    if (!(name == "UTF" || name == "UCP" || name == "NO_JIT" || name == "NO_START_OPT" ||
          name == "NO_AUTO_POSSESS" || name == "NO_DOTSTAR_ANCHOR" || name.rfind("LIMIT_", 0) == 0))
      return;
    at = end + 1;
  }
  if (modifiers.find('u') != std::string::npos) unicode = true;
  utf = unicode;
  Flags flags;
  flags.caseless = modifiers.find('i') != std::string::npos;
  flags.dotAll = modifiers.find('s') != std::string::npos;
  flags.extended = modifiers.find('x') != std::string::npos;
  Parser parser(pattern, lead, utf);
  std::optional<Info> info = parser.Whole(flags);
  if (!info) return;
  lineBound = !info->newline || !info->bytes['\n'];
  runBytes = info->bytes;
  // No attempt at a match can take a stop byte, nor look past one: a search that does not
  // see the end of the buffer decides every start up to the last stop byte before it. In
  // UTF-8 mode only ASCII bytes, which always begin a character.
  stopBytes = ~(info->bytes | info->lookBytes);
  if (info->newline) stopBytes.reset('\n');
  if (utf) stopBytes &= Range(0, 0x7F);
  // A set that holds every byte but the line feed bounds nothing the line does not.
  runBound = (runBytes | Range('\n', '\n')) != AllBytes();
  maxWidth = info->maxWidth;
  if (!lineBound && maxWidth > kMaxWindow) return;
  // The literal every match begins with gives the tightest start; an inner one is taken when it
  // is clearly rarer.
  const Lit& inner = info->req;
  const Lit& head = info->prefix;
  prefix = !head.bytes.empty() && Score(head) * 4 >= Score(inner) * 3;
  const Lit& chosen = prefix ? head : inner;
  // One common byte is found so often that the scan would cost more than it saves.
  if (!chosen.bytes.empty() && Score(chosen) >= 2 && !(chosen.bytes.find('\n') != std::string::npos && lineBound)) {
    literal = CLiteralSearch(chosen.bytes, chosen.fold);
    return;
  }
  // Without one literal, a few one of which every match holds; each must be as worth a scan as
  // the one literal, and one byte would be found about as often as PCRE2's own start finds it.
  prefix = false;
  auto usable = [&](const Set& s) {
    if (s.size() < 2) return false;
    for (const Lit& l : s) {
      if (l.bytes.size() < 2 || Score(l) < 2 || (lineBound && l.bytes.find('\n') != std::string::npos)) return false;
    }
    return true;
  };
  const Set& heads = info->prefixes;
  const Set& inners = info->reqs;
  if (!usable(heads) && !usable(inners)) {
    runBound = false;
    return;
  }
  prefix = usable(heads) && (!usable(inners) || SetScore(heads) * 4 >= SetScore(inners) * 3);
  for (const Lit& l : prefix ? heads : inners) set.emplace_back(l.bytes, l.fold);
  setShortest = SIZE_MAX;
  for (const CLiteralSearch& l : set) {
    setShortest = std::min(setShortest, l.Length());
    setLongest = std::max(setLongest, l.Length());
  }
}

std::string CPrefilter::Describe() const {
  if (!Active()) return "none";
  if (literal.Empty() && set.empty()) return "stops";
  std::string d = lineBound ? "line" : "window";
  if (maxWidth != kUnbounded) {
    d += ' ';
    d += std::to_string(maxWidth);
  }
  d += prefix ? " prefix" : " inner";
  if (runBound) d += " run";
  if (!set.empty()) {
    bool allFolded = std::all_of(set.begin(), set.end(), [](const CLiteralSearch& l) { return l.Folded(); });
    d += allFolded ? " folded set {" : " set {";
    for (size_t k = 0; k < set.size(); ++k) {
      if (k) d += ',';
      if (set[k].Folded() && !allFolded) d += "folded ";
      d += "\"" + set[k].Text() + "\"";
    }
    return d + "}";
  }
  if (literal.Folded()) d += " folded";
  return d + " \"" + literal.Text() + "\"";
}

size_t CPrefilter::FirstOfSet(const char* buffer, size_t length, size_t offset, size_t end, SetScan& scan) const {
  const size_t count = set.size();
  size_t best = SIZE_MAX;
  for (size_t k = 0; k < count; ++k) {
    if (scan.fresh || offset < scan.from[k] || offset > scan.clear[k]) {
      // Nothing known from offset on: the occurrence found was passed, or this is the first look.
      scan.from[k] = scan.clear[k] = offset;
      scan.found[k] = false;
    } else if (scan.found[k] && scan.clear[k] < end) {
      best = std::min(best, scan.clear[k]);
    }
  }
  scan.fresh = false;
  for (size_t window = kFirstSetWindow;; window *= 2) {
    size_t stop = std::min(std::min(end, best), offset + window);
    for (size_t k = 0; k < count; ++k) {
      if (scan.found[k] || scan.clear[k] >= stop) continue;
      // Occurrences that begin below stop.
      size_t span = std::min(length, stop - 1 + set[k].Length());
      const char* hit = span > scan.clear[k] ? set[k].Find(buffer + scan.clear[k], span - scan.clear[k]) : nullptr;
      if (hit) {
        scan.clear[k] = static_cast<size_t>(hit - buffer);
        scan.found[k] = true;
        best = std::min(best, scan.clear[k]);
        stop = std::min(stop, best);
      } else {
        scan.clear[k] = stop;
      }
    }
    // Every literal not found is known absent below stop.
    if (stop >= std::min(end, best)) return best < end ? best : SIZE_MAX;
  }
}

CPrefilter::Stretch CPrefilter::Next(const char* buffer, size_t length, size_t offset, bool moreFollows) const {
  SetScan scan;
  return Next(buffer, length, offset, moreFollows, scan);
}

CPrefilter::Stretch CPrefilter::Next(const char* buffer, size_t length, size_t offset, bool moreFollows,
                                     SetScan& scan) const {
  // With a set, n is its shortest literal: a match holds at least that much of an occurrence.
  const size_t n = set.empty() ? literal.Length() : setShortest;
  const size_t longest = set.empty() ? n : setLongest;
  if (offset >= length) return {length, length};
  // Where an occurrence may begin that the buffer's end cuts, when more bytes follow.
  const size_t cut = !moreFollows ? length : length >= longest ? std::max(offset, length - longest + 1) : offset;
  size_t q;  // the first place an occurrence of the literal begins, or may begin
  bool hit;
  if (set.empty()) {
    const char* at = literal.Find(buffer + offset, length - offset);
    hit = at != nullptr;
    q = hit ? static_cast<size_t>(at - buffer) : 0;
  } else {
    // A longer literal cut at the end may begin before a shorter one found whole: only an
    // occurrence before cut is the first.
    q = FirstOfSet(buffer, length, offset, cut, scan);
    hit = q != SIZE_MAX;
  }
  if (!hit) {
    if (!moreFollows) return {length, length};
    // An occurrence may still begin where the buffer cuts it, or later.
    q = cut;
  }
  size_t start = offset;
  if (prefix) {
    start = q;
  } else {
    if (lineBound && q > offset) {
      const void* nl = ::memrchr(buffer + offset, '\n', q - offset);
      if (nl) start = static_cast<size_t>(static_cast<const char*>(nl) - buffer) + 1;
    }
    if (maxWidth != kUnbounded && maxWidth >= n && q - offset > maxWidth - n) start = std::max(start, q - (maxWidth - n));
    // Every byte of a match is one the pattern may match: the bytes before the occurrence back
    // to the first that is not.
    if (runBound) {
      size_t at = q;
      while (at > start && runBytes[static_cast<unsigned char>(buffer[at - 1])]) --at;
      start = at;
    }
  }
  if (utf) start = std::max(offset, Utf8CharStart(buffer, start));
  if (!hit) return {start, length};
  size_t limit = length;
  if (lineBound) {
    const void* nl = std::memchr(buffer + q + n, '\n', length - q - n);
    if (nl) limit = static_cast<size_t>(static_cast<const char*>(nl) - buffer) + 1;
  }
  // One byte past the longest match, so that a match of full width is not taken for one that
  // could go on.
  if (maxWidth != kUnbounded && length - q > maxWidth + 1) limit = std::min(limit, q + maxWidth + 1);
  if (runBound) {
    size_t at = q + n;
    while (at < limit && runBytes[static_cast<unsigned char>(buffer[at])]) ++at;
    limit = std::min(limit, at + 1);
  }
  return {start, CharEnd(buffer, length, limit)};
}

SearchResult CPrefilter::Search(const CRegexp& pattern, const char* buffer, size_t length, size_t offset,
                                unsigned flags, Match& match, CMatchScratch* scratch) const {
  auto search = [&](size_t subject, size_t at, unsigned how) {
    return scratch ? pattern.Search(buffer, subject, at, how, match, *scratch)
                   : pattern.Search(buffer, subject, at, how, match);
  };
  if (!Active() || offset > length) return search(length, offset, flags);
  const bool more = (flags & kMoreFollows) != 0;
  const unsigned noMore = ~static_cast<unsigned>(kMoreFollows);
  size_t from = offset;
  size_t least = 0;  // the least limit: raised where PCRE2 could not decide within a stretch
  SetScan scan;
  for (;;) {
    Stretch s = literal.Empty() && set.empty() ? Stretch{from, length} : Next(buffer, length, from, more, scan);
    size_t limit = CharEnd(buffer, length, std::min(length, std::max(s.limit, least)));
    unsigned f = flags;
    if (s.start != offset) f &= ~static_cast<unsigned>(kNotEmptyAtStart);
    if (limit < length) f |= kMoreFollows;
    if ((f & kMoreFollows) && stopBytes.any()) {
      // Without partial matching PCRE2 keeps its fast start-up; its answer holds for every start
      // up to the last stop byte that has a byte after it in what it sees.
      // The stop byte is looked for only among the last kStopLookBack bytes: every search of a
      // buffer looks again from its end, so a long stretch without one (a line longer than that,
      // a run of matches) would make each search cost the whole stretch. Where none is that
      // near, the search takes the partial path below, which is always right.
      size_t subject = limit < length ? CharEnd(buffer, length, limit + 1) : length;
      size_t stop = subject >= 2 ? subject - 2 : 0;
      const size_t floor = std::max(s.start, stop > kStopLookBack ? stop - kStopLookBack : 0);
      while (stop > floor && !stopBytes[static_cast<unsigned char>(buffer[stop])]) --stop;
      if (subject >= 2 && stop >= s.start && stopBytes[static_cast<unsigned char>(buffer[stop])]) {
        SearchResult r = search(subject, s.start, f & noMore);
        if (r == SearchResult::Limit || r == SearchResult::Error) return r;
        if (r == SearchResult::Found && match.start <= stop) return r;
        from = stop + 1;
        least = 0;
        continue;
      }
    }
    SearchResult r = search(limit, s.start, f);
    // Up to the buffer's end PCRE2's answer is the answer, as it would be without the prefilter.
    if (limit == length || r != SearchResult::Partial) {
      if (limit == length || r != SearchResult::NoMatch) return r;
      from = limit;
      least = 0;
      continue;
    }
    // A match may begin at match.start that needs bytes past the stretch: look again from there
    // with twice the bytes.
    from = match.start;
    least = limit + std::max<size_t>(limit - s.start, 256);
  }
}

}  // namespace qm
