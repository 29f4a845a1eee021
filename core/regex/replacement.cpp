#include "regex/replacement.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

#include "foundation/text_buffer.h"

namespace qm {

namespace {


// The escape step of letter n: control-character escapes become their characters; every
// other backslash pair passes unchanged (so "\\t" stays a backslash pair followed by t).
// origin[k] is where out[k] came from in text, so that an error names the offset as written.
std::string ApplyEscapes(const char* text, std::vector<size_t>& origin) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    origin.push_back(static_cast<size_t>(p - text));
    if (*p != '\\' || !p[1]) {
      out += *p;
      continue;
    }
    char c = p[1];
    const char* from = "aefnrtv";
    const char* to = "\a\x1b\f\n\r\t\v";
    const char* hit = std::strchr(from, c);
    if (hit) {
      out += to[hit - from];
    } else {
      out += '\\';
      out += c;
      origin.push_back(static_cast<size_t>(p + 1 - text));
    }
    ++p;
  }
  return out;
}

bool IsPerlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
// A name as PCRE2 allows it for a group: a letter, "_" or (in UTF-8 mode) a non-ASCII
// character first, then those or digits.
bool IsName(const std::string& s) {
  if (s.empty() || IsDigit(s[0])) return false;
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && u < 0x80) return false;
  }
  return true;
}

// What a "$" form refers to: a group, or why it cannot be read.
struct DollarForm {
  size_t length = 0;  // bytes taken from the "$" on; 0 when error is set
  ReplacementElement element{ReplacementElement::Group, std::string(), 0, {}};
  std::string error;
};

DollarForm Failed(std::string error) {
  DollarForm form;
  form.error = std::move(error);
  return form;
}

// The group that "${WHAT}" or "$+{WHAT}" names. Perl reads the braces' content with white space
// around it; a number is a group's number (not for "$+{...}": perl looks a number up as a
// name), anything else a group's name.
DollarForm BracedGroup(std::string what, bool byNameOnly, int captures, const std::vector<GroupName>& names) {
  const char* form = byNameOnly ? "\"$+{...}\"" : "\"${...}\"";
  size_t from = 0, to = what.size();
  while (from < to && IsPerlSpace(what[from])) ++from;
  while (to > from && IsPerlSpace(what[to - 1])) --to;
  what = what.substr(from, to - from);
  if (byNameOnly && what.size() >= 2 && (what[0] == '\'' || what[0] == '"') && what.back() == what[0])
    what = what.substr(1, what.size() - 2);
  DollarForm found;
  if (!byNameOnly && !what.empty() && std::all_of(what.begin(), what.end(), IsDigit)) {
    if (what.size() > 1 && what[0] == '0') return Failed("a group's number does not begin with 0");
    if (what.size() > 9 || std::stoi(what) > captures || std::stoi(what) == 0)
      return Failed(what == "0" ? "there is no group 0 (\"$&\" is the whole match)"
                                : "there is no group " + what + ": the pattern has " + std::to_string(captures));
    found.element.group = std::stoi(what);
    return found;
  }
  if (what.empty()) return Failed(std::string(form) + " is empty: it holds a group's number or name");
  if (!byNameOnly && !IsName(what)) return Failed(std::string(form) + " holds a group's number or name");
  std::vector<int> numbers;
  for (const GroupName& g : names)
    if (g.name == what) numbers.push_back(g.number);
  if (numbers.empty()) return Failed("there is no group named \"" + what + "\"");
  std::sort(numbers.begin(), numbers.end());
  found.element.group = numbers[0];
  found.element.sameName.assign(numbers.begin() + 1, numbers.end());
  return found;
}

// The "$" form at text[at]: "$&", "$`", "$'", "$N", "${N}", "${NAME}" or "$+{NAME}".
DollarForm ReadDollar(const std::string& text, size_t at, int captures, const std::vector<GroupName>& names) {
  const size_t n = text.size();
  if (at + 1 >= n) return Failed("a \"$\" ends the text (write \"\\$\" for a dollar sign)");
  const char d = text[at + 1];
  DollarForm form;
  form.length = 2;
  if (d == '&') form.element.kind = ReplacementElement::Whole;
  if (d == '`') form.element.kind = ReplacementElement::Before;
  if (d == '\'') form.element.kind = ReplacementElement::After;
  if (form.element.kind != ReplacementElement::Group) return form;
  if (d == '{' || (d == '+' && at + 2 < n && text[at + 2] == '{')) {
    const size_t open = at + (d == '{' ? 1 : 2);
    const size_t close = text.find('}', open);
    if (close == std::string::npos)
      return Failed(std::string(d == '{' ? "\"${\"" : "\"$+{\"") + " has no closing \"}\"");
    form = BracedGroup(text.substr(open + 1, close - open - 1), d == '+', captures, names);
    if (form.error.empty()) form.length = close + 1 - at;
    return form;
  }
  if (!IsDigit(d))
    return Failed("a \"$\" must be followed by \"&\", \"`\", \"'\", a group's number, \"{NUMBER}\", \"{NAME}\" or "
                  "\"+{NAME}\" (write \"\\$\" for a dollar sign)");
  // Greedy but bounded by the pattern: take digits while the number is below the number
  // of capturing groups; give the last one back when that overshoots.
  size_t j = at + 1;
  long long number = d - '0';
  ++j;
  while (j < n && IsDigit(text[j]) && number < captures) {
    number = number * 10 + (text[j] - '0');
    ++j;
  }
  if (number > captures && j - (at + 1) > 1) {
    number /= 10;
    --j;
  }
  if (number == 0) return Failed("there is no group 0 (\"$&\" is the whole match)");
  if (number > captures)
    return Failed("there is no group " + std::to_string(number) + ": the pattern has " + std::to_string(captures));
  form.element.group = static_cast<int>(number);
  form.length = j - at;
  return form;
}

}  // namespace

