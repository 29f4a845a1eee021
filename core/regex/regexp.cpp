#include "regex/regexp.h"

#include <pcre2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A pathological pattern must give up, not hang: these bound the work of one match so that
// a catastrophic backtrack over a 64 KiB text ends well within a second. Giving up is reported
// (SearchResult::Limit), never read as no match.
constexpr uint32_t kMatchLimit = 5'000'000;              // match() calls / JIT backtracks per search
constexpr uint32_t kDepthLimit = 100'000;                // backtracking frames, interpreter only
constexpr uint32_t kHeapLimitKiB = 256 * 1024;           // 256 MiB of frames, interpreter only
constexpr size_t kJitStackMax = 8 * 1024 * 1024;         // 8 MiB of JIT stack

pcre2_code* Code(void* p) { return static_cast<pcre2_code*>(p); }
pcre2_match_data* Data(void* p) { return static_cast<pcre2_match_data*>(p); }
pcre2_match_context* Context(void* p) { return static_cast<pcre2_match_context*>(p); }

unsigned char Upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : c; }
unsigned char Lower(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Applies a pending \u ('u') or \l ('l') to the character at s[at]: one byte in byte mode, one
// whole character (whose length may change) in UTF-8 mode.
void ConvertFirst(std::string& s, size_t at, char pending, bool utf) {
  if (at >= s.size()) return;
  if (!utf) {
    s[at] = static_cast<char>(pending == 'u' ? Upper(s[at]) : Lower(s[at]));
    return;
  }
  size_t length = qm::Utf8CharLength(s.data() + at, s.size() - at);
  if (length == 0) return;
  // Perl's \u is ucfirst: the title case, which differs from the upper case only for the few
  // digraph letters.
  s.replace(at, length, qm::ConvertCaseUtf8(s.substr(at, length), pending == 'u' ? 'T' : 'L'));
}

// The escape step of letter n: control-character escapes become their characters; every
// other backslash pair passes unchanged (so "\\t" stays a backslash pair followed by t).
std::string ApplyEscapes(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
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
    }
    ++p;
  }
  return out;
}

// What the text of a pattern holds that changes how a file must be searched: the offsets of its
// "\G" tokens, and whether it has a backtracking control verb whose failure ends the whole
// search. Quoted text (\Q..\E), classes, (?#...) comments and verb names are passed over, so
// that "\\G", "[\G]", "\(*" or "(*MARK:\G)" are not taken for one. With x, a "#" comment is
// not special: a "\G" in it is rewritten harmlessly and a verb name in it costs only memory.
struct PatternScan {
  std::vector<size_t> previousEnds;
  bool verbs = false;
};
PatternScan ScanPattern(const std::string& p) {
  PatternScan scan;
  size_t i = 0, n = p.size();
  while (i < n) {
    char c = p[i];
    if (c == '\\') {
      if (i + 1 >= n) break;
      char d = p[i + 1];
      if (d == 'Q') {
        size_t end = p.find("\\E", i + 2);
        i = end == std::string::npos ? n : end + 2;
        continue;
      }
      if (d == 'G') scan.previousEnds.push_back(i);
      i += d == 'c' ? 3 : 2;  // \cX takes the next character whatever it is
      continue;
    }
    if (c == '[') {
      size_t j = i + 1;
      if (j < n && p[j] == '^') ++j;
      if (j < n && p[j] == ']') ++j;  // a leading "]" is a member
      while (j < n && p[j] != ']') {
        if (p[j] == '\\') {
          j += 2;
        } else if (p[j] == '[' && j + 1 < n && (p[j + 1] == ':' || p[j + 1] == '.' || p[j + 1] == '=')) {
          size_t end = p.find(std::string(1, p[j + 1]) + "]", j + 2);
          j = end == std::string::npos ? n : end + 2;
        } else {
          ++j;
        }
      }
      i = j + 1;
      continue;
    }
    if (c == '(' && i + 2 < n && p[i + 1] == '?' && p[i + 2] == '#') {
      size_t end = p.find(')', i + 3);
      i = end == std::string::npos ? n : end + 1;
      continue;
    }
    if (c == '(' && i + 1 < n && p[i + 1] == '*') {
      size_t end = p.find(')', i + 2);
      std::string verb = p.substr(i + 2, (end == std::string::npos ? n : end) - (i + 2));
      verb = verb.substr(0, verb.find(':'));
      if (verb == "COMMIT" || verb == "PRUNE" || verb == "SKIP" || verb == "THEN") scan.verbs = true;
      i = end == std::string::npos ? n : end + 1;
      continue;
    }
    ++i;
  }
  return scan;
}

