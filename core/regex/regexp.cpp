#include "regex/regexp.h"

#include <pcre2.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace qm {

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

// The options of a compile: the mode's, and those the letters i m s x in modifiers ask for.
uint32_t PatternOptions(bool unicode, const char* modifiers) {
  // PCRE2 10.34 and later: with MATCH_INVALID_UTF an invalid sequence in the subject never
  // matches and never misleads the JIT, so no file needs checking first. Outside the mode
  // NEVER_UTF makes a "(*UTF)" anywhere a compile error instead of an unchecked UTF-8 match.
  uint32_t options = unicode ? PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF : PCRE2_NEVER_UTF;
  if (modifiers) {
    if (std::strchr(modifiers, 'i')) options |= PCRE2_CASELESS;
    if (std::strchr(modifiers, 'm')) options |= PCRE2_MULTILINE;
    if (std::strchr(modifiers, 's')) options |= PCRE2_DOTALL;
    if (std::strchr(modifiers, 'x')) options |= PCRE2_EXTENDED;
  }
  return options;
}

// PCRE2's description of a compile error, or its number when PCRE2 has none.
std::string CompileMessage(int error) {
  PCRE2_UCHAR text[256];
  if (pcre2_get_error_message(error, text, sizeof text / sizeof text[0]) < 0) text[0] = 0;
  std::string message = reinterpret_cast<const char*>(text);
  if (message.empty()) message = "error " + std::to_string(error);
  return message;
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

std::string CompileErrorText(const std::string& what, const CompileError& error) {
  return what + " error at offset " + std::to_string(error.offset) + ": " + error.message;
}

CRegexp::~CRegexp() { Release(); }


CMatchScratch::CMatchScratch(const CRegexp& pattern) {
  if (!pattern.code) return;
  data = pcre2_match_data_create_from_pattern(Code(pattern.code), nullptr);
  // The pattern's own context carries its limits; the copy gets a JIT stack of its own, since
  // a JIT stack serves one search at a time.
  context = pcre2_match_context_copy(Context(pattern.matchContext));
  if (context && pattern.jitComplete) {
    stack = pcre2_jit_stack_create(32 * 1024, kJitStackMax, nullptr);
    if (!stack) {
      pcre2_match_context_free(Context(context));
      context = nullptr;
      return;
    }
    pcre2_jit_stack_assign(Context(context), nullptr, stack);
  }
}

CMatchScratch::~CMatchScratch() {
  if (data) pcre2_match_data_free(Data(data));
  if (context) pcre2_match_context_free(Context(context));
  if (stack) pcre2_jit_stack_free(static_cast<pcre2_jit_stack*>(stack));
}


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
  groupCount = 0;
  maxLookbehind = 0;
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
  bool n = escapes;
  bool unicode = false;
  qm::StartItemsLength(pattern, &unicode);
  if (modifiers && std::strchr(modifiers, 'u')) unicode = true;
  const uint32_t options = PatternOptions(unicode, modifiers);
  if (modifiers) {
    n = std::strchr(modifiers, 'n') != nullptr;
    keepFoundText = std::strchr(modifiers, 'R') != nullptr;
    keepGroupText = std::strchr(modifiers, 'S') != nullptr;
  }
  int error = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, options,
                                       &error, &offset, nullptr);
  if (!compiled) {
    compileError = {CompileMessage(error), offset};
    return false;
  }
  if (!Adopt(compiled)) return false;
  escapes = n;
  utf = unicode;
  CompileVariants(pattern, options);
  patternText.Assign(pattern);
  if (modifiers) modifierText.Assign(modifiers);
  return true;
}