void ConvertFirst(std::string& s, size_t at, char pending, bool utf) {
  if (at >= s.size()) return;
  if (!utf) {
    s[at] = pending == 'u' ? UpperAscii(s[at]) : LowerAscii(s[at]);
    return;
  }
  size_t length = Utf8CharLength(s.data() + at, s.size() - at);
  if (length == 0) return;
  // Perl's \u is ucfirst: the title case, which differs from the upper case only for the few
  // digraph letters.
  s.replace(at, length, ConvertCaseUtf8(s.substr(at, length), pending == 'u' ? 'T' : 'L'));
}

size_t Utf8CharLength(const char* text, size_t length) {
  if (length == 0) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int32_t i = 0;
  // No UTF-8 character takes more than four bytes, so four are enough to look at and the cast
  // holds for a text of any length.
  int32_t n = static_cast<int32_t>(length < 4 ? length : 4);
  UChar32 c;
  U8_NEXT(s, i, n, c);
  return c < 0 ? 0 : static_cast<size_t>(i);
}

namespace {

// The full case mapping of one character c (upper, lower or title) in UTF-8, appended to out:
// one character may become several (ß: SS, Ss; ŉ: ʼN). Character by character, as perl's uc, lc
// and ucfirst map: a call on a whole piece would also apply the mappings that depend on the
// characters around (the final sigma), which perl leaves out.
void AppendFullCase(std::string& out, UChar32 c, char how) {
  if (c < 0x80) {
    // ASCII maps within ASCII, alike in every mapping.
    out += how == 'L' ? LowerAscii(static_cast<char>(c)) : UpperAscii(static_cast<char>(c));
    return;
  }
  UChar in[2];
  int32_t n = 0;
  U16_APPEND_UNSAFE(in, n, c);
  // No character maps to more than three, each at most two UTF-16 units.
  UChar mapped[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      how == 'U'   ? u_strToUpper(mapped, 8, in, n, "", &status)
      : how == 'L' ? u_strToLower(mapped, 8, in, n, "", &status)
                   : u_strToTitle(mapped, 8, in, n, nullptr, "", &status);
  if (U_FAILURE(status) || length > 8) {
    // Not expected of ICU: the simple mapping then, never a lost character.
    c = how == 'U' ? u_toupper(c) : how == 'L' ? u_tolower(c) : u_totitle(c);
    uint8_t bytes[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(bytes, k, c);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(k));
    return;
  }
  for (int32_t i = 0; i < length;) {
    UChar32 d;
    U16_NEXT(mapped, i, length, d);
    uint8_t bytes[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(bytes, k, d);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(k));
  }
}

}  // namespace

std::string ConvertCaseUtf8(const std::string& text, char how) {
  std::string out;
  out.reserve(text.size());
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  int32_t n = static_cast<int32_t>(text.size());
  int32_t i = 0;
  while (i < n) {
    int32_t from = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      out.append(text, static_cast<size_t>(from), static_cast<size_t>(i - from));
      continue;
    }
    AppendFullCase(out, c, how);
  }
  return out;
}


