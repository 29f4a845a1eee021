// The replacement elements that our syntax shares with Perl's give what perl gives.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "regex/regexp.h"
#include "regex/replacement.h"
#include "support/temp_dir.h"

// The core's own names, as its own code reads them.
using namespace qm;

namespace {

// Runs perl's s/// once (first match only) with the replacement read as a double-quoted string.
bool PerlReplace(const std::string& pattern, const std::string& subject, const std::string& replacement,
                 std::string& out) {
  int pipeOut[2];
  if (pipe(pipeOut) != 0) return false;
  pid_t pid = fork();
  if (pid == 0) {
    // Perl's standard output becomes the write end of the pipe, so the parent can collect what it
    // prints.
    dup2(pipeOut[1], 1);
    close(pipeOut[0]);
    close(pipeOut[1]);
    // The first e builds the replacement in double quotes, the second evaluates that string, so $1
    // and \U act as in Perl source.
    const char* script = "my ($p, $s, $r) = @ARGV; $s =~ s/$p/'\"' . $r . '\"'/ee; print $s;";
    execlp("perl", "perl", "-e", script, pattern.c_str(), subject.c_str(), replacement.c_str(),
           static_cast<char*>(nullptr));
    // Reached only if perl could not be started. _exit skips the exit handlers copied from the
    // test process, and the nonzero status makes the function return false.
    _exit(127);
  }
  // While the parent held this write end open, read would not report the end of the output and the
  // loop would hang.
  close(pipeOut[1]);
  out.clear();
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeOut[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  close(pipeOut[0]);
  int status = 0;
  // Waiting comes after reading, since a child blocked on a full pipe would not exit.
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// text with every "${1}" written "$1".
std::string WithoutBraces(std::string text) {
  for (size_t at; (at = text.find("${1}")) != std::string::npos;) text.replace(at, 4, "$1");
  return text;
}

TEST(ReplacementAgainstPerl, SharedElementsAgree) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "perl is not installed";
  struct Case {
    const char* pattern;
    const char* subject;
    const char* replacement;
  };
  const Case cases[] = {
      {"(qmend +is +)cool", "the qmend is cool tool", "$1the BEST"},
      {"b+", "abbc", "[$`|$&|$']"},
      {"(\\w+) (\\w+)", "hello world", "\\U$1\\E \\u$2"},
      {"(\\w+) (\\w+)", "Hello World", "\\L$1\\E-\\U$2"},
      {"(\\w+)", "HELLO there", "\\L\\u$1"},
      {"(\\w+)", "hello there", "\\l\\U$1"},
      {"(a)(b)", "xaby", "$2$1"},
      {"(a)(b)", "xaby", "<$2>5"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "abcdefghijklm", "$12|${1}3"},
      {"(x?)(b)", "abc", "[$1|$2]"},
      {"o", "foo", "\\t\\n"},
      {"(\\d+)", "a 123 b", "#$1#$&#"},
      {"\\s+", "a  \t b", "_"},
      {"(?i)(QMEND)", "say qmend now", "\\U$1\\E!"},
      {"$", "end", "!"},
      {"^", "start", "^"},
  };
  for (const auto& c : cases) {
    std::string expected;
    ASSERT_TRUE(PerlReplace(c.pattern, c.subject, c.replacement, expected)) << c.pattern;
    // Our syntax also writes ${1}3 as $1 followed by a 3 when the number would overshoot.
    for (std::string ours : {std::string(c.replacement), WithoutBraces(c.replacement)}) {
      CRegexp r;
      ASSERT_TRUE(r.Compile(c.pattern, "n"));
      std::string s = c.subject;
      EXPECT_GE(r.Replace(s, ours.c_str()), 0) << c.pattern << " / " << ours;
      EXPECT_EQ(s, expected) << c.pattern << " / " << ours;
    }
  }
}

// "${N}" and "$+{NAME}" as perl reads them: white space inside the braces, a name in quotes, what
// follows the braces taken as text. "${NAME}" is ours for a named group; perl spells it "$+{NAME}".
TEST(ReplacementAgainstPerl, BracedGroupsAgree) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "perl is not installed";
  struct Case {
    const char* pattern;
    const char* subject;
    const char* ours;
    const char* perls;   // nullptr: the same as ours
    const char* perlPattern = nullptr;  // nullptr: the same pattern
  };
  const Case cases[] = {
      {"(\\w+)_t", "size_t n", "${1}_type", nullptr},
      {"(\\w+)_t", "size_t n", "$1_type", nullptr},  // perl too ends a number's name at its digits
      {"(a)(b)", "xaby", "${2}${1}|${ 1 }|${\t2\n}", nullptr},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)(l)", "abcdefghijklm", "${12}|${1}2", nullptr},
      {"(a)(?<nm>b)", "xaby", "$+{nm}x|$+{ nm }|$+{'nm'}", nullptr},
      {"(a)(?<nm>b)", "xaby", "${nm}-${ nm }-${2}", "$+{nm}-$+{nm}-${2}"},
      {"(a)(?<nm>b)", "xaby", "${1}{x}${1}[0]$+{nm}->", nullptr},
      {"(?<word>\\w+)=(?<n>\\d+)", "set x=42 now", "\\U${word}\\E:${n}", "\\U$+{word}\\E:$+{n}"},
      {"(?|(?<v>a)|(?<v>b))", "xby", "[$+{v}]", nullptr},
      // A name that several groups share: the leftmost that took part in the match.
      {"(?J)(?<v>a)|(?<v>b)", "xby", "[$+{v}|${v}]", "[$+{v}|$+{v}]", "(?<v>a)|(?<v>b)"},
      {"(?J)(?<v>a)|(?<v>b)", "xay", "[$+{v}]", nullptr, "(?<v>a)|(?<v>b)"},
      {"(?J)(?<v>a)?(?<v>b)", "xaby", "[${v}]", "[$+{v}]", "(?<v>a)?(?<v>b)"},
      {"(a)(x?)", "zaq", "<${2}>\\u${2}q", nullptr},
  };
  for (const auto& c : cases) {
    std::string expected;
    ASSERT_TRUE(PerlReplace(c.perlPattern ? c.perlPattern : c.pattern, c.subject, c.perls ? c.perls : c.ours, expected))
        << c.pattern << " / " << c.ours;
    CRegexp r;
    ASSERT_TRUE(r.Compile(c.pattern, "n"));
    std::string s = c.subject;
    EXPECT_EQ(r.Replace(s, c.ours), 1) << c.pattern << " / " << c.ours;
    EXPECT_EQ(s, expected) << c.pattern << " / " << c.ours;
  }
}