bool CRegexp::Adopt(void* compiledCode) {
  pcre2_code* compiled = Code(compiledCode);
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled, nullptr);
  pcre2_match_context* context = pcre2_match_context_create(nullptr);
  if (!data || !context) {
    if (data) pcre2_match_data_free(data);
    if (context) pcre2_match_context_free(context);
    pcre2_code_free(compiled);
    compileError.message = "not enough memory for the pattern";
    return false;
  }
  uint32_t captures = 0, lookbehind = 0;
  pcre2_pattern_info(compiled, PCRE2_INFO_CAPTURECOUNT, &captures);
  pcre2_pattern_info(compiled, PCRE2_INFO_MAXLOOKBEHIND, &lookbehind);
  groupCount = static_cast<int>(captures) + 1;
  maxLookbehind = static_cast<int>(lookbehind);
  pcre2_set_match_limit(context, kMatchLimit);
  pcre2_set_depth_limit(context, kDepthLimit);
  pcre2_set_heap_limit(context, kHeapLimitKiB);
  code = compiled;
  matchData = data;
  matchContext = context;
  if (pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE) == 0) jitComplete = true;
  if (jitComplete && pcre2_jit_compile(compiled, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0) jitPartial = true;
  if (jitComplete) pcre2_jit_stack_assign(context, nullptr, SharedJitStack());
  return true;
}

void CRegexp::CompileVariants(const std::string& pattern, uint32_t options) {
  variants[0] = {code, jitComplete, jitPartial};
  variants[2] = CompileVariant(pattern, options | PCRE2_ALT_CIRCUMFLEX);
  PatternScan scan = ScanPattern(pattern);
  needsWholeSubject = scan.verbs;
  if (!scan.previousEnds.empty()) {
    usesPreviousEnd = true;
    std::string without = WithoutPreviousEnd(pattern, scan.previousEnds);
    variants[1] = CompileVariant(without, options);
    variants[3] = CompileVariant(without, options | PCRE2_ALT_CIRCUMFLEX);
    // When the rewrite did not give the same pattern less "\G", every search stays anchored
    // where the previous match ended instead.
    if (!variants[1].code) needsWholeSubject = true;
  }
}

CRegexp::Variant CRegexp::CompileVariant(const std::string& text, uint32_t options) const {
  Variant v;
  int e = 0;
  PCRE2_SIZE at = 0;
  pcre2_code* c = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.c_str()), text.size(), options, &e, &at, nullptr);
  if (!c) return v;
  uint32_t groups = 0, otherGroups = 0, behind = 0, otherBehind = 0;
  pcre2_pattern_info(Code(code), PCRE2_INFO_CAPTURECOUNT, &groups);
  pcre2_pattern_info(c, PCRE2_INFO_CAPTURECOUNT, &otherGroups);
  pcre2_pattern_info(Code(code), PCRE2_INFO_MAXLOOKBEHIND, &behind);
  pcre2_pattern_info(c, PCRE2_INFO_MAXLOOKBEHIND, &otherBehind);
  if (groups != otherGroups || behind != otherBehind) {
    pcre2_code_free(c);
    return v;
  }
  v.code = c;
  v.jitComplete = pcre2_jit_compile(c, PCRE2_JIT_COMPLETE) == 0;
  v.jitPartial = v.jitComplete && pcre2_jit_compile(c, PCRE2_JIT_COMPLETE | PCRE2_JIT_PARTIAL_HARD) == 0;
  return v;
}

int CRegexp::GroupCount() const { return code ? groupCount : -1; }

int CRegexp::MaxLookbehind() const { return code ? maxLookbehind * MaxCharBytes() : 0; }

bool CRegexp::CompilesAsWritten(const std::string& pattern, qm::CompileError* error) {
  // The mode rules of Compile without any modifier letter: UTF only by a leading "(*UTF)".
  bool unicode = false;
  qm::StartItemsLength(pattern, &unicode);
  const uint32_t options = PatternOptions(unicode, nullptr);
  int code = 0;
  PCRE2_SIZE offset = 0;
  pcre2_code* compiled =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &code, &offset, nullptr);
  if (compiled) {
    pcre2_code_free(compiled);
    return !pattern.empty();
  }
  if (error) *error = {CompileMessage(code), offset};
  return false;
}