ParsedReplacement ParseReplacement(const char* replacement, int captures, bool escapes, bool utf,
                                   const std::vector<GroupName>& names) {
  ParsedReplacement parsed;
  if (!replacement) return parsed;
  parsed.utf = utf;
  std::vector<size_t> origin;
  std::string text = escapes ? ApplyEscapes(replacement, origin) : std::string(replacement);
  auto& out = parsed.elements;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out.push_back({ReplacementElement::Literal, literal, 0, {}});
    literal.clear();
  };
  auto push = [&](ReplacementElement::Kind kind, int group = 0) {
    flush();
    out.push_back({kind, std::string(), group, {}});
  };
  auto fail = [&](size_t at, std::string why) {
    parsed.error = std::move(why);
    parsed.errorOffset = escapes ? origin[at] : at;
    return parsed;
  };
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '$') {
      DollarForm form = ReadDollar(text, i, captures, names);
      if (!form.error.empty()) return fail(i, std::move(form.error));
      flush();
      out.push_back(std::move(form.element));
      i += form.length;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) return fail(i, "a \"\\\" ends the text (write \"\\\\\" for a backslash)");
      char d = text[i + 1];
      switch (d) {
        case 'U': push(ReplacementElement::UpperOn); i += 2; continue;
        case 'L': push(ReplacementElement::LowerOn); i += 2; continue;
        case 'E': push(ReplacementElement::CaseEnd); i += 2; continue;
        case 'u': push(ReplacementElement::UpperOne); i += 2; continue;
        case 'l': push(ReplacementElement::LowerOne); i += 2; continue;
        case 'Q': {
          size_t end = text.find("\\E", i + 2);
          flush();
          std::string quoted = text.substr(i + 2, end == std::string::npos ? std::string::npos : end - (i + 2));
          out.push_back({ReplacementElement::Literal, quoted, 0, {}});
          if (end == std::string::npos) {
            i = n;
          } else {
            out.push_back({ReplacementElement::CaseEnd, std::string(), 0, {}});
            i = end + 2;
          }
          continue;
        }
        default:
          literal += d;
          i += 2;
          continue;
      }
    }
    literal += c;
    ++i;
  }
  flush();
  parsed.valid = true;
  return parsed;
}

std::string ExpandReplacement(const ParsedReplacement& parsed, const char* subject, const Match& match,
                              size_t beforeFrom, size_t afterTo, char* pendingCase) {
  std::string out;
  char mode = 0;     // 'U', 'L' or 0
  char pending = 0;  // 'u', 'l' or 0
  std::vector<std::pair<size_t, char>> deferred;  // an empty piece hands its \u/\l onward
  auto piece = [&](const char* p, size_t len) {
    size_t at = out.size();
    if (parsed.utf && mode) {
      out += ConvertCaseUtf8(std::string(p, len), mode);
    } else {
      out.append(p, len);
      if (mode == 'U') for (size_t k = at; k < out.size(); ++k) out[k] = UpperAscii(out[k]);
      if (mode == 'L') for (size_t k = at; k < out.size(); ++k) out[k] = LowerAscii(out[k]);
    }
    if (pending) {
      if (out.size() > at) ConvertFirst(out, at, pending, parsed.utf);
      else deferred.push_back({at, pending});
      pending = 0;
    }
  };
  for (const auto& e : parsed.elements) {
    switch (e.kind) {
      case ReplacementElement::Literal: piece(e.text.data(), e.text.size()); break;
      case ReplacementElement::Group: {
        size_t g = static_cast<size_t>(e.group);
        auto unset = [&](size_t k) { return k >= match.groups.size() || match.groups[k].first == static_cast<size_t>(-1); };
        for (int other : e.sameName)
          if (unset(g)) g = static_cast<size_t>(other);
        if (g < match.groups.size() && match.groups[g].first != static_cast<size_t>(-1)) {
          auto [gs, ge] = match.groups[g];
          piece(subject + gs, ge > gs ? ge - gs : 0);
        } else {
          piece("", 0);
        }
        break;
      }
      case ReplacementElement::Whole: piece(subject + match.start, match.end - match.start); break;
      case ReplacementElement::Before:
        piece(subject + beforeFrom, match.start > beforeFrom ? match.start - beforeFrom : 0);
        break;
      case ReplacementElement::After:
        piece(subject + match.end, afterTo > match.end ? afterTo - match.end : 0);
        break;
      case ReplacementElement::UpperOn: mode = 'U'; break;
      case ReplacementElement::LowerOn: mode = 'L'; break;
      case ReplacementElement::CaseEnd: mode = 0; break;
      case ReplacementElement::UpperOne: pending = 'u'; break;
      case ReplacementElement::LowerOne: pending = 'l'; break;
    }
  }
  char tail = pending;
  // A conversion that changed a character's length moves what follows it, not the character
  // itself: a second conversion at the same place finds it where it was.
  long long shift = 0, shiftBefore = 0;
  size_t lastGiven = static_cast<size_t>(-1);
  for (auto [given, c] : deferred) {
    if (given != lastGiven) shiftBefore = shift;
    lastGiven = given;
    size_t at = static_cast<size_t>(static_cast<long long>(given) + shiftBefore);
    size_t before = out.size();
    if (at < out.size()) ConvertFirst(out, at, c, parsed.utf);
    else tail = c;
    shift += static_cast<long long>(out.size()) - static_cast<long long>(before);
  }
  if (pendingCase) *pendingCase = tail;
  return out;
}

}  // namespace qm
