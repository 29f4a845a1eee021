// Throughput of the pieces every match goes through: the pattern's context search over a
// buffer, the literal prefilter, and building a replacement text.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "regex/literal_search.h"
#include "regex/prefilter.h"
#include "regex/regexp.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

// Repeats the line until it covers bytes, then cuts to exactly that size, so the last line may be
// partial: 1 << 20 bytes hold 14169 whole lines of 74 bytes and 70 bytes of one more.
std::string Text(size_t bytes) {
  static const char* line = "The quick brown fox jumps over the lazy dog; qmend is cool, said someone.\n";
  std::string s;
  while (s.size() < bytes) s += line;
  s.resize(bytes);
  return s;
}

// With filtered, through the prefilter as the content engine searches; without, PCRE2 alone.
void CountMatches(benchmark::State& state, const char* pattern, const char* modifiers = "nRS",
                  bool filtered = false) {
  std::string text = Text(1 << 20);
  // Compiled before the timed loop, so the rate counts searching alone.
  CRegexp r;
  r.Compile(pattern, modifiers);
  qm::CPrefilter prefilter = filtered ? qm::CPrefilter(pattern, modifiers) : qm::CPrefilter();
  for (auto _ : state) {
    size_t pos = 0, count = 0;
    qm::Match m;
    unsigned flags = qm::kNone;
    while (prefilter.Search(r, text.data(), text.size(), pos, flags, m) == qm::SearchResult::Found) {
      ++count;
      // An empty match ends where it starts, so pos can stay put; without kNotEmptyAtStart the
      // next search would find the same one again and the loop would not end. A match with bytes
      // in it clears the flag.
      flags = m.end == m.start ? qm::kNotEmptyAtStart : qm::kNone;
      pos = m.end;
    }
    // Makes count a used result, so the compiler cannot discard the counting.
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SearchLiteral(benchmark::State& state) { CountMatches(state, "qmend is cool"); }
void BM_SearchGroups(benchmark::State& state) { CountMatches(state, "(qmend +is +)(cool)"); }
void BM_SearchWordClass(benchmark::State& state) { CountMatches(state, "\\b\\w+ox\\b"); }
void BM_SearchWordClassFiltered(benchmark::State& state) { CountMatches(state, "\\b\\w+ox\\b", "nRS", true); }
// The text holds only a small q, so the i modifier is what lets this match.
void BM_SearchFoldedLiteral(benchmark::State& state) { CountMatches(state, "Qmend is cool", "nRSi"); }
void BM_SearchFoldedLiteralFiltered(benchmark::State& state) { CountMatches(state, "Qmend is cool", "nRSi", true); }

void BM_LiteralPrefilter(benchmark::State& state) {
  std::string text = Text(1 << 20);
  qm::CLiteralSearch finder("lazy cat");  // never there: the whole buffer is scanned
  for (auto _ : state) benchmark::DoNotOptimize(finder.Find(text.data(), text.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ExpandReplacement(benchmark::State& state) {
  std::string text = "the qmend is cool tool";
  CRegexp r;
  r.Compile("(qmend +is +)cool", "nRS");
  qm::ParsedReplacement parsed = r.ParseReplacement("\\U$1\\Ethe BEST");
  qm::Match m;
  // Searched once outside the loop: each pass expands the same match, "qmend is cool" at offset 4.
  // Group 1 is "qmend is ", so the result is "QMEND IS the BEST".
  r.Search(text.data(), text.size(), 0, qm::kNone, m);
  for (auto _ : state) benchmark::DoNotOptimize(CRegexp::Expand(parsed, text.data(), m, m.start, text.size()));
}

BENCHMARK(BM_SearchLiteral);
BENCHMARK(BM_SearchGroups);
BENCHMARK(BM_SearchWordClass);
BENCHMARK(BM_SearchWordClassFiltered);
BENCHMARK(BM_SearchFoldedLiteral);
BENCHMARK(BM_SearchFoldedLiteralFiltered);
BENCHMARK(BM_LiteralPrefilter);
BENCHMARK(BM_ExpandReplacement);

}  // namespace
