// Random patterns, replacements and texts against perl: each case is run through the content
// engine at small and default buffer sizes, on one thread and on four, and by one perl process
// over copies of the same texts (s/PAT/REPL/g on the whole file). Every byte must come out the same. The grammar leaves
// out what PCRE2 and perl do differently (README, "Differences from Perl"): captures inside a
// repeated group, variable-length look-behind, $` and $', backtracking verbs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/run.h"
#include "engine/run_fixture.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

namespace fs = std::filesystem;
using qm::test::ReadFile;
using qm::test::ScriptedRun;
using qm::test::TempDir;
using qm::test::WriteFile;

// One perl for every case: each manifest line is pattern, flags, replacement and the files,
// separated by \x01. The pattern comes from a variable, so nothing in it is interpolated; the
// replacement's $& and $N are put together without another match in between.
constexpr const char* kPerlScript = R"PERL(
use strict;
no warnings;
open my $manifest, '<:raw', $ARGV[0] or die "manifest: $!";
while (my $line = <$manifest>) {
  chomp $line;
  my ($pattern, $flags, $replacement, @files) = split /\x01/, $line, -1;
  # Flag u: the pattern, the replacement and the texts are UTF-8 characters.
  my $utf = $flags =~ s/u//;
  if ($utf) { utf8::decode($pattern); utf8::decode($replacement); }
  my $re = $flags eq '' ? qr/$pattern/ : qr/(?$flags)$pattern/;
  my @parts = map { $_ eq '$&' ? [1] : /^\$(\d)$/ ? [2, $1] : [0, $_] } ($replacement =~ /(\$&|\$\d|[^\$]+)/g);
  for my $file (@files) {
    open my $in, '<:raw', $file or die "$file: $!";
    my $text = do { local $/; <$in> } // '';
    close $in;
    utf8::decode($text) if $utf;
    $text =~ s{$re}{join '', map { $_->[0] == 0 ? $_->[1] : $_->[0] == 1 ? $& : (${^CAPTURE}[$_->[1] - 1] // '') } @parts}ge;
    utf8::encode($text) if $utf;
    open my $out, '>:raw', $file or die "$file: $!";
    print $out $text;
    close $out;
  }
}
)PERL";

// In UTF-8 mode: letters of two, three and four bytes with their other case, a symbol and an
// emoji; none of them folds to more than one character (perl folds "ß" to "ss", PCRE2 does not).
const char* const kWideLetters[] = {"\xC3\xA9", "\xC3\x89", "\xE2\x82\xAC", "\xE1\xB8\x81", "\xE1\xB8\x80",
                                    "\xF0\x9F\x98\x80", "\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", "\xD0\xB6", "\xD0\x96"};

class Generator {
 public:
  explicit Generator(unsigned seed, bool utf8 = false) : rng(seed), utf(utf8) {}

  int Pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  bool Chance(int percent) { return Pick(100) < percent; }

  // A pattern and how many capturing groups it has.
  std::string Pattern(int& groups) {
    groups = 0;
    bool nullable = false;
    std::string p = Sequence(2, true, groups, nullable);
    if (Chance(25)) p += "|" + Sequence(2, true, groups, nullable);
    if (Chance(5)) p = "\\G" + p;
    return p.empty() ? "a" : p;
  }

  std::string Flags() {
    std::string f;
    if (Chance(25)) f += 'i';
    if (Chance(30)) f += 'm';
    if (Chance(25)) f += 's';
    return f;
  }

  std::string Replacement(int groups) {
    static const char* const kLiterals[] = {"X", "-", "<", ">", "YZ", ""};
    std::string r;
    int parts = 1 + Pick(3);
    for (int k = 0; k < parts; ++k) {
      int what = Pick(10);
      if (what < 4) r += kLiterals[Pick(6)];
      else if (what < 6) r += "$&";
      else if (groups > 0) r += "$" + std::to_string(1 + Pick(groups));
      else r += "=";
    }
    return r;
  }

  // Random text over a small alphabet with newlines, of about the given size.
  std::string Text(size_t size) {
    static const char kAlphabet[] = "aabbc \n\nA";
    std::string t;
    while (t.size() < size) {
      if (utf && Chance(35)) t += kWideLetters[Pick(10)];
      else t += kAlphabet[Pick(sizeof kAlphabet - 1)];
    }
    return t;
  }

 private:
  std::mt19937 rng;
  bool utf;

  std::string Atom() {
    if (utf && Chance(30)) return kWideLetters[Pick(10)];
    static const char* const kAtoms[] = {"a", "b", "c", " ", "\\n", ".", "[ab]", "[^a\\n]", "\\w", "\\s", "A", "[a-c]"};
    return kAtoms[Pick(12)];
  }
  // A quantifier, and whether it lets its atom match nothing.
  std::string Quantifier(bool& nullable) {
    static const char* const kQuantifiers[] = {"", "", "", "*", "+", "?", "{1,3}", "{2}", "*?", "+?", "??", "{0,2}"};
    static const bool kNullable[] = {false, false, false, true, false, true, false, false, true, false, true, true};
    int k = Pick(12);
    nullable = kNullable[k];
    return kQuantifiers[k];
  }
  // A look-behind of fixed length: atoms without quantifiers.
  std::string Fixed() {
    std::string s;
    int n = 1 + Pick(3);
    for (int k = 0; k < n; ++k) s += Atom();
    return s;
  }
  // Pieces in a row; captures only where they are not repeated nor inside a look-around.
  // nullable tells whether the sequence can match the empty text.
  std::string Sequence(int depth, bool captures, int& groups, bool& nullable) {
    std::string s;
    nullable = true;
    int n = 1 + Pick(3);
    for (int k = 0; k < n; ++k) {
      int what = Pick(20);
      bool empty = true;
      if (what < 11 || depth == 0) {
        s += Atom() + Quantifier(empty);
      } else if (what < 13) {
        static const char* const kAnchors[] = {"^", "$", "\\A", "\\z", "\\Z", "\\b", "\\B"};
        s += kAnchors[Pick(7)];
      } else if (what < 15) {
        static const char* const kLooks[] = {"(?=", "(?!", "(?<=", "(?<!"};
        int look = Pick(4);
        int none = 0;
        bool inside = false;
        // A look-ahead that can match nothing makes perl 5.36 miss matches ("(?=x?)\w" finds
        // nothing in "ab": its start optimisation takes the x as required).
        std::string ahead = Sequence(depth - 1, false, none, inside);
        if (inside) ahead = Atom();
        s += kLooks[look] + (look < 2 ? ahead : Fixed()) + ")";
      } else if (what < 17 && captures) {
        ++groups;
        std::string inner = Sequence(depth - 1, true, groups, empty);
        if (Chance(30)) {
          bool other = false;
          inner += "|" + Sequence(depth - 1, true, groups, other);
          empty = empty || other;
        }
        s += "(" + inner + ")";
      } else {
        int none = 0;
        std::string inner = Sequence(depth - 1, false, none, empty);
        if (Chance(50)) {
          bool other = false;
          inner += "|" + Sequence(depth - 1, false, none, other);
          empty = empty || other;
        }
        s += "(?:" + inner + ")";
        // A repeated group repeats a few times at most (nested unbounded repeats backtrack
        // without end in perl, and PCRE2 gives up on its limit), and never one that can match
        // nothing: perl and PCRE2 end such a repeat differently.
        if (!empty) {
          static const char* const kGroupQuantifiers[] = {"", "?", "??", "{0,2}", "{1,2}"};
          int q = Pick(5);
          s += kGroupQuantifiers[q];
          empty = q == 1 || q == 2 || q == 3;
        }
      }
      nullable = nullable && empty;
    }
    return s;
  }
};

struct RandomCase {
  std::string pattern, flags, replacement;
  std::vector<std::string> texts;
};

void CompareRandomCasesWithPerl(bool utf) {
  constexpr int kCases = 300;
  // A fixed seed; QM_RANDOM_SEED tries others by hand.
  const char* seed = std::getenv("QM_RANDOM_SEED");
  Generator gen(seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10)) : 20261222u, utf);
  std::vector<RandomCase> cases;
  for (int i = 0; i < kCases; ++i) {
    RandomCase c;
    int groups = 0;
    c.pattern = gen.Pattern(groups);
    // PCRE2 10.42's start optimisation misses "(?=c)\w{0,2}(c)" in "xc" (the required "c" is
    // looked for after the start); perl finds it. Not a question of the mode: no such start here.
    while (utf && (c.pattern.rfind("(?=", 0) == 0 || c.pattern.find("|(?=") != std::string::npos))
      c.pattern = gen.Pattern(groups);
    c.flags = gen.Flags();
    if (utf) c.flags += 'u';
    // The 64 KiB texts have no "." across lines: a failing ".*" over the whole text at every
    // position takes perl (and PCRE2) seconds.
    bool large = i % 10 == 0;
    if (large) c.flags.erase(std::remove(c.flags.begin(), c.flags.end(), 's'), c.flags.end());
    c.replacement = gen.Replacement(groups);
    // Sizes around the buffer boundaries of the settings below: in UTF-8 mode the characters
    // of several bytes fall on every offset from a chunk's edge.
    // Never an empty text: an empty file is not searched (perl's s/x*/-/ on "" gives "-").
    c.texts.push_back(gen.Text(static_cast<size_t>(1 + gen.Pick(200))));
    c.texts.push_back(gen.Text(static_cast<size_t>(1000 + gen.Pick(100))));
    if (large) c.texts.push_back(gen.Text(static_cast<size_t>(65500 + gen.Pick(80))));
    cases.push_back(std::move(c));
  }

  TempDir dir;
  std::string manifest;
  for (size_t i = 0; i < cases.size(); ++i) {
    manifest += cases[i].pattern + "\x01" + cases[i].flags + "\x01" + cases[i].replacement;
    for (size_t k = 0; k < cases[i].texts.size(); ++k) {
      std::string file = dir / ("perl-" + std::to_string(i) + "-" + std::to_string(k));
      WriteFile(file, cases[i].texts[k]);
      manifest += "\x01" + file;
    }
    manifest += "\n";
  }
  WriteFile(dir / "manifest", manifest);
  WriteFile(dir / "replace.pl", kPerlScript);
  ASSERT_EQ(std::system(("perl '" + (dir / "replace.pl") + "' '" + (dir / "manifest") + "'").c_str()), 0);

  // Each buffer size on one thread and on four.
  const std::pair<CBufferSettings, int> kSettings[] = {{{64, 8}, 1},    {{64, 8}, 4},       {{1024, 64}, 1},
                                                       {{1024, 64}, 4}, {{65536, 512}, 1}, {{65536, 512}, 4}};
  int failures = 0;
  for (size_t i = 0; i < cases.size() && failures < 5; ++i) {
    const RandomCase& c = cases[i];
    std::vector<std::string> expected;
    for (size_t k = 0; k < c.texts.size(); ++k)
      expected.push_back(ReadFile(dir / ("perl-" + std::to_string(i) + "-" + std::to_string(k))));
    for (const auto& [b, jobs] : kSettings) {
      ScriptedRun r;
      r.options.pattern = c.pattern;
      r.options.replacement = c.replacement;
      r.options.ignoreCase = c.flags.find('i') != std::string::npos;
      r.options.multiline = c.flags.find('m') != std::string::npos;
      r.options.dotAll = c.flags.find('s') != std::string::npos;
      r.options.utf = utf;
      r.buffer = b;
      r.settings.acceptAllAtStart = true;
      r.settings.jobs = jobs;
      for (size_t k = 0; k < c.texts.size(); ++k) {
        std::string file = dir / ("ours-" + std::to_string(k));
        WriteFile(file, c.texts[k]);
        r.items.paths.push_back(file);
      }
      std::string where = "pattern /" + c.pattern + "/" + c.flags + " replacement \"" + c.replacement +
                          "\" buffer " + std::to_string(b.bufferSize) + "/" + std::to_string(b.overlap) +
                          " on " + std::to_string(jobs) + " threads";
      if (!r.Run()) {
        ADD_FAILURE() << where << ": the run could not start";
        ++failures;
        break;
      }
      for (const auto& failure : r.run.Failures()) ADD_FAILURE() << where << ": " << failure.cause;
      for (size_t k = 0; k < c.texts.size(); ++k) {
        std::string got = ReadFile(r.items.paths[k]);
        if (got == expected[k]) continue;
        size_t at = std::mismatch(got.begin(), got.end(), expected[k].begin(), expected[k].end()).first - got.begin();
        size_t from = at > 30 ? at - 30 : 0;
        ADD_FAILURE() << where << " text of " << c.texts[k].size() << " bytes: first difference at byte " << at
                      << "\n text: " << testing::PrintToString(c.texts[k].substr(from, 60))
                      << "\n ours: " << testing::PrintToString(got.substr(from, 60))
                      << "\n perl: " << testing::PrintToString(expected[k].substr(from, 60));
        ++failures;
        break;
      }
    }
  }
}

TEST(PerlRandom, GeneratedCasesGiveTheSameBytesAsPerl) {
  if (std::system("perl -e 1") != 0) GTEST_SKIP() << "needs perl";
  CompareRandomCasesWithPerl(false);
}

// The same in UTF-8 mode, perl decoding the texts: no chunk edge may split a character.
TEST(PerlRandom, GeneratedUtf8CasesGiveTheSameBytesAsPerl) {
  if (std::system("perl -e 1") != 0) GTEST_SKIP() << "needs perl";
  CompareRandomCasesWithPerl(true);
}

}  // namespace
