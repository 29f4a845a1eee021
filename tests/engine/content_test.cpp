/*
 * Runs the engine over real files in temporary folders and compares the bytes left on disk, the
 * report lines, the shown contexts and the recorded failures with what is expected. Tests that
 * only care about the resulting text go through Replaced, which accepts all matches; tests about
 * single answers use DecisionRun, which feeds scripted acts to the run. In both, the file is
 * written and the options, buffer and item list are set before Run, and results are read while the
 * temporary folder still exists. Spread and ReplaceAll build texts whose matches fall across chunk
 * ends, and the text expected from them without using the engine. The main rule under test is that
 * buffer size, overlap and thread count do not change the result.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

using qm::test::Act;
using qm::test::Exists;
using qm::test::ReadFile;
using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

struct Case {
  const char* name;
  // A std::string rather than a C string, so that a text may hold NUL bytes.
  std::string content;
  const char* pattern;
  const char* replacement;
  // The three digits in a table row are these flags, in this order: 1, 0, 0 ignores case only.
  int ignoreCase, multiline, dotAll;
  std::string expected;
};

// Sizes from the smallest that holds the cases' matches to the defaults.
const std::vector<CBufferSettings> kBufferSizes = {{16, 8}, {17, 3}, {64, 16}, {1024, 512}, {65536, 512}};

// Writes the content to a new folder, runs the replacement over it and returns the file as it then
// stands. It never reads c.expected, so a caller without a known answer may leave that empty.
std::string Replaced(const Case& c, CBufferSettings buffer, int* found = nullptr, int jobs = 1) {
  TempDir dir;
  std::string file = dir / "f.txt";
  WriteFile(file, c.content);
  ScriptedRun r;
  r.options.pattern = c.pattern;
  r.options.replacement = c.replacement;
  r.options.ignoreCase = c.ignoreCase;
  r.options.multiline = c.multiline;
  r.options.dotAll = c.dotAll;
  r.buffer = buffer;
  // No acts are scripted here, so the matches have to be accepted from the start.
  r.settings.acceptAllAtStart = true;
  r.settings.jobs = jobs;
  r.items.paths = {file};
  // Listed twice, a run on several threads gives the file to a worker (one item alone stays on
  // the run's thread); the second listing is "already processed".
  if (jobs > 1) r.items.paths.push_back(file);
  // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns a string.
  EXPECT_TRUE(r.Run());
  if (found) *found = r.run.TotalFound();
  EXPECT_FALSE(Exists(dir / qm::kTempFileName));
  return ReadFile(file);
}

// Puts i % step dots before copy i and a line feed after it: Spread("ab", 3, 2) gives
// "ab\n.ab\nab\n". The step must not be 0, as it is a divisor.
std::string Spread(const std::string& word, int copies, int step) {
  // The word at every offset modulo step, so that some copy meets every chunk boundary.
  std::string s;
  for (int i = 0; i < copies; ++i) {
    s += std::string(static_cast<size_t>(i % step), '.');
    s += word;
    s += '\n';
  }
  return s;
}
// Works from left to right and goes on behind the inserted text, so a replacement that holds the
// searched word ("xyzzy" to "<xyzzy>") is not found again and the loop ends. An empty from would
// be found at every position and never end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  return s;
}

TEST(ContentEngine, TableGivesTheSameResultWholeAndChunked) {
  // The length is given because a string built from the bare literal would stop at its first NUL,
  // leaving just "a".
  std::string nulls("a\0b\0a\0", 6);
  std::string nullsOut("X\0b\0X\0", 6);
  // Some rows fix rules that are easy to break. "a*" on "aaa" gives two dashes: one for the whole
  // run, one for the empty match left at the end. "$" on "line\n" matches at offset 4, before the
  // line feed, and at offset 5, the end. In the rows built with Spread, a greedy match or a
  // look-behind cut by a chunk end would show as an extra or a missing replacement.
  const std::vector<Case> cases = {
      {"default", "the qmend is cool tool", "(qmend +is +)cool", "$1the BEST", 1, 0, 0, "the qmend is the BEST tool"},
      {"ignore case", "QMEND  IS COOL", "(qmend +is +)cool", "$1the BEST", 1, 0, 0, "QMEND  IS the BEST"},
      {"literal ignoring case", "Cat CAT cat", "cat", "X", 1, 0, 0, "X X X"},
      {"case matters", "QMEND IS COOL", "(qmend +is +)cool", "$1the BEST", 0, 0, 0, "QMEND IS COOL"},
      {"empty matches", "abc", "x*", "-", 0, 0, 0, "-a-b-c-"},
      {"empty after a match", "aaa", "a*", "-", 0, 0, 0, "--"},
      {"caret only at file start", "ab\nab\nab\nab\nab\nab\nab\n", "^a", "X", 0, 0, 0, "Xb\nab\nab\nab\nab\nab\nab\n"},
      {"caret per line", "ab\nab\nab\nab\nab\nab\nab\n", "^a", "X", 0, 1, 0, "Xb\nXb\nXb\nXb\nXb\nXb\nXb\n"},
      {"word boundary", "cat concat cat. xcat cat", "\\bcat\\b", "dog", 0, 0, 0, "dog concat dog. xcat dog"},
      {"look-behind", "abcabcabcabcabcxbc", "(?<=ab)c", "X", 0, 0, 0, "abXabXabXabXabXxbc"},
      {"look-ahead", "foobar foobaz foobar", "foo(?=bar)", "X", 0, 0, 0, "Xbar foobaz Xbar"},
      {"NUL bytes", nulls, "a", "X", 0, 0, 0, nullsOut},
      {"dollar at end and before final newline", "line\n", "$", "E", 0, 0, 0, "lineE\nE"},
      {"end of text", "abab", "b\\z", "X", 0, 0, 0, "abaX"},
      {"case conversion", "hello world", "(\\w+) (\\w+)", "\\U$1\\E \\u$2", 0, 0, 0, "HELLO World"},
      {"escapes", "a-b", "-", "\\t", 0, 0, 0, "a\tb"},
      {"dot all", "a\nb a\nb", "a.b", "X", 0, 0, 1, "X X"},
      {"no dot all", "a\nb a\nb", "a.b", "X", 0, 0, 0, "a\nb a\nb"},
      {"replacement holds the pattern", "aaa", "a", "aa", 0, 0, 0, "aaaaaa"},
      {"empty replacement", "a1b22c333", "\\d+", "", 0, 0, 0, "abc"},
      {"straddling words", Spread("xyzzy", 40, 17), "xyzzy", "<$&>", 0, 0, 0,
       ReplaceAll(Spread("xyzzy", 40, 17), "xyzzy", "<xyzzy>")},
      {"group at boundaries", Spread("k=v1;", 40, 13), "(\\w)=(\\w+);", "$2:$1.", 0, 0, 0,
       ReplaceAll(Spread("k=v1;", 40, 13), "k=v1;", "v1:k.")},
      {"greedy run", Spread("aaaa", 30, 11), "a+", "A", 0, 0, 0, ReplaceAll(Spread("aaaa", 30, 11), "aaaa", "A")},
      {"look-behind at boundaries", Spread("abcde", 40, 17), "(?<=abcd)e", "E", 0, 0, 0,
       ReplaceAll(Spread("abcde", 40, 17), "abcde", "abcdE")},
      {"lines", Spread("one", 30, 9), "^\\.*one$", "L", 0, 1, 0, ReplaceAll(std::string(30, '#'), "#", "L\n")},
  };
  for (const auto& c : cases) {
    for (const auto& b : kBufferSizes) {
      // The expected text does not depend on the buffer, so a failure at only some sizes points to
      // the handling of chunk ends.
      EXPECT_EQ(Replaced(c, b), c.expected) << c.name << " with buffer " << b.bufferSize << "/" << b.overlap;
    }
  }
}

// Random texts over a small alphabet: every buffer size, on one thread or on several, must give
// what the whole text gives.
TEST(ContentEngine, ChunkingNeverChangesTheResult) {
  const std::vector<std::pair<const char*, const char*>> patterns = {
      {"a", "<$&>"},      {"ab|b", "[$&]"},    {"a+b?", "_"},      {"\\bab", "W"},     {"^b", "^"},
      {"(?m)^b", "^"},    {"c$", "\\$"},        {"(?m)c$", "E"},   {"(?<=a)b", "B"},   {"b*", "-"},
      {"(a)(b)?", "$1"},  {"\\Bc", "C"},       {"\n\n", "\n"},    {"[^a]{2}", "$&$&"}, {"(?<=\\n)a", "N"},
      {"\\z", "Z"},       {"\\Z", "Z"},        {"c\\b", "!"},     {"a(?=b)", "A"},    {"(?i)B", "x"},
      {"abc", "<$&>"},    {"ba b", "_"},       {"cab", ""},
      {"(?<=ab)c", "C"},  {"(?<=b[ac]\n)a", "A"}, {"(?<!a)b", "-"},
  };
  // The seed is fixed and the raw output is used without a distribution, so the same texts come up
  // on every run and platform and a failure can be repeated.
  std::mt19937 rng(12345);
  // Line feeds, spaces and NUL are there to exercise anchors, word boundaries and binary content.
  // The length 6 keeps the NUL in.
  const std::string alphabet = std::string("abc\n \0", 6);
  for (int round = 0; round < 12; ++round) {
    std::string text;
    // From 0 to 399 bytes, so an empty text can come up too.
    size_t n = rng() % 400;
    for (size_t i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    for (auto [pattern, replacement] : patterns) {
      Case c{"random", text, pattern, replacement, 0, 0, 0, ""};
      int wholeFound = 0;
      // The reference result: a buffer of 1048576 bytes takes in any of these texts whole, so no
      // chunk end can play a part.
      std::string whole = Replaced(c, {1 << 20, 512}, &wholeFound);
      for (CBufferSettings b : {CBufferSettings{16, 8}, CBufferSettings{23, 5}, CBufferSettings{64, 16}}) {
        for (int jobs : {1, 4}) {
          int found = 0;
          EXPECT_EQ(Replaced(c, b, &found, jobs), whole) << pattern << " with buffer " << b.bufferSize << " on " << jobs;
          // The text alone could hide a missed match: "(a)(b)?" with "$1" turns a lone "a" into
          // "a", which only the count reveals. With 4 jobs the file is listed twice, so this also
          // checks that the second listing adds nothing.
          EXPECT_EQ(found, wholeFound) << pattern << " with buffer " << b.bufferSize << " on " << jobs;
        }
      }
    }
  }
}

// A run over one file where the user answers each occurrence from the script.
struct DecisionRun {
  TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialized in the order of
  // declaration.
  std::string file = dir / "f.txt";
  ScriptedRun r;
  // Only prepares the run. The test calls r.Run() itself and can first change options, settings or
  // the item list.
  explicit DecisionRun(const std::string& content, std::deque<Act> acts, const char* pattern = "a",
                       const char* replacement = "X") {
    WriteFile(file, content);
    r.options.pattern = pattern;
    r.options.replacement = replacement;
    r.items.paths = {file};
    r.acts = std::move(acts);
  }
};

TEST(ContentEngine, EachDecisionActsOnItsOccurrence) {
  struct D {
    std::deque<Act> acts;
    std::string expected;
    std::vector<std::string> lines;
  };
  // Skipping the file or cancelling also drops replacements accepted earlier in it: after Accept
  // and SkipFile the text is still "a a a". The count covers the occurrences reached, so it is 2
  // there, not 3. A file gone through to its end is reported as replaced, even if each occurrence
  // was skipped.
  const std::vector<D> table = {
      {{Act::Accept, Act::Skip, Act::Accept}, "X a X", {"  found in content: 3", "  file replaced."}},
      {{Act::Skip, Act::Skip, Act::Skip}, "a a a", {"  found in content: 3", "  file replaced."}},
      {{Act::Accept, Act::SkipFile}, "a a a", {"  found in content: 2", "  file skipped."}},
      {{Act::Skip, Act::All}, "a X X", {"  found in content: 3", "  file replaced."}},
      {{Act::All}, "X X X", {"  found in content: 3", "  file replaced."}},
      {{Act::Accept, Act::Cancel}, "a a a", {"  found in content: 2", "  file skipped."}},
  };
  for (const auto& d : table) {
    DecisionRun run("a a a", d.acts);
    ASSERT_TRUE(run.r.Run());
    EXPECT_EQ(ReadFile(run.file), d.expected);
    std::vector<std::string> body = {run.file};
    body.insert(body.end(), d.lines.begin(), d.lines.end());
    // "  found in content: " is 20 characters long, so the rest is the number. With a single file
    // it is also the total.
    body.push_back("Total found: " + std::string(d.lines[0].substr(20)));
    body.push_back("Done.");
    EXPECT_EQ(run.r.Body(), body);
    EXPECT_FALSE(Exists(run.dir / qm::kTempFileName));
  }
}

TEST(ContentEngine, CancelEndsTheRunAfterTheItem) {
  DecisionRun run("a a", {Act::Cancel});
  std::string second = run.dir / "g.txt";
  WriteFile(second, "a");
  run.r.items.paths.push_back(second);
  ASSERT_TRUE(run.r.Run());
  // The second file has no line at all, not even its path, yet the total and "Done." still close
  // the report.
  EXPECT_EQ(run.r.Body(), (std::vector<std::string>{run.file, "  found in content: 1", "  file skipped.",
                                                    "Total found: 1", "Done."}));
  EXPECT_EQ(ReadFile(second), "a");
  EXPECT_FALSE(run.r.run.Running());
  EXPECT_EQ(run.r.views.plainContext, "Process done, see report.");
}

TEST(ContentEngine, ShownOccurrenceIsTheOneReplaced) {
  // The replacement is built from the occurrence as shown, even though a later match in the
  // window would give other groups.
  DecisionRun run("ab ab abb", {Act::Skip, Act::Accept, Act::Accept}, "a(b+)", "<$1>");
  ASSERT_TRUE(run.r.Run());
  // The second occurrence has "b" as its group and the third "bb". Were the groups taken from the
  // later match, the second would come out as "<bb>".
  EXPECT_EQ(ReadFile(run.file), "ab <b> <bb>");
  // The skipped occurrence is shown as well, so there are three contexts for two replacements.
  ASSERT_EQ(run.r.views.contexts.size(), 3u);
  EXPECT_EQ(run.r.views.contexts[2].Selected(), "abb");
}

TEST(ContentEngine, AfterTextReachesToTheEndOfTheWindow) {
  // $' is the rest of the window: overlap bytes from the match's start, or the chunk's end.
  Case c{"after", "a123456789", "a", "[$']", 0, 0, 0, ""};
  // With an overlap of 4, $' holds the four bytes "1234"; with 32 it holds all nine that are left.
  // The text behind the match stays in the file either way, so it appears again after the bracket.
  EXPECT_EQ(Replaced(c, {64, 4}), "[1234]123456789");
  EXPECT_EQ(Replaced(c, {64, 32}), "[123456789]123456789");
  Case before{"before", "xxa", "a", "[$`]", 0, 0, 0, ""};
  // The text before the match comes out empty although "xx" stands there; those two bytes are
  // still kept in the file.
  EXPECT_EQ(Replaced(before, {64, 32}), "xx[]");
}

TEST(ContentEngine, SearchOnlyCountsAndChangesNothing) {
  DecisionRun run("a a a", {});
  run.r.options.searchOnly = 1;
  // Even with everything accepted, search only wins: the file keeps its text and the report has no
  // "file replaced." line.
  run.r.settings.acceptAllAtStart = true;
  ASSERT_TRUE(run.r.Run());
  EXPECT_EQ(ReadFile(run.file), "a a a");
  EXPECT_EQ(run.r.Body(), (std::vector<std::string>{run.file, "  found in content: 3", "Total found: 3", "Done."}));
}

TEST(ContentEngine, AnEmptyFileIsNotFoundAndAMissingOneIsAReadError) {
  TempDir dir;
  WriteFile(dir / "empty", "");
  ScriptedRun r;
  // This pattern can match the empty string, yet an empty file must be reported as not found and
  // stay empty of replacements.
  r.options.pattern = "x*";
  r.options.replacement = "-";
  r.items.paths = {dir / "empty", dir / "gone"};
  ASSERT_TRUE(r.Run());
  // A vanished item is a failure with its cause, never passed over in silence.
  EXPECT_EQ(r.Body(), (std::vector<std::string>{dir / "empty", "  pattern not found in content",
                                               dir / "gone", "  file read error", "Total found: 0", "Done."}));
  // Only the missing file counts as a failure; finding nothing in the empty one does not.
  ASSERT_EQ(r.run.FailureCount(), 1);
  EXPECT_EQ(r.run.Failures()[0].cause, "No such file or directory");
  // Without settings taken, a start runs nothing.
  qm::test::RecordingViews views;
  qm::CRun unprepared(r.items, views);
  EXPECT_EQ(unprepared.Start(), qm::StartResult::Refused);
  EXPECT_TRUE(views.report.empty());
  EXPECT_FALSE(Exists(dir / qm::kTempFileName));
}

TEST(ContentEngine, LargeFileWithManyMatchesIsExact) {
  TempDir dir;
  std::string content;
  // 4286 lines of 14 bytes and 25714 of 5 make 188574 bytes, a little over 46 buffers of 4096,
  // with NUL bytes between the matches.
  for (int i = 0; i < 30000; ++i) content += (i % 7 == 0) ? "qmend is cool\n" : std::string("x\0y ", 4) + "\n";
  WriteFile(dir / "big", content);
  ScriptedRun r;
  r.options.pattern = "qmend is cool";
  r.options.replacement = "Q";
  r.settings.acceptAllAtStart = true;
  r.buffer = {4096, 512};
  r.items.paths = {dir / "big"};
  ASSERT_TRUE(r.Run());
  EXPECT_EQ(ReadFile(dir / "big"), ReplaceAll(content, "qmend is cool", "Q"));
  // Multiples of 7 below 30000 run from 0 to 29995: 30000 / 7 is 4285, and one more for 0.
  EXPECT_EQ(r.run.TotalFound(), 30000 / 7 + 1);
}

// A search that cannot finish (the regex engine's limit, or a possible match past the largest
// buffer) leaves its file as it was and fails; the next file is searched as usual.
TEST(ContentEngine, SearchesThatCannotFinishLeaveTheFileUnchanged) {
  struct Row {
    const char* name;
    std::string content;
    const char* pattern;
    int searchOnly;
    std::vector<std::string> lines;
    const char* cause;
    std::string nextExpected;  // the next file, 3000 x and "!foo", after the run
  };
  const std::string xs(3000, 'x');
  // The first "foo" is found and accepted. The 40 a's with no b or c after them then make the
  // nested "(a+)+" try so many ways to split them that PCRE2 hits its match limit. The two later
  // "foo" are never counted, and the first is not replaced on disk.
  const std::string limit = "foo\n" + std::string(40, 'a') + "!\nfoo\nfoo\n";
  // The 5000 x's exceed the 4096 byte maximum set below, so "x+" cannot be seen to end. The next
  // file's 3000 x's fit once the buffer has grown from 1024, and become a single Y.
  const std::string tooLong = "a" + std::string(5000, 'x') + "b xx";
  const std::vector<Row> rows = {
      {"engine limit", limit, "(a+)+[bc]|foo", 0, {"  found in content: 1", "  search gave up: pattern too complex"},
       "pattern too complex (PCRE2 match limit)", xs + "!Y"},
      {"engine limit, search only", limit, "(a+)+[bc]|foo", 1,
       {"  found in content: 1", "  search gave up: pattern too complex"}, "pattern too complex (PCRE2 match limit)",
       xs + "!foo"},
      {"past the largest buffer", tooLong, "x+", 0, {"  pattern not found in content", "  match too long for the buffer"},
       "match too long for the buffer (maximum buffer size reached)", "Y!foo"},
      {"a search that must see the rest", "ab" + tooLong, "ab(*COMMIT)c|x", 0,
       {"  pattern not found in content", "  match too long for the buffer"},
       "match too long for the buffer (maximum buffer size reached)", std::string(3000, 'Y') + "!foo"},
  };
  for (const Row& row : rows) {
    TempDir dir;
    std::string file = dir / "f.txt", next = dir / "g.txt";
    WriteFile(file, row.content);
    WriteFile(next, xs + "!foo");
    ScriptedRun r;
    r.options.pattern = row.pattern;
    r.options.replacement = "Y";
    r.options.searchOnly = row.searchOnly;
    r.buffer = {1024, 512};
    r.buffer.maxBufferSize = 4096;
    r.settings.acceptAllAtStart = true;
    r.items.paths = {file, next};
    ASSERT_TRUE(r.Run()) << row.name;
    EXPECT_EQ(ReadFile(file), row.content) << row.name;
    EXPECT_EQ(ReadFile(next), row.nextExpected) << row.name;
    std::vector<std::string> body = r.Body();
    // Without this, the slice taken below could run past the end of a short report.
    ASSERT_GT(body.size(), row.lines.size()) << row.name;
    EXPECT_EQ(body[0], file);
    EXPECT_EQ(std::vector<std::string>(body.begin() + 1, body.begin() + 1 + row.lines.size()), row.lines) << row.name;
    // The next file's path follows at once, so the failed file gets no further line such as "file
    // replaced."
    EXPECT_EQ(body[1 + row.lines.size()], next) << row.name;
    ASSERT_EQ(r.run.FailureCount(), 1) << row.name;
    EXPECT_EQ(r.run.Failures()[0].kind, qm::FailureKind::Limit) << row.name;
    EXPECT_EQ(r.run.Failures()[0].path, file) << row.name;
    EXPECT_EQ(r.run.Failures()[0].cause, row.cause) << row.name;
    EXPECT_FALSE(Exists(dir / qm::kTempFileName)) << row.name;
  }
}

TEST(ContentEngine, MatchesGrowTheBufferUpToItsMaximum) {
  // A match (with its look-behind) that just fits under the maximum is found whole, and the
  // texts around it stay exact; shown in full in its context.
  std::string text = "ab" + std::string(4000, 'x') + "b" + std::string(3000, 'y') + "ab" + std::string(100, 'x') + "b";
  // The first match is 4002 bytes, "b", 4000 x's and "b", and the look-behind needs the "a" before
  // it: 4003 bytes, just under the maximum of 4096. The brackets around $1 would show any byte
  // lost from the group.
  Case c{"fits", text, "(?<=a)b(x+)b", "[$1]", 0, 0, 0, ""};
  CBufferSettings b{1024, 512};
  b.maxBufferSize = 4096;
  int found = 0;
  EXPECT_EQ(Replaced(c, b, &found),
            "a[" + std::string(4000, 'x') + "]" + std::string(3000, 'y') + "a[" + std::string(100, 'x') + "]");
  EXPECT_EQ(found, 2);
  DecisionRun run(text, {}, "b(x+)b", "-");
  run.r.buffer = b;
  run.r.settings.acceptAllAtStart = true;
  ASSERT_TRUE(run.r.Run());
  // Contexts are recorded for accepted matches too, so the full selected text can be checked
  // without scripting any act.
  ASSERT_EQ(run.r.views.contexts.size(), 2u);
  EXPECT_EQ(run.r.views.contexts[0].Selected(), "b" + std::string(4000, 'x') + "b");
}

}  // namespace

TEST(ContentEngine, AMatchJustAfterARefillShowsItsWholeContextInFront) {
  // The match at every offset around the first chunk's end: each shows the full context width
  // before it (or the file's start), whatever the refill kept for the search.
  for (CBufferSettings b : {CBufferSettings{1024, 0}, CBufferSettings{1024, 16}, CBufferSettings{65536, 512}}) {
    const size_t n = b.bufferSize;
    // For 1024 these are 984, 1019, 1024, 1027 and 1114. The needle is 6 bytes long, so at 1019
    // its last byte falls beyond the first 1024, and at 1024 it starts right after them.
    for (size_t at : {n - 40, n - 5, n, n + 3, n + 90}) {
      TempDir dir;
      std::string content(at, '.');
      // A changing letter every 7 bytes makes the text differ from place to place, so a context
      // taken from a slightly wrong offset does not compare equal.
      for (size_t i = 0; i < at; i += 7) content[i] = char('a' + i % 26);
      content += "needle";
      content += std::string(300, '-');
      WriteFile(dir / "f.txt", content);
      ScriptedRun r;
      r.options.pattern = "needle";
      r.options.searchOnly = 1;
      r.options.inContent = 1;
      r.buffer = b;
      r.settings.acceptAllAtStart = true;
      r.items.paths = {dir / "f.txt"};
      ASSERT_TRUE(r.Run());
      ASSERT_EQ(r.views.contexts.size(), 1u) << b.bufferSize << " at " << at;
      const qm::test::ShownContext& c = r.views.contexts[0];
      EXPECT_EQ(c.Selected(), "needle");
      // Compares the text in front of the selection with the bytes just before the match in the
      // file. This needs at to be no less than kContextWidth; the smallest offset used is 984.
      EXPECT_EQ(c.text.substr(0, c.from), content.substr(at - qm::kContextWidth, qm::kContextWidth))
          << b.bufferSize << "/" << b.overlap << " at " << at;
    }
  }
}