int CRegexp::RawMatch(const char* subject, size_t length, size_t offset, unsigned pcreOptions, unsigned variant,
                      void* data, void* context) const {
  // A form that could not be compiled falls back to the one without its difference.
  if (!variants[variant].code && variant == 3) variant = 1;
  if (!variants[variant].code) variant &= 1;
  if (!variants[variant].code) variant = 0;
  const Variant& v = variants[variant];
  // The JIT fast path is compiled only for the default and partial-hard modes.
  bool partial = pcreOptions & PCRE2_PARTIAL_HARD;
  if ((partial && v.jitPartial) || (!partial && v.jitComplete)) {
    return pcre2_jit_match(Code(v.code), reinterpret_cast<PCRE2_SPTR>(subject), length, offset, pcreOptions,
                           Data(data), Context(context));
  }
  return pcre2_match(Code(v.code), reinterpret_cast<PCRE2_SPTR>(subject), length, offset, pcreOptions,
                     Data(data), Context(context));
}

qm::SearchResult CRegexp::Search(const char* buffer, size_t length, size_t offset, unsigned flags,
                                 qm::Match& match) const {
  return SearchWith(buffer, length, offset, flags, match, matchData, matchContext);
}

qm::SearchResult CRegexp::Search(const char* buffer, size_t length, size_t offset, unsigned flags, qm::Match& match,
                                 qm::CMatchScratch& scratch) const {
  if (!scratch.Ready()) return qm::SearchResult::Error;
  return SearchWith(buffer, length, offset, flags, match, scratch.data, scratch.context);
}

qm::SearchResult CRegexp::SearchWith(const char* buffer, size_t length, size_t offset, unsigned flags,
                                     qm::Match& match, void* data, void* context) const {
  if (!code || !buffer || offset > length) return qm::SearchResult::Error;
  unsigned options = 0;
  if (flags & qm::kNotBol) options |= PCRE2_NOTBOL;
  if (flags & qm::kMoreFollows) options |= PCRE2_PARTIAL_HARD;
  if (flags & qm::kNotEmptyAtStart) options |= PCRE2_NOTEMPTY_ATSTART;
  unsigned variant = ((flags & qm::kNoPreviousEnd) ? 1u : 0u) | ((flags & qm::kMoreFollows) ? 2u : 0u);
  int rc = RawMatch(buffer, length, offset, options, variant, data, context);
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(Data(data));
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
  uint32_t pairs = pcre2_get_ovector_count(Data(data));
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

std::vector<qm::GroupName> CRegexp::GroupNames() const {
  std::vector<qm::GroupName> names;
  if (!code) return names;
  uint32_t count = 0, entrySize = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(Code(code), PCRE2_INFO_NAMECOUNT, &count);
  pcre2_pattern_info(Code(code), PCRE2_INFO_NAMEENTRYSIZE, &entrySize);
  pcre2_pattern_info(Code(code), PCRE2_INFO_NAMETABLE, &table);
  // Each entry: the group's number in two bytes, most significant first, then its name ending
  // in a zero byte; sorted by name, a shared name's groups in the order of their numbers.
  for (uint32_t k = 0; table && k < count; ++k) {
    PCRE2_SPTR entry = table + static_cast<size_t>(k) * entrySize;
    names.push_back({reinterpret_cast<const char*>(entry + 2), (entry[0] << 8) | entry[1]});
  }
  return names;
}

qm::ParsedReplacement CRegexp::ParseReplacement(const char* replacement) const {
  if (!code) return qm::ParsedReplacement();
  return qm::ParseReplacement(replacement, GroupCount() - 1, escapes, utf, GroupNames());
}

std::string CRegexp::Expand(const qm::ParsedReplacement& parsed, const char* subject, const qm::Match& match,
                            size_t beforeFrom, size_t afterTo, char* pendingCase) {
  return qm::ExpandReplacement(parsed, subject, match, beforeFrom, afterTo, pendingCase);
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
  if (pending) qm::ConvertFirst(result, after, pending, parsed.utf);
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

}  // namespace qm