// perl's s///g over each case at once (one perl for them all): each line of the input is
// "PATTERN\tSUBJECT\tREPLACEMENT", each result ends in a NUL byte.
bool PerlReplaceAll(const std::vector<std::array<std::string, 3>>& cases, std::vector<std::string>& results) {
  char path[] = "/tmp/qm-replacements-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) return false;
  std::string input;
  for (const auto& c : cases) input += c[0] + "\t" + c[1] + "\t" + c[2] + "\n";
  const bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
  close(fd);
  std::string command = std::string("perl -ne 'chomp; my ($p, $s, $r) = split /\\t/, $_, 3; "
                                    "$s =~ s/$p/\"\\\"\" . $r . \"\\\"\"/gee; print $s, \"\\0\"' < ") + path;
  FILE* out = written ? popen(command.c_str(), "r") : nullptr;
  std::string all;
  char buf[4096];
  for (size_t n; out && (n = fread(buf, 1, sizeof buf, out)) > 0;) all.append(buf, n);
  const bool ran = out && pclose(out) == 0;
  unlink(path);
  results.clear();
  for (size_t at = 0, end; (end = all.find('\0', at)) != std::string::npos; at = end + 1)
    results.push_back(all.substr(at, end - at));
  return ran && results.size() == cases.size();
}

