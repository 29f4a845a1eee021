#include "engine/prepared_run.h"

#include <gtest/gtest.h>

#include <string>

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

CSearchOptions Options(const std::string& pattern, int ignoreCase = 0) {
  CSearchOptions o;
  o.pattern = pattern;
  o.ignoreCase = ignoreCase;
  return o;
}

TEST(PreparedRun, PreparesOnceWhatEveryPassReads) {
  qm::CPreparedRun run;
  CSearchOptions o = Options("(?<=x)(a)b");
  o.replacement = "<$1>";
  ASSERT_TRUE(run.Prepare(o, CBufferSettings(), qm::Purpose::Replace));
  EXPECT_TRUE(run.Ready());
  EXPECT_EQ(run.Pattern().GroupCount(), 2);
  EXPECT_EQ(run.Margin(), 2u);  // one byte of look-behind and the one "\b" looks at
  EXPECT_TRUE(run.Replacement().valid);
  // The prefilter is built once, from the pattern as compiled.
  EXPECT_EQ(run.Prefilter().Describe(), qm::CPrefilter(o.pattern, "").Describe());

  // A replacement that cannot be built leaves a replacing run unready, a search ready.
  o.replacement = "$2";
  EXPECT_FALSE(run.Prepare(o, CBufferSettings(), qm::Purpose::Replace));
  EXPECT_TRUE(run.PatternCompiled());
  EXPECT_TRUE(run.Prepare(o, CBufferSettings(), qm::Purpose::Search));

  // A pattern that does not compile keeps PCRE2's cause and where it saw it.
  EXPECT_FALSE(run.Prepare(Options("ab(c"), CBufferSettings(), qm::Purpose::Search));
  EXPECT_FALSE(run.PatternCompiled());
  EXPECT_FALSE(run.PatternError().message.empty());
  EXPECT_EQ(run.PatternError().offset, 4u);
}

}  // namespace
