// The prefilter through the content engine: for random patterns and texts, the occurrences a
// run reports at small and default buffer sizes are the matches PCRE2 alone finds in the whole
// text, one after another. A stretch cut by the chunk's end, a literal split across chunks, and
// a match that begins in one chunk and ends in the next all meet the prefilter here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/run_fixture.h"
#include "regex/prefilter.h"
#include "support/pattern_grammar.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

// The matches of the whole text, as the engine takes them: each search from the last match's
// end, an empty match not again where the last one was.
std::vector<std::pair<uint64_t, size_t>> WholeTextMatches(const CRegexp& re, const std::string& text, bool& limit) {
  std::vector<std::pair<uint64_t, size_t>> found;
  size_t at = 0, emptyAt = SIZE_MAX;
  while (at <= text.size()) {
    qm::Match m;
    qm::SearchResult r = re.Search(text.data(), text.size(), at, at == emptyAt ? qm::kNotEmptyAtStart : qm::kNone, m);
    if (r == qm::SearchResult::Limit || r == qm::SearchResult::Error) limit = true;
    if (r != qm::SearchResult::Found) break;
    found.push_back({m.start, m.end - m.start});
    emptyAt = m.end == m.start ? m.end : SIZE_MAX;
    at = m.end;
  }
  return found;
}

void CheckThroughTheEngine(bool utf, unsigned seed) {
  qm::test::PatternGrammar grammar(seed);
  TempDir dir;
  const std::string file = dir / "text";
  const CBufferSettings kSettings[] = {{64, 8}, {1024, 64}, {65536, 512}};
  int failures = 0, checked = 0;
  for (int round = 0; round < 1200 && failures < 5; ++round) {
    std::string pattern = grammar.Pattern(utf);
    std::string modifiers = grammar.Modifiers(utf);
    CRegexp re;
    if (!re.Compile(pattern.c_str(), modifiers.c_str()) || !qm::CPrefilter(pattern, modifiers).Active()) continue;
    std::string text = grammar.Text(static_cast<size_t>(1 + grammar.Pick(round % 4 == 0 ? 5000 : 300)), utf);
    bool limit = false;
    auto expected = WholeTextMatches(re, text, limit);
    if (limit) continue;
    ++checked;
    for (const CBufferSettings& b : kSettings) {
      ScriptedRun r;
      // The default size also on four threads, each with its own scratch.
      r.settings.jobs = b.bufferSize == 65536 ? 4 : 1;
      r.options.pattern = pattern;
      r.options.searchOnly = 1;
      r.options.ignoreCase = modifiers.find('i') != std::string::npos;
      r.options.multiline = modifiers.find('m') != std::string::npos;
      r.options.dotAll = modifiers.find('s') != std::string::npos;
      r.options.extended = modifiers.find('x') != std::string::npos;
      r.options.utf = utf;
      r.buffer = b;
      r.settings.acceptAllAtStart = true;
      WriteFile(file, text);
      r.items.paths.push_back(file);
      // Twice on several threads, so that a worker searches it (the second is "already processed").
      if (r.settings.jobs > 1) r.items.paths.push_back(file);
      ASSERT_TRUE(r.Run()) << pattern;
      for (const auto& failure : r.run.Failures()) ADD_FAILURE() << pattern << ": " << failure.cause;
      if (r.views.occurrences != expected) {
        ADD_FAILURE() << "/" << pattern << "/" << modifiers << " buffer " << b.bufferSize << "/" << b.overlap
                      << " on " << testing::PrintToString(text) << ": " << r.views.occurrences.size()
                      << " occurrences, PCRE2 alone finds " << expected.size();
        ++failures;
        break;
      }
    }
  }
  EXPECT_GT(checked, 200);
}

TEST(PrefilterEngine, OccurrencesAreTheMatchesOfTheWholeTextAtEveryBufferSize) {
  const char* seed = std::getenv("QM_RANDOM_SEED");
  CheckThroughTheEngine(false, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 1234u);
}

TEST(PrefilterEngine, Utf8OccurrencesAreTheMatchesOfTheWholeTextAtEveryBufferSize) {
  const char* seed = std::getenv("QM_RANDOM_SEED");
  CheckThroughTheEngine(true, seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 5678u);
}

}  // namespace
