/*
 * Turns the options into modifier letters, edits the pattern for whole-word search and
 * test-compiles it. ApplyWholeWord asks IsWrapped first, so a pattern already wrapped is not
 * wrapped again. TestPattern words the result of TestCompile as a message.
 */
#include "regex/search_options.h"

#include <strings.h>

#include "foundation/frontend.h"
#include "regex/regexp.h"

namespace qm {

std::string CSearchOptions::ModifierText() const {
  std::string m = "nRS";
  if (ignoreCase) m += 'i';
  if (multiline) m += 'm';
  if (dotAll) m += 's';
  if (extended) m += 'x';
  if (utf) m += 'u';
  return m;
}

bool CSearchOptions::IsWrapped() const {
  std::string pre = wordPrefix.str(), suf = wordSuffix.str();
  size_t lead = qm::StartItemsLength(pattern);
  std::string body = pattern.substr(lead);
  // Without the size tests, body.size() - suf.size() could wrap below zero and substr would throw.
  if (body.empty() || body.size() < pre.size() || body.size() < suf.size()) return false;
  return CompareNoCase(body.substr(0, pre.size()).c_str(), pre.c_str()) == 0 &&
         CompareNoCase(body.substr(body.size() - suf.size()).c_str(), suf.c_str()) == 0;
}

void CSearchOptions::ApplyWholeWord() {
  bool wrapped = IsWrapped();
  size_t lead = qm::StartItemsLength(pattern);
  std::string items = pattern.substr(0, lead), body = pattern.substr(lead);
  if (wholeWord && !wrapped) {
    pattern = items + wordPrefix.str() + body + wordSuffix.str();
  } else if (!wholeWord && wrapped) {
    size_t pre = wordPrefix.Length(), suf = wordSuffix.Length();
    std::string rest = body.substr(pre);
    // IsWrapped tests both ends separately, so a body of just "\b" passes; rest is then empty,
    // shorter than the suffix, and only items remain.
    pattern = items + (rest.size() >= suf ? rest.substr(0, rest.size() - suf) : std::string());
  }
}

int CSearchOptions::TestCompile() const {
  if (pattern.empty()) return 0;
  CRegexp test;
  if (!test.Compile(pattern.c_str(), "")) return 0;
  return test.GroupCount();
}

void CSearchOptions::TestPattern() const {
  // TestCompile gives 0 for an empty pattern as for a broken one, so the empty one is told apart
  // here.
  if (pattern.empty()) {
    qm::MessageBox("Regexp is empty!", kQMendMessageCaption);
    return;
  }
  int n = TestCompile();
  if (n > 0) {
    qm::MessageBox("Regexp seems to be OK, number of groups: " + NumberText(n - 1), kQMendMessageCaption);
  } else {
    qm::MessageBox("Error in regexp!", kQMendMessageCaption);
  }
}

}  // namespace qm
