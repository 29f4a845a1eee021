// A cheap test, made once from an ignore file's text, that can prove that none of its rules
// matches a path, so that libgit2 need not be asked about it: most entries of a tree match no
// rule of the files above them, and asking libgit2 costs far more than a look at the name.
//
// The test errs only towards "may match". It reads each rule as libgit2 parses it (a "!",
// a leading or trailing slash, a slash inside that matches against the whole path, backslash
// escapes, the rest matched by wildmatch against the last component) and keeps of it what a
// matching path must hold: its literal name or path, or the literal text the pattern starts with,
// ends with or holds between its wildcards. Where a rule is of a form it does not read (a space
// or control byte, "**", a character class it cannot bound, a lone "."), every path may match.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qm {

class CIgnoreSieve {
 public:
  // text: an ignore file's whole text, as libgit2 is given it.
  explicit CIgnoreSieve(const std::string& text);

  // Whether some rule of the text may match path (below the file's folder, "/" at the end for a
  // folder) when libgit2 matches that one path, not its parents. False only where none can,
  // whether libgit2 takes the path for a folder or not.
  bool MayMatch(std::string_view path) const;

 private:
  // What a path must hold for one rule with wildcards to match it.
  struct CNeed {
    std::string starts, ends;        // literal text at the start and the end ("" when none)
    std::vector<std::string> holds;  // literal text between wildcards
    bool wholePath = false;          // matched against the whole path, else against the last component
    // A folder-only rule without a slash inside: libgit2 also matches it against the whole
    // path of an entry that is not a folder.
    bool alsoWholePath = false;
    // A "!" rule's pattern: a folder whose path leads to it is counted as a possible match, in
    // case the libgit2 at hand matches such a folder against a "!" rule (the 1.5 one does not).
    std::string negatedPattern;
    bool Fits(std::string_view text) const;
    bool MayMatch(std::string_view name, std::string_view path) const;
  };
  struct CHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
  };
  using CSet = std::unordered_set<std::string, CHash, std::equal_to<>>;

  void AddLine(std::string_view line);

  bool everything = false;  // some rule may match any path
  CSet names;               // rules that are a literal last component
  CSet paths;               // rules that are a literal whole path (and, of "!" rules, its leading folders)
  // Rules that end in literal text with a "." in it, by the last component's extension that text
  // demands (from its last "."), so that a name is compared only with the rules of its own.
  std::unordered_map<std::string, std::vector<CNeed>, CHash, std::equal_to<>> byExtension;
  std::vector<CNeed> others;
};

}  // namespace qm