// Random replacements built of the group forms, perl's and ours, give what perl gives: "${N}"
// and "$+{NAME}" as perl reads them (white space in the braces, digits or name characters right
// after them), "${NAME}" ours, written "$+{NAME}" for perl.
TEST(ReplacementAgainstPerl, RandomGroupFormsAgree) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "perl is not installed";
  const char* pieces[] = {"$1", "$2", "${1}", "${ 2 }", "${2}1", "$+{w}", "$+{ d }", "${w}", "${ d}",
                          "$&", "_x", "7", "-", "{", "}", "[0]", " "};
  const char* patterns[] = {"(?<w>\\w+)=(?<d>\\d*)", "(?<w>a|b)(?<d>c?)", "(?<w>x)(?<d>y)?"};
  const char* subjects[] = {"key=42 and Foo=", "abc bcd ac", "xy x xyz"};
  std::mt19937 rng(2029);
  std::vector<std::array<std::string, 3>> perls;
  std::vector<std::array<std::string, 3>> ours;
  for (int k = 0; k < 300; ++k) {
    std::string mine, theirs;
    bool afterGroup = false;
    for (int n = 1 + static_cast<int>(rng() % 6); n-- > 0;) {
      const std::string piece = pieces[rng() % (sizeof pieces / sizeof *pieces)];
      // Where the two read a group differently by design: perl takes every digit after "$1"
      // ($177 is group 177; ours stops within the pattern's groups) and reads "{" or "[" after
      // a group as a subscript (ours: text).
      if (afterGroup && (std::isdigit(static_cast<unsigned char>(piece[0])) || piece[0] == '{' || piece[0] == '[')) {
        ++n;
        continue;
      }
      afterGroup = piece[0] == '$';
      mine += piece;
      theirs += piece == "${w}" ? "$+{w}" : piece == "${ d}" ? "$+{ d}" : piece;
    }
    const size_t which = rng() % 3;
    perls.push_back({patterns[which], subjects[which], theirs});
    ours.push_back({patterns[which], subjects[which], mine});
  }
  std::vector<std::string> expected;
  ASSERT_TRUE(PerlReplaceAll(perls, expected));
  for (size_t k = 0; k < ours.size(); ++k) {
    CRegexp r;
    ASSERT_TRUE(r.Compile(ours[k][0].c_str(), "n"));
    const qm::ParsedReplacement parsed = r.ParseReplacement(ours[k][2].c_str());
    ASSERT_TRUE(parsed.valid) << ours[k][2] << ": " << parsed.error;
    // Every match of the subject, as s///g replaces them.
    std::string s = ours[k][1], out;
    size_t at = 0;
    qm::Match m;
    while (at <= s.size() && r.Search(s.data(), s.size(), at, qm::kNone, m) == qm::SearchResult::Found) {
      out += s.substr(at, m.start - at) + CRegexp::Expand(parsed, s.data(), m, 0, s.size());
      at = m.end > m.start ? m.end : m.end + 1;
      if (m.end == m.start && m.start < s.size()) out += s[m.start];
    }
    if (at < s.size()) out += s.substr(at);
    EXPECT_EQ(out, expected[k]) << ours[k][0] << " on " << ours[k][1] << " / " << ours[k][2];
  }
}

// \U \L \u \l in UTF-8 mode map each character as perl's uc, lc, ucfirst and lcfirst do, for
// every character of the blocks where the full mappings live (Latin, Greek, Armenian, Cherokee,
// the ligatures, Deseret) and their neighbours.
TEST(ReplacementAgainstPerl, EveryCharacterMapsAsPerlMapsIt) {
  if (system("perl -e 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "perl is not installed";
  const std::pair<uint32_t, uint32_t> ranges[] = {{0x41, 0x7A},       {0xC0, 0x24F},     {0x370, 0x58F},
                                                  {0x10A0, 0x10FF},   {0x13A0, 0x13FF},  {0x1E00, 0x1FFF},
                                                  {0x2126, 0x2183},   {0x24B6, 0x24E9},  {0x2C00, 0x2D2D},
                                                  {0xA640, 0xA7FF},   {0xAB70, 0xABBF},  {0xFB00, 0xFB17},
                                                  {0xFF21, 0xFF5A},   {0x10400, 0x1044F}};
  std::string list;
  std::vector<std::string> chars;
  for (auto [from, to] : ranges) {
    for (uint32_t v = from; v <= to; ++v) {
      std::string c;
      if (v < 0x80) {
        c += static_cast<char>(v);
      } else if (v < 0x800) {
        c += static_cast<char>(0xC0 | (v >> 6));
        c += static_cast<char>(0x80 | (v & 0x3F));
      } else if (v < 0x10000) {
        c += static_cast<char>(0xE0 | (v >> 12));
        c += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        c += static_cast<char>(0x80 | (v & 0x3F));
      } else {
        c += static_cast<char>(0xF0 | (v >> 18));
        c += static_cast<char>(0x80 | ((v >> 12) & 0x3F));
        c += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        c += static_cast<char>(0x80 | (v & 0x3F));
      }
      chars.push_back(c);
      list += c + "\n";
    }
  }
  qm::test::TempDir dir;
  qm::test::WriteFile(dir / "chars", list);
  const std::string perl = "perl -CSD -Mutf8 -ne 'chomp; print join(\"\\t\", uc, lc, ucfirst, lcfirst), \"\\n\"' " +
                           dir / "chars" + " > " + dir / "mapped";
  ASSERT_EQ(system(perl.c_str()), 0);
  std::istringstream mapped(qm::test::ReadFile(dir / "mapped"));
  int failures = 0;
  for (const std::string& c : chars) {
    std::string line;
    ASSERT_TRUE(std::getline(mapped, line));
    std::string upperFirst = c, lowerFirst = c;
    ConvertFirst(upperFirst, 0, 'u', true);
    ConvertFirst(lowerFirst, 0, 'l', true);
    const std::string ours =
        ConvertCaseUtf8(c, 'U') + "\t" + ConvertCaseUtf8(c, 'L') + "\t" + upperFirst + "\t" + lowerFirst;
    if (ours != line && ++failures <= 5) ADD_FAILURE() << c << ": ours " << ours << ", perl " << line;
  }
  EXPECT_EQ(failures, 0);
}

}  // namespace
