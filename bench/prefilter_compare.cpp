// The two ways to keep PCRE2 off text where no match begins, measured on one file in memory:
// the literal prefilter (a literal every match holds, PCRE2 on the stretch around each of its
// occurrences) and Hyperscan's prefilter mode (candidate match ends from an automaton that may
// report too many, never too few; PCRE2 then on each candidate's line). Both must count what
// PCRE2 alone counts.
//
//   qm_prefilter_compare FILE            # the benchmark's patterns
//   qm_prefilter_compare FILE PATTERN MODIFIERS ...
#include <hs.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "regex/prefilter.h"
#include "regex/regexp.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

double BestSeconds(const std::function<size_t()>& work, size_t& count) {
  double best = 1e30;
  for (int k = 0; k < 3; ++k) {
    auto t0 = std::chrono::steady_clock::now();
    count = work();
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

// Matches in text[from, limit) as the content engine takes them; a match that needs bytes past
// limit is left to a search over the whole text.
size_t CountIn(const CRegexp& re, const std::string& text, size_t from, size_t limit, size_t& resumeAt) {
  size_t count = 0;
  qm::Match m;
  unsigned more = limit < text.size() ? qm::kMoreFollows : qm::kNone;
  while (from <= limit) {
    qm::SearchResult r = re.Search(text.data(), limit, from, more, m);
    if (r == qm::SearchResult::Partial) {
      resumeAt = m.start;
      return count;
    }
    if (r != qm::SearchResult::Found) break;
    ++count;
    from = m.end > m.start ? m.end : m.end + 1;
  }
  resumeAt = limit;
  return count;
}

size_t CountAll(const CRegexp& re, const qm::CPrefilter* prefilter, const std::string& text) {
  size_t count = 0, at = 0;
  qm::Match m;
  for (;;) {
    qm::SearchResult r = prefilter ? prefilter->Search(re, text.data(), text.size(), at, qm::kNone, m)
                                   : re.Search(text.data(), text.size(), at, qm::kNone, m);
    if (r != qm::SearchResult::Found) return count;
    ++count;
    at = m.end > m.start ? m.end : m.end + 1;
  }
}

struct HsRun {
  const CRegexp* re;
  const std::string* text;
  size_t lineDone = 0;  // every candidate before it has been searched
  size_t count = 0;
  size_t candidates = 0;
};

int OnCandidate(unsigned, unsigned long long, unsigned long long to, unsigned, void* context) {
  HsRun& run = *static_cast<HsRun*>(context);
  ++run.candidates;
  const std::string& t = *run.text;
  size_t last = to > 0 ? static_cast<size_t>(to) - 1 : 0;  // the candidate's last byte
  if (last < run.lineDone) return 0;
  size_t from = run.lineDone;
  const void* nl = last > from ? ::memrchr(t.data() + from, '\n', last - from) : nullptr;
  if (nl) from = static_cast<size_t>(static_cast<const char*>(nl) - t.data()) + 1;
  const void* end = std::memchr(t.data() + last, '\n', t.size() - last);
  size_t limit = end ? static_cast<size_t>(static_cast<const char*>(end) - t.data()) + 1 : t.size();
  size_t resume = 0;
  run.count += CountIn(*run.re, t, from, limit, resume);
  if (resume < limit) {
    // A match reaching past its line: only for patterns that can match a line feed, which this
    // comparison leaves to the whole-text search.
    std::fprintf(stderr, "  (a match past its line at %zu: Hyperscan counts are not line-exact)\n", resume);
  }
  run.lineDone = limit;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [PATTERN MODIFIERS]...\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::pair<std::string, std::string>> patterns;
  for (int k = 2; k + 1 < argc; k += 2) patterns.push_back({argv[k], argv[k + 1]});
  if (patterns.empty()) {
    patterns = {{"return", ""},
                {"\\b(\\w+)_t\\b", ""},
                {"([a-z]+)_t\\b", ""},
                {"[a-z]+_unlocked\\b", ""},
                {"error", "i"},
                {"(struct|enum) +([a-z_]+)", ""}};
  }
  std::printf("%zu MB; seconds (best of 3), matches\n", text.size() >> 20);
  std::printf("%-28s %-4s %9s %9s %9s %9s %9s  %s\n", "pattern", "mod", "pcre2", "literal", "hs-scan", "hs+pcre2",
              "matches", "literal prefilter");
  for (const auto& [pattern, modifiers] : patterns) {
    CRegexp re;
    if (!re.Compile(pattern.c_str(), modifiers.c_str())) {
      std::printf("%s: does not compile\n", pattern.c_str());
      continue;
    }
    qm::CPrefilter prefilter(pattern, modifiers);
    size_t plainCount = 0, literalCount = 0, hsCount = 0, candidates = 0;
    double plain = BestSeconds([&] { return CountAll(re, nullptr, text); }, plainCount);
    double literal = BestSeconds([&] { return CountAll(re, &prefilter, text); }, literalCount);

    unsigned flags = HS_FLAG_PREFILTER | HS_FLAG_ALLOWEMPTY;
    if (modifiers.find('i') != std::string::npos) flags |= HS_FLAG_CASELESS;
    if (modifiers.find('m') != std::string::npos) flags |= HS_FLAG_MULTILINE;
    if (modifiers.find('s') != std::string::npos) flags |= HS_FLAG_DOTALL;
    if (modifiers.find('u') != std::string::npos) flags |= HS_FLAG_UTF8 | HS_FLAG_UCP;
    hs_database_t* db = nullptr;
    hs_compile_error_t* error = nullptr;
    hs_scratch_t* scratch = nullptr;
    double scan = -1, verified = -1;
    if (hs_compile(pattern.c_str(), flags, HS_MODE_BLOCK, nullptr, &db, &error) != HS_SUCCESS) {
      std::fprintf(stderr, "%s: Hyperscan: %s\n", pattern.c_str(), error->message);
      hs_free_compile_error(error);
    } else if (hs_alloc_scratch(db, &scratch) == HS_SUCCESS) {
      auto count = [](unsigned, unsigned long long, unsigned long long, unsigned, void* c) {
        ++*static_cast<size_t*>(c);
        return 0;
      };
      scan = BestSeconds(
          [&] {
            size_t n = 0;
            hs_scan(db, text.data(), static_cast<unsigned>(text.size()), 0, scratch, count, &n);
            return n;
          },
          candidates);
      verified = BestSeconds(
          [&] {
            HsRun run{&re, &text};
            hs_scan(db, text.data(), static_cast<unsigned>(text.size()), 0, scratch, OnCandidate, &run);
            return run.count;
          },
          hsCount);
    }
    std::printf("%-28s %-4s %9.3f %9.3f %9.3f %9.3f %9zu  %s\n", pattern.c_str(), modifiers.c_str(), plain, literal,
                scan, verified, plainCount, prefilter.Describe().c_str());
    if (literalCount != plainCount) std::printf("  MISMATCH: literal prefilter counts %zu\n", literalCount);
    if (scan >= 0 && hsCount != plainCount) std::printf("  MISMATCH: Hyperscan counts %zu\n", hsCount);
    if (scan >= 0) std::printf("  Hyperscan candidates: %zu\n", candidates);
    hs_free_scratch(scratch);
    hs_free_database(db);
  }
  return 0;
}