// The pattern with each "\G" at the given offsets replaced by an assertion that always fails.
std::string WithoutPreviousEnd(const std::string& p, const std::vector<size_t>& at) {
  std::string out;
  size_t from = 0;
  for (size_t k : at) {
    out.append(p, from, k - from);
    out += "(?!)";
    from = k + 2;
  }
  out.append(p, from, std::string::npos);
  return out;
}

struct JitStack {
  pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
  ~JitStack() { pcre2_jit_stack_free(stack); }
};
pcre2_jit_stack* SharedJitStack() {
  static JitStack s;
  return s.stack;
}

}  // namespace

namespace qm {

size_t StartItemsLength(const std::string& pattern, bool* utf) {
  if (utf) *utf = false;
  size_t at = 0;
  while (pattern.compare(at, 2, "(*") == 0) {
    size_t end = pattern.find(')', at + 2);
    if (end == std::string::npos) break;
    std::string name = pattern.substr(at + 2, end - at - 2);
    // Only the names PCRE2 takes at the start: option settings and newline or limit items.
    // A verb such as (*COMMIT) or (*MARK:x) is part of the pattern proper.
    bool start = name == "UTF" || name == "UCP" || name == "CR" || name == "LF" || name == "CRLF" ||
                 name == "ANY" || name == "ANYCRLF" || name == "NUL" || name == "BSR_ANYCRLF" ||
                 name == "BSR_UNICODE" || name == "NO_AUTO_POSSESS" || name == "NO_DOTSTAR_ANCHOR" ||
                 name == "NO_JIT" || name == "NO_START_OPT" || name == "NOTEMPTY" || name == "NOTEMPTY_ATSTART" ||
                 name.rfind("LIMIT_", 0) == 0;
    if (!start) break;
    if (name == "UTF" && utf) *utf = true;
    at = end + 1;
  }
  return at;
}

size_t Utf8CharLength(const char* text, size_t length) {
  if (length == 0) return 0;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
  int32_t i = 0;
  int32_t n = static_cast<int32_t>(length < 4 ? length : 4);
  UChar32 c;
  U8_NEXT(s, i, n, c);
  return c < 0 ? 0 : static_cast<size_t>(i);
}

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
    UChar32 d = how == 'U' ? u_toupper(c) : how == 'L' ? u_tolower(c) : u_totitle(c);
    uint8_t bytes[4];
    int32_t k = 0;
    U8_APPEND_UNSAFE(bytes, k, d);
    out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(k));
  }
  return out;
}

}  // namespace qm

CFoundItem::CFoundItem(const CFoundItem& other) : start(other.start), length(other.length), text(other.text) {
  for (auto* p = other.groups.first; p; p = p->next) groups.t_InsertAfter(groups.last, p->element);
}

CFoundItem& CFoundItem::operator=(const CFoundItem& other) {
  if (this != &other) {
    start = other.start;
    length = other.length;
    text = other.text;
    groups.t_DeleteList();
    for (auto* p = other.groups.first; p; p = p->next) groups.t_InsertAfter(groups.last, p->element);
  }
  return *this;
}

std::string qm::CompileErrorText(const std::string& what, const CompileError& error) {
  return what + " error at offset " + std::to_string(error.offset) + ": " + error.message;
}

CRegexp::~CRegexp() { Release(); }

