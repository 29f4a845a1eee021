#include "items/ignore_sieve.h"

#include <cctype>

namespace qm {

namespace {

constexpr size_t kNone = std::string_view::npos;

// A byte that ends or trims a pattern in libgit2's reading (spaces, tabs, line ends), or that
// would end the text it is given (NUL): a rule holding one is not read here.
bool Unread(unsigned char c) { return c <= ' ' || c == 0x7f; }

// Where the character class that opens at body[open] closes, when it is a plain one (letters,
// digits, "-", "_", "."), so that it stands for one byte of the name; kNone otherwise.
size_t PlainClassEnd(std::string_view body, size_t open) {
  size_t first = open + 1;
  if (first < body.size() && (body[first] == '!' || body[first] == '^')) ++first;
  size_t at = first;
  while (at < body.size() && (std::isalnum(static_cast<unsigned char>(body[at])) || body[at] == '-' ||
                              body[at] == '_' || body[at] == '.'))
    ++at;
  return at > first && at < body.size() && body[at] == ']' ? at : kNone;
}

// The literal texts of a pattern between its wildcards, in order, as wildmatch reads them.
struct CRuns {
  std::vector<std::string> runs;
  bool startsLiteral = false;  // the first run is where the pattern starts
  bool endsLiteral = false;    // the last run is where it ends
  bool wild = false;           // some wildcard or class
};

// False where the pattern is not read: an escape at its end or before a slash (which libgit2
// still counts as one), or any escape in a "!" pattern (compared with a folder's path as
// written, escapes and all).
bool ReadRuns(std::string_view body, bool negated, CRuns& out) {
  std::string run;
  bool cut = false;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    if (c == '*' || c == '?' || c == '[') {
      out.wild = true;
      if (!run.empty()) out.runs.push_back(std::move(run));
      run.clear();
      if (c == '[') {
        const size_t close = PlainClassEnd(body, i);
        if (close == kNone) {
          cut = true;  // what follows is not read, so nothing is known of the pattern's end
          break;
        }
        i = close;
      }
      continue;
    }
    if (c == '\\') {
      if (i + 1 >= body.size() || body[i + 1] == '/' || negated) return false;
      ++i;
    }
    if (i == 0 || (i == 1 && body[0] == '\\')) out.startsLiteral = true;
    run += body[i];
  }
  out.endsLiteral = !cut && !run.empty();
  if (!run.empty()) out.runs.push_back(std::move(run));
  return true;
}

}  // namespace

CIgnoreSieve::CIgnoreSieve(const std::string& text) {
  // Lines as libgit2 splits them; a line it would split otherwise holds a control byte.
  for (size_t at = 0; at < text.size() && !everything;) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    AddLine(std::string_view(text).substr(at, end - at));
    at = end + 1;
  }
}

void CIgnoreSieve::AddLine(std::string_view line) {
  if (line.empty() || line[0] == '#') return;
  for (char c : line) {
    if (Unread(static_cast<unsigned char>(c))) {
      everything = true;
      return;
    }
  }
  const bool negated = line[0] == '!';
  std::string_view body = negated ? line.substr(1) : line;
  // libgit2 matches a pattern with a slash against the whole path, unless the only slash is
  // the trailing one that makes it folder-only; a leading slash anchors it and is dropped.
  int slashes = 0;
  for (char c : body) slashes += c == '/';
  if (!body.empty() && body[0] == '/') body.remove_prefix(1);
  const bool folderOnly = !body.empty() && body.back() == '/';
  if (folderOnly) {
    body.remove_suffix(1);
    --slashes;
  }
  const bool wholePath = slashes > 0;
  // "." is libgit2's pattern for everything when it ends the text; "**" may match no folder at
  // all, slash included.
  if (body.empty() || body == "." || body.find("//") != kNone || body.find("**") != kNone) {
    everything = true;
    return;
  }
  CRuns read;
  if (!ReadRuns(body, negated, read)) {
    everything = true;
    return;
  }
  std::vector<std::string>& runs = read.runs;
  if (!read.wild) {
    // A literal folder-only rule never matches an entry that is not a folder: libgit2 compares
    // such an entry's whole path only when it is not the rule's own name.
    const std::string& literal = runs.front();
    if (!wholePath) {
      names.insert(literal);
      return;
    }
    paths.insert(literal);
    if (negated) {
      for (size_t slash = literal.find('/'); slash != std::string::npos; slash = literal.find('/', slash + 1))
        paths.insert(literal.substr(0, slash));
    }
    return;
  }
  CNeed need;
  need.wholePath = wholePath;
  need.alsoWholePath = folderOnly && !wholePath;
  if (read.startsLiteral && !runs.empty()) {
    need.starts = std::move(runs.front());
    runs.erase(runs.begin());
  }
  if (read.endsLiteral && !runs.empty()) {
    need.ends = std::move(runs.back());
    runs.pop_back();
  }
  need.holds = std::move(runs);
  if (need.starts.empty() && need.ends.empty() && need.holds.empty()) {
    everything = true;
    return;
  }
  if (negated) need.negatedPattern = std::string(body);
  const size_t dot = need.ends.rfind('.');
  // The extension a name must have is the ending's own from its last dot; a "!" rule with a
  // slash may match a folder of another name.
  if (dot != std::string::npos && need.ends.find('/', dot) == std::string::npos && !(negated && wholePath)) {
    std::string extension = need.ends.substr(dot);
    byExtension[extension].push_back(std::move(need));
  } else {
    others.push_back(std::move(need));
  }
}

bool CIgnoreSieve::CNeed::Fits(std::string_view text) const {
  if (text.size() < starts.size() + ends.size() || !text.starts_with(starts) || !text.ends_with(ends)) return false;
  for (const std::string& held : holds)
    if (text.find(held) == kNone) return false;
  return true;
}

bool CIgnoreSieve::CNeed::MayMatch(std::string_view name, std::string_view path) const {
  if (Fits(wholePath ? path : name) || (alsoWholePath && Fits(path))) return true;
  return !negatedPattern.empty() && std::string_view(negatedPattern).starts_with(path) &&
         (negatedPattern.size() == path.size() || negatedPattern[path.size()] == '/');
}

bool CIgnoreSieve::MayMatch(std::string_view path) const {
  if (everything) return true;
  // libgit2 drops the slashes at both ends; the last component is what follows the last one.
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) return true;
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == kNone ? path : path.substr(slash + 1);
  if ((!names.empty() && names.find(name) != names.end()) || (!paths.empty() && paths.find(path) != paths.end()))
    return true;
  if (const size_t dot = name.rfind('.'); dot != kNone && !byExtension.empty()) {
    auto it = byExtension.find(name.substr(dot));
    if (it != byExtension.end()) {
      for (const CNeed& need : it->second)
        if (need.MayMatch(name, path)) return true;
    }
  }
  for (const CNeed& need : others)
    if (need.MayMatch(name, path)) return true;
  return false;
}

}  // namespace qm