void CRegexp::Release() {
  if (matchData) pcre2_match_data_free(Data(matchData));
  if (matchContext) pcre2_match_context_free(Context(matchContext));
  if (code) pcre2_code_free(Code(code));
  for (int k = 1; k < 4; ++k) {
    if (variants[k].code) pcre2_code_free(Code(variants[k].code));
    variants[k] = Variant();
  }
  variants[0] = Variant();
  matchData = nullptr;
  matchContext = nullptr;
  code = nullptr;
  jitComplete = jitPartial = false;
  usesPreviousEnd = needsWholeSubject = false;
}

void CRegexp::Clear() {
  Release();
  patternText.Assign(nullptr);
  modifierText.Assign(nullptr);
}

bool CRegexp::Compile(const char* pattern, const char* modifiers) {
  Clear();
  compileError = {};
  if (!pattern || !*pattern) {
    compileError.message = "the pattern is empty";
    return false;
  }
  uint32_t options = 0;
  bool n = escapes;
  bool unicode = false;
  qm::StartItemsLength(pattern, &unicode);
  if (modifiers && std::strchr(modifiers, 'u')) unicode = true;
  // PCRE2 10.34 and later: with MATCH_INVALID_UTF an invalid sequence in the subject never
  // matches and never misleads the JIT, so no file needs checking first. Outside the mode
  // NEVER_UTF makes a "(*UTF)" anywhere a compile error instead of an unchecked UTF-8 match.
  options |= unicode ? PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF : PCRE2_NEVER_UTF;
  if (modifiers) {
    if (std::strchr(modifiers, 'i')) options |= PCRE2_CASELESS;
    if (std::strchr(modifiers, 'm')) options |= PCRE2_MULTILINE;
    if (std::strchr(modifiers, 's')) options |= PCRE2_DOTALL;
    if (std::strchr(modifiers, 'x')) options |= PCRE2_EXTENDED;
    n = std::strchr(modifiers, 'n') != nullptr;
    keepFoundText = std::strchr(modifiers, 'R') != nullptr;
    keepGroupText = std::strchr(modifiers, 'S') != nullptr;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options,
                                       &error, &offset, nullptr);
  if (!compiled) {
    PCRE2_UCHAR text[256];
    if (pcre2_get_error_message(error, text, sizeof text / sizeof text[0]) < 0) text[0] = 0;
    compileError.message = reinterpret_cast<const char*>(text);
    if (compileError.message.empty()) compileError.message = "error " + std::to_string(error);
    compileError.offset = offset;
    return false;
  }
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  if (!data || !context) {
    if (data) pcre2_match_data_free(data);
    if (context) pcre2_match_context_free(context);
    pcre2_code_free(compiled);
    compileError.message = "not enough memory for the pattern";
    return false;
  }
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  pcre2_set_heap_limit(context, kHeapLimitKiB);
  code = compiled;
  matchData = data;
  matchContext = context;
  escapes = n;
  utf = unicode;
  if (pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0) jitComplete = true;
  if (jitComplete && pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0) jitPartial = true;
  if (jitComplete) pcre2_jit_stack_assign(context, nullptr, SharedJitStack());

  variants[0] = {code, jitComplete, jitPartial};
  auto variant = [&](const std::string& text, uint32_t extra) {
    Variant v;
    int e = 0;
    PCRE2_SIZE at = 0;
    pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), options | extra, &e, &at,
                                  nullptr);
    if (!c) return v;
    uint32_t groups = 0, otherGroups = 0, behind = 0, otherBehind = 0;
    pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &groups);
    pcre2_pattern_info(c, PCRE2_INFO_CAPTURECOUNT, &otherGroups);
    pcre2_pattern_info(compiled, PCRE2_INFO_MAXLOOKBEHIND, &behind);
    pcre2_pattern_info(c, PCRE2_INFO_MAXLOOKBEHIND, &otherBehind);
    if (groups != otherGroups || behind != otherBehind) {
      pcre2_code_free(c);
      return v;
    }
    v.code = c;
    v.jitComplete = pcre2_jit_compile(c, PCRE2_JIT_COMPLETE) == 0;
    v.jitPartial = v.jitComplete && pcre2_jit_compile(c, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
    return v;
  };
  variants[2] = variant(pattern, PCRE2_ALT_CIRCUMFLEX);
  PatternScan scan = ScanPattern(pattern);
  needsWholeSubject = scan.verbs;
  if (!scan.previousEnds.empty()) {
    usesPreviousEnd = true;
    std::string without = WithoutPreviousEnd(pattern, scan.previousEnds);
    variants[1] = variant(without, 0);
    variants[3] = variant(without, PCRE2_ALT_CIRCUMFLEX);
    // When the rewrite did not give the same pattern less "\G", every search stays anchored
    // where the previous match ended instead.
    if (!variants[1].code) needsWholeSubject = true;
  }
  patternText.Assign(pattern);
  if (modifiers) modifierText.Assign(modifiers);
  return true;
}

int CRegexp::GroupCount() const {
  if (!code) return -1;
  uint32_t captures = 0;
  pcre2_pattern_info(Code(code), PCRE2_INFO_CAPTURECOUNT, &captures);
  return static_cast<int>(captures) + 1;
}

int CRegexp::MaxLookbehind() const {
  if (!code) return 0;
  uint32_t lookbehind = 0;
  pcre2_pattern_info(Code(code), PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  return static_cast<int>(lookbehind) * MaxCharBytes();
}

int CRegexp::RawMatch(const char* subject, size_t length, size_t offset, unsigned pcreOptions,
                      unsigned variant) const {
  // A form that could not be compiled falls back to the one without its difference.
  if (!variants[variant].code && variant == 3) variant = 1;
  if (!variants[variant].code) variant &= 1;
  if (!variants[variant].code) variant = 0;
  const Variant& v = variants[variant];
  // The JIT fast path is compiled only for the default and partial-hard modes.
  bool partial = pcreOptions & PCRE2_PARTIAL_HARD;
  if ((partial && v.jitPartial) || (!partial && v.jitComplete)) {
    return pcre2_jit_match(Code(v.code), reinterpret_cast<PCRE2_SPTR>(subject), length, offset, pcreOptions,
                           Data(matchData), Context(matchContext));
  }
  return pcre2_match(Code(v.code), reinterpret_cast<PCRE2_SPTR>(subject), length, offset, pcreOptions,
                     Data(matchData), Context(matchContext));
}

qm::SearchResult CRegexp::Search(const char* buffer, size_t length, size_t offset, unsigned flags,
                                 qm::Match& match) const {
  if (!code || !buffer || offset > length) return qm::SearchResult::Error;
  unsigned options = 0;
  if (flags & qm::kNotBol) options |= PCRE2_NOTBOL;
  if (flags & qm::kMoreFollows) options |= PCRE2_PARTIAL_HARD;
  if (flags & qm::kNotEmptyAtStart) options |= PCRE2_NOTEMPTY_ATSTART;
  unsigned variant = ((flags & qm::kNoPreviousEnd) ? 1u : 0u) | ((flags & qm::kMoreFollows) ? 2u : 0u);
  int rc = RawMatch(buffer, length, offset, options, variant);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(Data(matchData));
  if (rc == PCRE2_ERROR_PARTIAL) {
    match.start = ov[0];
    match.end = ov[1];
    match.groups.clear();
    return qm::SearchResult::Partial;
  }
  if (rc == PCRE2_ERROR_NOMATCH) return qm::SearchResult::NoMatch;
  if (rc == PCRE2_ERROR_MATCHLIMIT || rc == PCRE2_ERROR_DEPTHLIMIT || rc == PCRE2_ERROR_HEAPLIMIT ||
      rc == PCRE2_ERROR_JIT_STACKLIMIT || rc == PCRE2_ERROR_NOMEMORY)
    return qm::SearchResult::Limit;
  if (rc < 0) return qm::SearchResult::Error;
  uint32_t pairs = pcre2_get_ovector_count(Data(matchData));
  int groups = GroupCount();
  match.start = ov[0];
  match.end = ov[1];
  match.groups.assign(static_cast<size_t>(groups), {PCRE2_UNSET, PCRE2_UNSET});
  for (int k = 0; k < groups && static_cast<uint32_t>(k) < pairs; ++k) {
    if (k < rc && ov[2 * k] != PCRE2_UNSET) match.groups[k] = {ov[2 * k], ov[2 * k + 1]};
  }
  // A \K or look-ahead trick can put the start after the end; treat it as empty at the end.
  if (match.start > match.end) match.start = match.end;
  return qm::SearchResult::Found;
}

int CRegexp::Find(const char* text, CVekList<CFoundItem>* foundList, int start, int length) const {
  if (!code || !text) return -1;
  size_t total = std::strlen(text);
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) > total) start = static_cast<int>(total);
  size_t len = total - static_cast<size_t>(start);
  if (length >= 0 && static_cast<size_t>(length) < len) len = static_cast<size_t>(length);
  const char* sub = text + start;
  qm::Match m;
  if (Search(sub, len, 0, qm::kNone, m) != qm::SearchResult::Found) return 0;
  if (!foundList) return 1;
  int appended = 0;
  long long lastEnd = -1;
  for (size_t k = 0; k < m.groups.size(); ++k) {
    auto [gs, ge] = m.groups[k];
    bool unset = gs == PCRE2_UNSET;
    long long e = unset ? 0 : static_cast<long long>(gs);
    long long L = unset ? 0 : static_cast<long long>(ge - gs);
    if (!unset && ge < gs) L = 0;
    long long tail = e + L - 1;
    if (k == 0 || (!unset && tail > lastEnd)) {
      CFoundItem item;
      item.start = start + static_cast<int>(e);
      item.length = static_cast<int>(L);
      if (keepFoundText) item.text.Assign(std::string(sub + e, static_cast<size_t>(L)));
      if (foundList->t_InsertAfterMove(foundList->last, std::move(item))) ++appended;
      lastEnd = tail;
    } else if (foundList->last) {
      CGroupItem group;
      group.start = start + static_cast<int>(e);
      group.length = static_cast<int>(L);
      if (keepGroupText) group.text.Assign(std::string(unset ? "" : std::string(sub + e, static_cast<size_t>(L))));
      foundList->last->element.groups.t_InsertAfterMove(foundList->last->element.groups.last, std::move(group));
    }
  }
  return appended;
}

qm::ParsedReplacement CRegexp::ParseReplacement(const char* replacement) const {
  qm::ParsedReplacement parsed;
  if (!code || !replacement) return parsed;
  parsed.utf = utf;
  std::string text = escapes ? ApplyEscapes(replacement) : std::string(replacement);
  int captures = GroupCount() - 1;
  auto& out = parsed.elements;
  std::string literal;
  auto flush = [&] {
    if (!literal.empty()) out.push_back({qm::ReplacementElement::Literal, literal, 0});
    literal.clear();
  };
  auto push = [&](qm::ReplacementElement::Kind kind, int group = 0) {
    flush();
    out.push_back({kind, std::string(), group});
  };
  size_t i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '$') {
      if (i + 1 >= n) return parsed;
      char d = text[i + 1];
      if (d == '&') { push(qm::ReplacementElement::Whole); i += 2; continue; }
      if (d == '`') { push(qm::ReplacementElement::Before); i += 2; continue; }
      if (d == '\'') { push(qm::ReplacementElement::After); i += 2; continue; }
      if (!std::isdigit(static_cast<unsigned char>(d))) return parsed;
      // Greedy but bounded by the pattern: take digits while the number is below the number
      // of capturing groups; give the last one back when that overshoots.
      size_t j = i + 1;
      long long number = d - '0';
      ++j;
      while (j < n && std::isdigit(static_cast<unsigned char>(text[j])) && number < captures) {
        number = number * 10 + (text[j] - '0');
        ++j;
      }
      if (number > captures && j - (i + 1) > 1) {
        number /= 10;
        --j;
      }
      if (number < 1 || number > captures) return parsed;
      push(qm::ReplacementElement::Group, static_cast<int>(number));
      i = j;
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= n) return parsed;
      char d = text[i + 1];
      switch (d) {
        case 'U': push(qm::ReplacementElement::UpperOn); i += 2; continue;
        case 'L': push(qm::ReplacementElement::LowerOn); i += 2; continue;
        case 'E': push(qm::ReplacementElement::CaseEnd); i += 2; continue;
        case 'u': push(qm::ReplacementElement::UpperOne); i += 2; continue;
        case 'l': push(qm::ReplacementElement::LowerOne); i += 2; continue;
        case 'Q': {
          size_t end = text.find("\\E", i + 2);
          flush();
          std::string quoted = text.substr(i + 2, end == std::string::npos ? std::string::npos : end - (i + 2));
          out.push_back({qm::ReplacementElement::Literal, quoted, 0});
          if (end == std::string::npos) {
            i = n;
          } else {
            out.push_back({qm::ReplacementElement::CaseEnd, std::string(), 0});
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

std::string CRegexp::Expand(const qm::ParsedReplacement& parsed, const char* subject, const qm::Match& match,
                            size_t beforeFrom, size_t afterTo, char* pendingCase) {
  std::string out;
  char mode = 0;     // 'U', 'L' or 0
  char pending = 0;  // 'u', 'l' or 0
  std::vector<std::pair<size_t, char>> deferred;  // an empty piece hands its \u/\l onward
  auto piece = [&](const char* p, size_t len) {
    size_t at = out.size();
    if (parsed.utf && mode) {
      out += qm::ConvertCaseUtf8(std::string(p, len), mode);
    } else {
      out.append(p, len);
      if (mode == 'U') for (size_t k = at; k < out.size(); ++k) out[k] = static_cast<char>(Upper(out[k]));
      if (mode == 'L') for (size_t k = at; k < out.size(); ++k) out[k] = static_cast<char>(Lower(out[k]));
    }
    if (pending) {
      if (out.size() > at) ConvertFirst(out, at, pending, parsed.utf);
      else deferred.push_back({at, pending});
      pending = 0;
    }
  };
  for (const auto& e : parsed.elements) {
    switch (e.kind) {
      case qm::ReplacementElement::Literal: piece(e.text.data(), e.text.size()); break;
      case qm::ReplacementElement::Group: {
        size_t g = static_cast<size_t>(e.group);
        if (g < match.groups.size() && match.groups[g].first != static_cast<size_t>(-1)) {
          auto [gs, ge] = match.groups[g];
          piece(subject + gs, ge > gs ? ge - gs : 0);
        } else {
          piece("", 0);
        }
        break;
      }
      case qm::ReplacementElement::Whole: piece(subject + match.start, match.end - match.start); break;
      case qm::ReplacementElement::Before:
        piece(subject + beforeFrom, match.start > beforeFrom ? match.start - beforeFrom : 0);
        break;
      case qm::ReplacementElement::After:
        piece(subject + match.end, afterTo > match.end ? afterTo - match.end : 0);
        break;
      case qm::ReplacementElement::UpperOn: mode = 'U'; break;
      case qm::ReplacementElement::LowerOn: mode = 'L'; break;
      case qm::ReplacementElement::CaseEnd: mode = 0; break;
      case qm::ReplacementElement::UpperOne: pending = 'u'; break;
      case qm::ReplacementElement::LowerOne: pending = 'l'; break;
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

int CRegexp::Replace(std::string& subject, const char* replacement) const {
  if (!code || !replacement) return -1;
  qm::ParsedReplacement parsed = ParseReplacement(replacement);
  if (!parsed.valid) return -1;
  qm::Match m;
  if (Search(subject.data(), subject.size(), 0, qm::kNone, m) != qm::SearchResult::Found) return 0;
  char pending = 0;
  std::string piece = Expand(parsed, subject.data(), m, 0, subject.size(), &pending);
  std::string result = subject.substr(0, m.start) + piece;
  size_t after = result.size();
  result += subject.substr(m.end);
  // An empty last piece hands its pending \u or \l to the character after the insertion point.
  if (pending) ConvertFirst(result, after, pending, parsed.utf);
  subject.swap(result);
  return 1;
}

int CRegexp::Replace(CTextBuffer& subject, const char* replacement) const {
  if (!code || !replacement) return -1;
  std::string s = subject.str();
  int r = Replace(s, replacement);
  if (r == 1) subject.Assign(s);
  return r;
}
